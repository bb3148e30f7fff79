#include "service/login_manager.h"

#include "platform/base/debug_log.h"
#include "service/email_save.h"
#include "service/http_access.h"
#include "service/login_reply.h"
#include "service/reply_text.h"
#include "shell/define.h"

namespace kzc::service {

namespace {

constexpr const char* kLocationPermission = "android.permission.ACCESS_FINE_LOCATION";

// Null means either that no object has this name, which is logged, or that the object lacks a T,
// which is not. Callers have to test the result before use.
template <class T>
T* namedComponent(const char* name) {
    engine::Object* o = engine::Engine::current().find(name);
    if (!o) {
        kzc::Debug::log(std::string("Login scene has no control named ") + name);
        return nullptr;
    }
    return o->getComponent<T>();
}

// Replaces all listeners on the button, so running SetupUI twice still gives one call per click. A
// button the scene lacks is skipped.
void bindClick(const engine::Ref<engine::Button>& button, std::function<void()> handler) {
    if (!button) return;
    button->onClick.removeAllListeners();
    button->onClick.addListener(std::move(handler));
}

}  // namespace

// For " a b \n" first is 1 and last is 3, so three characters remain: "a b". A text of blanks only
// has no first position and returns empty before the subtraction.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void LoginManager::configure(const engine::SceneData& data) {
    msgPanel = data.object("msgPanel");
}

void LoginManager::Start() {
    auto& app = engine::Engine::current().application();
    // Asked for only while it is not granted; Start goes on without looking at the answer.
    if (!app.hasUserAuthorizedPermission(kLocationPermission)) app.requestUserPermission(kLocationPermission);

    SetupUI();

    if (auto saved = EmailSave::Load()) {
        emailSaveBool = saved->IsIdSave;
        // The e-mail is filled in only when the flag was saved as true. With no saved record the
        // toggle keeps the state the scene gave it.
        if (emailSaveBool && idField) idField->text = saved->ID;
        if (emailSaveToggle) emailSaveToggle->setIsOn(emailSaveBool);
    } else {
        emailSaveBool = false;
    }
}

void LoginManager::SetupUI() {
    // Controls are found by object name. If one is renamed in the scene its Ref stays empty, and
    // the code that uses it passes over it.
    idField = namedComponent<engine::InputField>("EmailInputField");
    passwordField = namedComponent<engine::InputField>("PasswordInputField");
    loginButton = namedComponent<engine::Button>("LoginButton");

    appVersion = namedComponent<engine::Text>("AppVersionText");
    if (appVersion) {
        appVersion->text =
            "v" + engine::Engine::current().application().version + " b" + GetBundleVersionCode();
    }

    emailSaveToggle = namedComponent<engine::Toggle>("emailSaveToggle");
    emailFindButton = namedComponent<engine::Button>("EmailFindButton");
    passwordRegisterButton = namedComponent<engine::Button>("PwdRegisterButton");
    memberButton = namedComponent<engine::Button>("MemberButton");
    helpButton = namedComponent<engine::Button>("HelpButton");

    engine::Ref<LoginManager> self(this);
    // Wraps a member function as a click listener that looks up the Ref at each click and does
    // nothing once the component is gone.
    auto call = [self](void (LoginManager::*fn)()) {
        return [self, fn] {
            if (auto* m = self.get()) (m->*fn)();
        };
    };
    bindClick(emailFindButton, call(&LoginManager::emailFindClicked));
    bindClick(passwordRegisterButton, call(&LoginManager::passwordRegisterClicked));
    bindClick(memberButton, call(&LoginManager::memberClicked));
    bindClick(helpButton, call(&LoginManager::helpClicked));
    bindClick(loginButton, call(&LoginManager::LoginButtonClicked));
}

std::string LoginManager::GetBundleVersionCode() {
    // The desktop build answers with the build's version code, which the engine carries.
    return engine::Engine::current().application().versionCode;
}

void LoginManager::LoginButtonClicked() {
    const std::string email = trimmed(idField ? idField->text : std::string());
    // A missing field counts as empty text. Blanks at both ends of the password are cut as well,
    // not only those of the e-mail.
    const std::string password = trimmed(passwordField ? passwordField->text : std::string());

    // The record is written whether the toggle is on or off; the flag decides in Start whether the
    // e-mail is shown again. A failed save is logged and does not stop the login.
    const bool remember = emailSaveToggle && emailSaveToggle->isOn();
    if (auto saved = EmailSave::Save(SaveData(email, remember)); !saved) {
        kzc::Debug::log("Saved login not written: " + saved.error());
    }
    ServerLogin(email, password);
}

// False means that the device has no network and nothing was sent. A missing client returns true,
// after its message has been shown.
bool LoginManager::ServerLogin(const std::string& email, const std::string& password) {
    auto& app = engine::Engine::current().application();
    if (app.internetReachability == engine::NetworkReachability::NotReachable) return false;

    http::HttpClient* client = Http::client();
    if (!client) {
        kzc::Debug::log("Login not sent: no HTTP client is installed");
        showMessage(kNoReplyText);
        return true;
    }

    http::Request request;
    request.url = shell::Define::LoginURL;
    request.body = http::FormBody{
        {{"mode", "login"}, {"member_email", email}, {"member_pass", password}, {"version", app.version}}};
    engine::Ref<LoginManager> self(this);
    request.onFinished = [self](const http::Completion& completion, const http::Response* response) {
        if (auto* m = self.get()) m->OnLoginResponse(completion, response);
    };
    client->send(std::move(request));

    // Relies on the reply arriving from a later client poll, not from inside send(); otherwise
    // this line would run after OnLoginResponse and leave the button disabled.
    if (loginButton) loginButton->interactable = false;
    return true;
}

void LoginManager::OnLoginResponse(const http::Completion& completion, const http::Response* response) {
    if (!response) {
        kzc::Debug::log("Login request ended without a reply (" +
                        std::string(http::stateName(completion.state)) +
                        (completion.failureMessage.empty() ? "" : ": " + completion.failureMessage) + ")");
        showMessage(kNoReplyText);
    } else {
        kzc::Debug::log(replyForLog(response->body));
        LoginReply reply = readLoginReply(response->body);
        switch (reply.kind) {
            case LoginReply::Kind::Success: {
                const auto& v = reply.values;
                api_token = v.api_token;
                center_type = v.center_type;
                center_code = v.center_code;
                center_name = v.center_name;
                member_name = v.member_name;
                cont_count = v.cont_count;
                less_count = v.less_count;
                engine::Engine::current().loadScene("Bluetooth");
                break;
            }
            case LoginReply::Kind::Refused:
                if (reply.msg) showMessage(*reply.msg);
                break;
            case LoginReply::Kind::Unusable:
                kzc::Debug::log("Login reply not usable: " + reply.problem);
                showMessage(kBadReplyText);
                break;
        }
    }
    if (loginButton) loginButton->interactable = true;
}

void LoginManager::showMessage(const std::string& text) {
    engine::Object* panel = msgPanel.get();
    if (!panel) {
        kzc::Debug::log("Login scene has no message panel");
        return;
    }
    panel->setActive(true);
    // The text must stay the first child of the panel's second child. If that layout changes, the
    // panel still opens, with its old text, and the log tells why.
    engine::Object* box = panel->child(1);
    engine::Object* label = box ? box->child(0) : nullptr;
    auto* t = label ? label->getComponent<engine::Text>() : nullptr;
    if (t) {
        t->text = text;
    } else {
        kzc::Debug::log("Login message panel has no text under its child 1");
    }
}

void LoginManager::CloseMsgPanel() {
    if (auto* panel = msgPanel.get()) panel->setActive(false);
}

// This and the next three handlers open the same address; they stay separate because each is
// registered under its own name.
void LoginManager::emailFindClicked() {
    engine::Engine::current().application().openUrl(shell::Define::URL);
}
void LoginManager::passwordRegisterClicked() {
    engine::Engine::current().application().openUrl(shell::Define::URL);
}
void LoginManager::memberClicked() {
    engine::Engine::current().application().openUrl(shell::Define::URL);
}
void LoginManager::helpClicked() {
    engine::Engine::current().application().openUrl(shell::Define::URL);
}

}  // namespace kzc::service
