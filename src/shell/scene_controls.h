// The small controls the scenes bind: scene change, quit, start button, spinner.
#pragma once

#include "platform/engine/engine.h"

namespace kzc::shell {

// Loads a scene by build index, for buttons.
class SceneLoader : public engine::BehaviourOf<SceneLoader> {
  public:
    static constexpr const char* kTypeName = "SceneLoader";
    void _ChangeScene(int buildIndex);
};

// The main screen's exit button.
class ExitBtn : public engine::BehaviourOf<ExitBtn> {
  public:
    static constexpr const char* kTypeName = "ExitBtn";
    void ExitBtn_evt();
};

class Main : public engine::BehaviourOf<Main> {
  public:
    static constexpr const char* kTypeName = "Main";
    void OnClickStartButton();
    void OnClickInquireButton() {}
    void OnClickOpenButton() {}
};

// Turns its object about the vertical axis at 100 degrees per second.
class Rotate : public engine::BehaviourOf<Rotate> {
  public:
    static constexpr const char* kTypeName = "Rotate";
    static constexpr float kDegreesPerSecond = 100;
    void Start() override;
    void Update() override;

  private:
    engine::Vec3 angles_;
};

}  // namespace kzc::shell
