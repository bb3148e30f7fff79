// What a component reads from scene data: its settings, and references to objects and
// components by object path from the scene's roots ("Canvas/MainWindow"); "prefab:Name" names a
// template of the scene.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/math_types.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/json/json.h"

namespace kzc::engine {

class Engine;

class SceneData {
  public:
    SceneData(const json::Json& settings, Scene& scene, Engine& engine, const Object& self)
        : j_(settings), scene_(scene), engine_(engine), self_(self) {}

    const json::Json& json() const { return j_; }
    bool has(const std::string& key) const { return j_.is_object() && j_.contains(key); }

    std::string string(const std::string& key, const std::string& fallback = "") const;
    float number(const std::string& key, float fallback = 0) const;
    int integer(const std::string& key, int fallback = 0) const;
    bool boolean(const std::string& key, bool fallback = false) const;
    Vec2 vec2(const std::string& key, Vec2 fallback = {}) const;
    Vec3 vec3(const std::string& key, Vec3 fallback = {}) const;
    Color color(const std::string& key, Color fallback = {}) const;
    Rect rect(const std::string& key, Rect fallback = {}) const;
    std::vector<std::string> strings(const std::string& key) const;

    // A referenced object; null (and a log line) when the path names none.
    Object* object(const std::string& key) const;
    std::vector<Object*> objects(const std::string& key) const;
    template <class T>
    T* component(const std::string& key) const {
        Object* o = object(key);
        return o ? o->getComponent<T>() : nullptr;
    }
    template <class T>
    std::vector<T*> components(const std::string& key) const {
        std::vector<T*> out;
        for (Object* o : objects(key)) out.push_back(o ? o->getComponent<T>() : nullptr);
        return out;
    }
    std::shared_ptr<Texture> texture(const std::string& key) const;
    std::shared_ptr<AudioClip> clip(const std::string& key) const;
    std::shared_ptr<AudioClip> clipAt(const json::Json& value) const;

    // Adds the listeners listed under `key` ([{"target": path, "method": name, "arg": value}]).
    template <class... Args>
    void bind(const std::string& key, Event<Args...>& event) const {
        for (auto& call : boundCalls(key)) event.addListener([call](Args...) { call(); });
    }

    Object* resolvePath(const std::string& path) const;

  private:
    std::vector<std::function<void()>> boundCalls(const std::string& key) const;
    const json::Json& j_;
    Scene& scene_;
    Engine& engine_;
    const Object& self_;
};

}  // namespace kzc::engine
