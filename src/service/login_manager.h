// The login scene's controller: the e-mail and password fields, the remembered e-mail, the
// version line, the four link buttons, and the login request with its reply.
#pragma once

#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "platform/http/http_client.h"
#include "shell/basic_scene_manager.h"

namespace kzc::service {

class LoginManager : public engine::ComponentOf<LoginManager, shell::BasicSceneManager> {
  public:
    static constexpr const char* kTypeName = "LoginManager";

    // Shown when a request ends without a reply, or the reply cannot be used.
    static constexpr const char* kNoReplyText = "无法连接服务器，请检查网络后重试。";
    static constexpr const char* kBadReplyText = "服务器回复无效，请稍后重试。";

    engine::ObjectRef msgPanel;
    engine::Ref<engine::InputField> idField;
    engine::Ref<engine::InputField> passwordField;
    engine::Ref<engine::Text> appVersion;
    engine::Ref<engine::Toggle> emailSaveToggle;
    engine::Ref<engine::Button> loginButton;
    engine::Ref<engine::Button> emailFindButton;
    engine::Ref<engine::Button> passwordRegisterButton;
    engine::Ref<engine::Button> memberButton;
    engine::Ref<engine::Button> helpButton;
    bool emailSaveBool = false;
    std::string lang = "cn";

    void configure(const engine::SceneData& data) override;
    void Start() override;

    void SetupUI();
    void LoginButtonClicked();
    bool ServerLogin(const std::string& email, const std::string& password);
    void OnLoginResponse(const http::Completion& completion, const http::Response* response);
    std::string GetBundleVersionCode();

    void emailFindClicked();
    void passwordRegisterClicked();
    void memberClicked();
    void helpClicked();
    // The message panel's close button.
    void CloseMsgPanel();

  private:
    void showMessage(const std::string& text);
};

// Leading and trailing white space removed.
std::string trimmed(const std::string& text);

}  // namespace kzc::service
