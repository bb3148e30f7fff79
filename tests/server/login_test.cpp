#include <gtest/gtest.h>

#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using LoginTest = ServerTest;

TEST_F(LoginTest, SuccessCarriesEveryMemberTheAppReads) {
    Reply r = login();
    ASSERT_EQ(r.status, 200);
    json::Json j = parsed(r);
    EXPECT_EQ(j["code"], 200);
    for (const char* member :
         {"msg", "api_token", "center_type", "center_code", "center_name", "member_name"})
        EXPECT_TRUE(j[member].is_string()) << member;
    EXPECT_EQ(j["center_name"], "第一检测中心");
    EXPECT_EQ(j["member_name"], "王老师");
    // Nothing is uploaded in this test, so both counts are those of the fixture's account at its
    // start.
    EXPECT_EQ(j["cont_count"], 0);
    EXPECT_EQ(j["less_count"], 5);
    // 32 random bytes as URL-safe Base64 without filling.
    const std::string token = j["api_token"];
    // 32 bytes are 256 bits. At 6 bits per character that is 42.67, rounded up to 43.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(token, parsed(login())["api_token"]) << "every login gets its own token";
}

TEST_F(LoginTest, UnknownEmailAndWrongPasswordGiveTheSameReply) {
    Reply unknown = login("nobody@center.cn", kPassword);
    Reply wrong = login(kEmail, "wrong password");
    // The capitals in the e-mail do no harm, as the next test shows, so it is the password that is
    // refused here. The reply must still match the one for an unknown account, or it would reveal
    // which addresses exist.
    Reply otherCaseWrongPassword = login("OPERATOR@center.cn", "Correct horse 7");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.status, wrong.status);
    EXPECT_EQ(unknown.body, wrong.body);
    EXPECT_EQ(unknown.body, otherCaseWrongPassword.body);
    EXPECT_EQ(parsed(unknown)["msg"], "账号或密码错误");
    EXPECT_NE(parsed(unknown)["code"], 200);
    EXPECT_FALSE(parsed(unknown).contains("api_token"));
}

TEST_F(LoginTest, EmailMatchesWithoutCaseAndFieldsAreTrimmed) {
    EXPECT_EQ(login("  Operator@Center.CN ", std::string(" ") + kPassword + " ").status, 200);
}

TEST_F(LoginTest, PasswordsAreStoredAsArgon2idHashesOnly) {
    const auto accounts = service->database().accounts();
    ASSERT_TRUE(accounts.ok()) << accounts.error();
    for (const auto& a : accounts.value()) {
        EXPECT_EQ(a.passHash.rfind("$argon2id$", 0), 0u) << a.passHash;
        EXPECT_EQ(a.passHash.find(kPassword), std::string::npos);
    }
}

TEST_F(LoginTest, MalformedFormsAreRefusedAsJson) {
    // Each body breaks one rule of the form. A 401 instead of 400 would mean that the form was
    // accepted and its credentials were tried.
    struct Case {
        const char* body;
        int status;
    } cases[] = {
        {"member_email=operator%40center.cn&member_pass=x", 400},     // no mode
        {"mode=register&member_email=a&member_pass=b", 400},          // another mode
        {"mode=login&member_email=%zz&member_pass=b", 400},           // bad escape
        {"mode=login&mode=login&member_email=a&member_pass=b", 400},  // a field twice
        {"mode=login&member_email=&member_pass=", 400},               // empty fields
    };
    for (const auto& c : cases) {
        Reply r = post(base + "member", c.body, "application/x-www-form-urlencoded");
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(parsed(r)["code"], c.status) << c.body;
        EXPECT_TRUE(parsed(r)["msg"].is_string()) << c.body;
    }
}

// Clients stay signed in over a restart of the service on the same data: the app's token and a
// list-page session from before it still work. What had run out is dropped when it starts.
TEST_F(LoginTest, TokensAndSessionsOutliveARestartAndExpiredOnesAreDroppedAtIt) {
    const std::string kept = token();
    ASSERT_FALSE(kept.empty());
    Reply signIn = post(base + "list", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded");
    std::string cookie = signIn.header("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    ASSERT_FALSE(cookie.empty());
    // A token and a session that ran out a minute ago, as the store keeps them until a clean-up.
    server::Store& store = service->database();
    const std::int64_t id = store.accountByEmail(kEmail)->id;
    const std::string lapsed = server::tokenDigest("a token that ran out");
    ASSERT_TRUE(store.storeToken(id, lapsed, server::unixNow() - 60).ok());
    ASSERT_TRUE(store.storeSession(id, lapsed, server::unixNow() - 60).ok());
    // Looked up as of an hour ago, a row that is still there is found.
    const std::int64_t anHourAgo = server::unixNow() - 3600;
    ASSERT_TRUE(store.accountByToken(lapsed, anHourAgo));

    ASSERT_NO_FATAL_FAILURE(restartService());
    Reply list = get(base + "list", {"Cookie: " + cookie});
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body.find("type=\"password\""), std::string::npos) << "the session from before";
    Reply r = upload(kept, appUpload(recordFile()));
    EXPECT_EQ(r.status, 200) << "the token from before: " << r.body;
    EXPECT_EQ(parsed(r)["cont_count"], 1);
    EXPECT_FALSE(service->database().accountByToken(lapsed, anHourAgo)) << "the expired token is dropped";
    EXPECT_FALSE(service->database().accountBySession(lapsed, anHourAgo)) << "the expired session is dropped";
}

}  // namespace
}  // namespace kzc::server_test
