// Feeds arbitrary replies (end state, status code, body) to the login controller's reply handler.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz_input.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "service/login_manager.h"
#include "service/register_components.h"

using namespace kzc;

namespace {

// The engine and controller sit in function statics, so the first input pays for the start and
// later inputs reuse the same scene, with whatever state earlier replies left in it.
service::LoginManager* loginManager() {
    static std::unique_ptr<engine::Engine> engine;
    static service::LoginManager* manager = nullptr;
    if (!engine) {
        kzc::Debug::setStderr(false);
        engine::EngineOptions o;
        o.dataFolder = (std::filesystem::temp_directory_path() / "kzc-login-fuzz").string();
        engine = std::make_unique<engine::Engine>(std::move(o));
        service::registerServiceComponents(engine->registry());
        if (!engine->loadSceneNow("Login")) std::abort();
        engine->frame();
        manager = engine->findComponent<service::LoginManager>();
        if (!manager) std::abort();
    }
    return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* manager = loginManager();
    auto in = service_fuzz::splitInput(data, size);
    // Puts the button into the state a sent request leaves it in; without this the check below
    // could pass on the previous input's result.
    manager->loginButton->interactable = false;
    // A first byte of 0x80 clears hasReply, so the handler gets null in place of the reply;
    // otherwise it gets a pointer to this call's local.
    manager->OnLoginResponse(in.completion, in.hasReply ? &in.response : nullptr);
    // Whatever came back, the operator can press the button again.
    if (!manager->loginButton->interactable) std::abort();
    return 0;
}
