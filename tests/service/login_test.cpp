/*
 * Plays the Login scene in the engine's frame loop against a loopback server with a canned reply.
 * A test sets the base address, opens the scene, fills the fields, presses the button and pumps
 * frames until the reply is handled; it then checks the request, the login state in
 * BasicSceneManager, the message panel and the active scene. That state is static and outlives an
 * engine start, so the table tests reset it and start the engine again for each case.
 */
#include <gtest/gtest.h>

#include "service/email_save.h"
#include "service/login_manager.h"
#include "service_fixture.h"

using namespace kzc;
using namespace kzc::service_test;
using test_support::Behaviour;
using test_support::CannedReply;
using test_support::LoopbackServer;

namespace {

// CODE, CONT and LESS stand without quotes, so a case can put in either a number or a quoted
// string.
constexpr const char* kSuccessTemplate =
    R"({"code":CODE,"msg":"ok","api_token":"tok-login-7781","center_type":"A","center_code":"C-01",)"
    R"("center_name":"示范中心","member_name":"王老师","cont_count":CONT,"less_count":LESS})";

// Each find takes the first match, which works because the capitals differ from the lower-case
// member names. The values go in as given: 12 yields a number, while "12" with its quotes yields a
// JSON string.
std::string successReply(const std::string& code, const std::string& cont, const std::string& less) {
    std::string s = kSuccessTemplate;
    s.replace(s.find("CODE"), 4, code);
    s.replace(s.find("CONT"), 4, cont);
    s.replace(s.find("LESS"), 4, less);
    return s;
}

class LoginTest : public ServiceTest {
  protected:
    void openLoginScene() {
        ASSERT_TRUE(engine().loadSceneNow("Login"));
        engine().frame();  // Start: controls found, saved login read
    }
    engine::Button* loginButton() { return control<engine::Button>("LoginButton"); }
    engine::Object* msgPanel() { return engine().find("MsgPanel"); }
    // Follows the scene's layout by position: the panel's second child holds the text first and
    // the closing button second. Reordering those children in the scene breaks this path.
    std::string msgText() { return msgPanel()->child(1)->child(0)->getComponent<engine::Text>()->text; }

    // Types the two fields and presses the login button, then waits for the reply's handling.
    void login(const std::string& email, const std::string& password) {
        control<engine::InputField>("EmailInputField")->text = email;
        control<engine::InputField>("PasswordInputField")->text = password;
        ASSERT_TRUE(loginButton()->click());
        // Has to be checked before the frames are pumped, because handling a refusal makes the
        // button usable again.
        EXPECT_FALSE(loginButton()->interactable) << "a second press must not send a second request";
        ASSERT_TRUE(pumpUntilIdle());
        engine().frame();  // a requested scene load happens at the end of a frame
    }
};

TEST_F(LoginTest, SendsTrimmedFieldsInOrderAndFillsTheLoginStateFromNumberOrStringMembers) {
    struct Case {
        const char* code;
        const char* cont;
        const char* less;
    };
    // The two cases mirror each other: code, cont_count and less_count each arrive once as a
    // number and once as a string, and both must give 12 and 3.
    for (Case c : {Case{"200", "\"12\"", "3"}, Case{"\"200\"", "12", "\"3\""}}) {
        SCOPED_TRACE(std::string("code ") + c.code + ", cont_count " + c.cont);
        // Without the reset, the token and names left by the first case would satisfy the checks
        // of the second even if its reply were ignored.
        kzc::testing::resetAppStatics();
        startEngine();
        LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, successReply(c.code, c.cont, c.less)});
        shell::Define::setBaseAddress(server.url("/"));
        openLoginScene();

        login("  op@centre.cn \t", " pa ss\n");

        auto requests = server.requests();
        // Asserted, because the lines below read requests[0]; it also shows that one press sends
        // one request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/member");
        // Spaces, tabs and line ends around the fields are gone, but the space inside the password
        // stays and is encoded: " pa ss\n" becomes pa+ss, and the @ becomes %40.
        EXPECT_EQ(requests[0].body, "mode=login&member_email=op%40centre.cn&member_pass=pa+ss&version=1.0");
        EXPECT_EQ(shell::BasicSceneManager::api_token, "tok-login-7781");
        EXPECT_EQ(shell::BasicSceneManager::center_type, "A");
        EXPECT_EQ(shell::BasicSceneManager::center_code, "C-01");
        EXPECT_EQ(shell::BasicSceneManager::center_name, "示范中心");
        EXPECT_EQ(shell::BasicSceneManager::member_name, "王老师");
        EXPECT_EQ(shell::BasicSceneManager::cont_count, 12);
        EXPECT_EQ(shell::BasicSceneManager::less_count, 3);
        EXPECT_EQ(engine().activeScene()->name(), "Bluetooth");
        auto saved = service::EmailSave::Load();
        ASSERT_TRUE(saved);
        // The address is saved in its trimmed form, not as it was typed.
        EXPECT_EQ(saved->ID, "op@centre.cn");
    }
}

TEST_F(LoginTest, ARefusedLoginShowsExactlyTheServiceTextOrNothingAndReenablesTheButton) {
    struct Case {
        const char* body;
        const char* shown;  // null: the panel stays hidden
    };
    // Both replies come with HTTP status 200, so the refusal lies in the body's code alone, once
    // as a string and once as a number. The second has no msg, so there is nothing to show and the
    // panel stays hidden.
    for (Case c : {Case{R"({"code":"401","msg":"密码错误，请重新输入。"})", "密码错误，请重新输入。"},
                   Case{R"({"code":403})", nullptr}}) {
        SCOPED_TRACE(c.body);
        kzc::testing::resetAppStatics();
        startEngine();
        LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, c.body});
        shell::Define::setBaseAddress(server.url("/"));
        openLoginScene();

        login("op@centre.cn", "secret");

        EXPECT_TRUE(loginButton()->interactable);
        EXPECT_EQ(engine().activeScene()->name(), "Login");
        EXPECT_TRUE(shell::BasicSceneManager::api_token.empty());
        if (c.shown) {
            EXPECT_TRUE(msgPanel()->activeSelf());
            EXPECT_EQ(msgText(), c.shown);
        } else {
            EXPECT_FALSE(msgPanel()->activeSelf());
        }
    }
}

TEST_F(LoginTest, NoReplyOrAnUnusableReplyShowsAMessageAndLeavesTheButtonUsable) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        const char* body;
        const char* shown;
    };
    // The cases fail at successive stages: no reply at all, a body that is not JSON, a member
    // missing, and a member of the wrong kind. The last two say code 200, so only the faulty
    // members can make them unusable.
    for (Case c : {Case{"empty reply", Behaviour::CloseWithoutReply, "", service::LoginManager::kNoReplyText},
                   Case{"not JSON", Behaviour::Reply, "<html>502 Bad Gateway</html>",
                        service::LoginManager::kBadReplyText},
                   Case{"200 without member_name", Behaviour::Reply,
                        R"({"code":200,"msg":"ok","api_token":"t","center_type":"A","center_code":"C",)"
                        R"("center_name":"N","cont_count":1,"less_count":2})",
                        service::LoginManager::kBadReplyText},
                   Case{"200 with a count that is no integer", Behaviour::Reply,
                        R"({"code":200,"msg":"ok","api_token":"t","center_type":"A","center_code":"C",)"
                        R"("center_name":"N","member_name":"M","cont_count":"many","less_count":2})",
                        service::LoginManager::kBadReplyText}}) {
        SCOPED_TRACE(c.name);
        kzc::testing::resetAppStatics();
        startEngine();
        LoopbackServer server(c.behaviour, CannedReply{200, {}, c.body});
        shell::Define::setBaseAddress(server.url("/"));
        openLoginScene();

        login("op@centre.cn", "secret");

        EXPECT_TRUE(msgPanel()->activeSelf());
        EXPECT_EQ(msgText(), c.shown);
        EXPECT_TRUE(loginButton()->interactable);
        EXPECT_EQ(engine().activeScene()->name(), "Login");
        // The last two bodies do contain an api_token, so an empty one here means that the whole
        // reply is checked before any of it is stored.
        EXPECT_TRUE(shell::BasicSceneManager::api_token.empty()) << "a partial reply changes no login state";

        // The message panel closes with its button.
        ASSERT_TRUE(msgPanel()->child(1)->child(1)->getComponent<engine::Button>()->click());
        EXPECT_FALSE(msgPanel()->activeSelf());
    }
}

// Here the connection is refused outright, whereas the empty reply case above connects and then
// gets nothing; the user sees the same text for both.
TEST_F(LoginTest, AClosedPortShowsTheNoReplyMessage) {
    test_support::ClosedPort closed;
    shell::Define::setBaseAddress(closed.url("/"));
    openLoginScene();
    login("op@centre.cn", "secret");
    EXPECT_EQ(msgText(), service::LoginManager::kNoReplyText);
    EXPECT_TRUE(loginButton()->interactable);
}

TEST_F(LoginTest, WithoutNetworkNothingIsSentOrShown) {
    // The server is up and would answer with a success, so an empty request list shows that the
    // client held back.
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, successReply("200", "1", "1")});
    shell::Define::setBaseAddress(server.url("/"));
    openLoginScene();
    engine().application().internetReachability = engine::NetworkReachability::NotReachable;

    control<engine::InputField>("EmailInputField")->text = "op@centre.cn";
    // Pressed directly rather than through login(), which expects the button to be disabled while
    // a request runs; without a network it stays usable.
    ASSERT_TRUE(loginButton()->click());
    // Gives a request that was sent by mistake some frames in which to reach the server.
    engine().runFrames(20);

    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(loginButton()->interactable);
    EXPECT_FALSE(msgPanel()->activeSelf());
    EXPECT_TRUE(service::EmailSave::Load()) << "the saved login is written before anything is sent";
}

TEST_F(LoginTest, ToggleOffStillSavesTheAddressButTheNextStartLeavesTheFieldEmpty) {
    // The refusing reply keeps the Login scene open and shows that the address is saved whether or
    // not the login succeeds.
    LoopbackServer server(Behaviour::Reply, CannedReply{200, {}, R"({"code":"500","msg":"busy"})"});
    shell::Define::setBaseAddress(server.url("/"));
    openLoginScene();
    auto* toggle = control<engine::Toggle>("emailSaveToggle");
    ASSERT_TRUE(toggle->isOn()) << "laid out on";
    // The toggle is tapped before the login because the press writes its state along with the
    // address.
    ASSERT_TRUE(toggle->tap());
    ASSERT_FALSE(toggle->isOn());
    login(" op@centre.cn ", "secret");

    auto saved = service::EmailSave::Load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ID, "op@centre.cn");
    EXPECT_FALSE(saved->IsIdSave);

    // Starts the engine again without resetting anything, as when the app is closed and reopened:
    // the saved login has to carry over.
    startEngine();
    openLoginScene();
    EXPECT_EQ(control<engine::InputField>("EmailInputField")->text, "");
    EXPECT_FALSE(control<engine::Toggle>("emailSaveToggle")->isOn());

    // With the toggle on, the next start fills the address in.
    ASSERT_TRUE(control<engine::Toggle>("emailSaveToggle")->tap());
    // This second login stores the address with the toggle on, so the start that follows fills the
    // field.
    login("op@centre.cn", "secret");
    startEngine();
    openLoginScene();
    EXPECT_EQ(control<engine::InputField>("EmailInputField")->text, "op@centre.cn");
    EXPECT_TRUE(control<engine::Toggle>("emailSaveToggle")->isOn());
}

TEST_F(LoginTest, ShowsTheVersionLineAndTheFourLinksOpenTheBaseAddress) {
    // Nothing needs to answer at this address, since the test sends no login and only compares the
    // recorded links with it.
    shell::Define::setBaseAddress("https://service.example/");
    openLoginScene();
    EXPECT_EQ(control<engine::Text>("AppVersionText")->text, "v1.0 b7");
    EXPECT_EQ(control<engine::InputField>("PasswordInputField")->password, true);

    for (const char* name : {"EmailFindButton", "PwdRegisterButton", "MemberButton", "HelpButton"}) {
        ASSERT_TRUE(control<engine::Button>(name)->click()) << name;
    }
    // The four presses must each record the base address itself, with no path added, so the list
    // holds it four times.
    EXPECT_EQ(engine().application().openedUrls, std::vector<std::string>(4, "https://service.example/"));
    EXPECT_TRUE(engine().application().hasUserAuthorizedPermission("android.permission.ACCESS_FINE_LOCATION"))
        << "the location permission is asked for at start";
}

}  // namespace
