// The current subject's coded fields that travel with an upload, the app version and the last
// result text. One per main scene.
#pragma once

#include <string>

#include "shell/basic_scene_manager.h"

namespace kzc::shell {

class TrainSceneManager : public engine::ComponentOf<TrainSceneManager, BasicSceneManager> {
  public:
    static constexpr const char* kTypeName = "TrainSceneManager";
    std::string info_name;
    std::string info_birth;
    std::string info_healty;
    std::string info_healty_other;
    std::string version;
    std::string encrypt_kzf_file;

    void Start() override;
};

}  // namespace kzc::shell
