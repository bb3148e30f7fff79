/*
 * Forwards scene controls to the engine and spins an object by frame time.
 */
#include "shell/scene_controls.h"

namespace kzc::shell {

void SceneLoader::_ChangeScene(int buildIndex) {
    engine::Engine::current().loadScene(buildIndex);
}

void ExitBtn::ExitBtn_evt() {
    engine::Engine::current().application().quit();
}

void Main::OnClickStartButton() {
    engine::Engine::current().loadScene("KZC");
}

void Rotate::Start() {
    angles_ = gameObject().transform.localEulerAngles;
}

void Rotate::Update() {
    // Scaling by frame time keeps the speed independent of the frame rate: a 0.02 second frame
    // adds 2 degrees.
    angles_.y += kDegreesPerSecond * static_cast<float>(engine::Engine::current().deltaTime());
    gameObject().transform.localEulerAngles = angles_;
}

}  // namespace kzc::shell
