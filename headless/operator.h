// The scripted operator: drives the real scenes the way a person would — typing into input
// fields by control name, switching toggles, clicking buttons, picking list rows, waiting for
// objects to show or texts to change — and runs engine frames in between.
//
// Steps (JSON, one object each; "timeout" in seconds of engine time, default 30):
//   {"do": "type",        "control": "EmailInputField", "text": "a@b.cn"}
//   {"do": "toggle",      "control": "MaleToggle", "on": true}
//   {"do": "click",       "control": "LoginButton"}
//   {"do": "click_row",   "list": "PanelContents", "index": 0}
//   {"do": "wait_active", "control": "EndView", "timeout": 600}
//   {"do": "wait_text",   "control": "ConnectText", "text": "已连接"}   ("contains": true to match a part)
//   {"do": "wait",        "seconds": 6}
//   {"do": "pick_file",   "path": "/data/a.kzi"}          (selects the file in the open picker and presses
//   its button)
//   {"do": "say",         "text": "…"}                      (prints a line)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/engine/engine.h"
#include "platform/json/json.h"

namespace kzc::headless {

// A control looked up by name once and kept between frames: looked up again only after the scene
// trees changed shape, so a wait that probes every frame does not search every frame.
class NamedControl {
  public:
    NamedControl(engine::Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}
    // The same object as Operator::control(name) gives now.
    engine::Object* get();
    const std::string& name() const { return name_; }

  private:
    engine::Engine* engine_;
    std::string name_;
    std::uint64_t generation_ = 0;
    bool resolved_ = false;
    std::vector<engine::Object*> named_;
};

class Operator {
  public:
    // `pickFile` selects a path in the file picker that is open and submits it (set by the host).
    using PickFile = std::function<Status(const std::string& path)>;
    // Called after every frame the operator runs (progress output).
    using FrameWatcher = std::function<void()>;

    explicit Operator(engine::Engine& engine) : engine_(engine) {}
    void setPickFile(PickFile fn) { pickFile_ = std::move(fn); }
    void setFrameWatcher(FrameWatcher fn) { watcher_ = std::move(fn); }
    // Stops waiting early when this returns an error text (a shown error dialog, say).
    void setFailureProbe(std::function<std::string()> fn) { failureProbe_ = std::move(fn); }
    // What a script's {"do": "type", "secret": "password"} types: the run's password.
    void setPassword(std::string password) { password_ = std::move(password); }

    Status run(const json::Json& steps);
    Status step(const json::Json& step);

    // Single actions, also for the built-in roads.
    Status type(const std::string& control, const std::string& text);
    Status toggle(const std::string& control, bool on);
    Status click(const std::string& control);
    Status clickRow(const std::string& list, int index);
    Status waitActive(const std::string& control, double timeout);
    Status waitText(const std::string& control, const std::string& text, bool contains, double timeout);
    Status waitFor(const std::function<bool()>& done, double timeout, const std::string& what);
    Status wait(double seconds);

    // The object named `name` in the loaded scenes, preferring one that is shown.
    engine::Object* control(const std::string& name) const;
    // Of objects of one name, the first shown one, else the first.
    static engine::Object* preferShown(const std::vector<engine::Object*>& named);
    engine::Engine& engine() const { return engine_; }
    // The text shown by an object: its Text, or the first Text below it.
    static std::string textOf(const engine::Object& object);

  private:
    engine::Engine& engine_;
    PickFile pickFile_;
    FrameWatcher watcher_;
    std::function<std::string()> failureProbe_;
    std::string password_;
};

}  // namespace kzc::headless
