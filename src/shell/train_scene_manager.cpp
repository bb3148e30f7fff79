/*
 * Copies the application's version into the component when it starts.
 */
#include "shell/train_scene_manager.h"

namespace kzc::shell {

void TrainSceneManager::Start() {
    version = engine::Engine::current().application().version;
}

}  // namespace kzc::shell
