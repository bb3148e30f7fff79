/*
 * Turns the JSON settings of one scene object into typed values, object pointers, textures, clips
 * and callable bindings. The plain getters give the caller's fallback when a key is missing or has
 * the wrong type. References all go through resolvePath, which reports nothing itself; its callers
 * log a path that leads nowhere. boundCalls finds its targets at once, but the calls it returns
 * run later and look for a kept component if theirs is gone.
 */
#include "platform/engine/scene_data.h"

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

namespace kzc::engine {

namespace {
// Each entry falls back on its own: [3] read as a vec2 with fallback (1, 2) gives (3, 2).
float at(const json::Json& j, std::size_t i, float fallback) {
    return i < j.size() && j[i].is_number() ? j[i].get<float>() : fallback;
}

// The kept component of that type: the one a scene's copy of a single object gives way to.
Component* keptOfType(Engine& engine, const std::string& type) {
    for (auto& root : engine.persistentScene().roots()) {
        // The last child pushed is visited first, so among several matches under one root the
        // result need not be the first in tree order. Inactive objects are searched too.
        std::vector<Object*> stack{root.get()};
        while (!stack.empty()) {
            Object* o = stack.back();
            stack.pop_back();
            for (auto& c : o->components())
                if (type == c->typeName()) return c.get();
            for (auto& child : o->children()) stack.push_back(child.get());
        }
    }
    return nullptr;
}
}  // namespace

std::string SceneData::string(const std::string& key, const std::string& fallback) const {
    return has(key) && j_[key].is_string() ? j_[key].get<std::string>() : fallback;
}

float SceneData::number(const std::string& key, float fallback) const {
    return has(key) && j_[key].is_number() ? j_[key].get<float>() : fallback;
}

int SceneData::integer(const std::string& key, int fallback) const {
    return has(key) && j_[key].is_number() ? j_[key].get<int>() : fallback;
}

bool SceneData::boolean(const std::string& key, bool fallback) const {
    return has(key) && j_[key].is_boolean() ? j_[key].get<bool>() : fallback;
}

Vec2 SceneData::vec2(const std::string& key, Vec2 fallback) const {
    if (!has(key) || !j_[key].is_array()) return fallback;
    const auto& a = j_[key];
    return {at(a, 0, fallback.x), at(a, 1, fallback.y)};
}

Vec3 SceneData::vec3(const std::string& key, Vec3 fallback) const {
    if (!has(key) || !j_[key].is_array()) return fallback;
    const auto& a = j_[key];
    return {at(a, 0, fallback.x), at(a, 1, fallback.y), at(a, 2, fallback.z)};
}

// Colours as [r, g, b, a] in 0-1, or "#rrggbb" / "#rrggbbaa".
Color SceneData::color(const std::string& key, Color fallback) const {
    if (!has(key)) return fallback;
    const auto& v = j_[key];
    // A missing alpha becomes 1 instead of the fallback's alpha, so [r, g, b] is opaque.
    if (v.is_array()) return {at(v, 0, fallback.r), at(v, 1, fallback.g), at(v, 2, fallback.b), at(v, 3, 1)};
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.size() >= 7 && s[0] == '#') {
            // Reads two digits from position i: "#ff8000" gives 1, 128/255 (about 0.502) and 0.
            // Alpha is read only from nine characters on.
            auto hex = [&](std::size_t i) { return std::stoi(s.substr(i, 2), nullptr, 16) / 255.f; };
            return {hex(1), hex(3), hex(5), s.size() >= 9 ? hex(7) : 1.f};
        }
    }
    return fallback;
}

Rect SceneData::rect(const std::string& key, Rect fallback) const {
    if (!has(key) || !j_[key].is_array()) return fallback;
    const auto& a = j_[key];
    return {at(a, 0, fallback.x), at(a, 1, fallback.y), at(a, 2, fallback.width), at(a, 3, fallback.height)};
}

std::vector<std::string> SceneData::strings(const std::string& key) const {
    std::vector<std::string> out;
    if (!has(key) || !j_[key].is_array()) return out;
    // An entry that is no string becomes an empty one, so indices still match the JSON array.
    for (auto& s : j_[key]) out.push_back(s.is_string() ? s.get<std::string>() : std::string());
    return out;
}

Object* SceneData::resolvePath(const std::string& path) const {
    if (path.empty()) return nullptr;
    // Gives the template itself, not a copy; changing it would affect what is later instantiated
    // from it.
    if (path.rfind("prefab:", 0) == 0) {
        auto it = scene_.prefabs.find(path.substr(7));
        return it == scene_.prefabs.end() ? nullptr : it->second.get();
    }
    if (path == ".") return const_cast<Object*>(&self_);
    // "./Row/Text" is searched from this object as "Row/Text", and "./" alone gives the object
    // itself.
    if (path.rfind("./", 0) == 0) return self_.find(path.substr(2));
    // The scene's own object wins over a kept one with the same path.
    if (auto* o = scene_.find(path)) return o;
    // Objects kept from earlier scenes can be named too.
    return engine_.persistentScene().find(path);
}

Object* SceneData::object(const std::string& key) const {
    // A missing key or a value that is no string gives null without a log line; an empty string is
    // logged as naming no object.
    if (!has(key) || !j_[key].is_string()) return nullptr;
    std::string path = j_[key].get<std::string>();
    Object* o = resolvePath(path);
    if (!o) Debug::logError("Scene data: \"" + key + "\" of " + self_.name + " names no object at " + path);
    return o;
}

std::vector<Object*> SceneData::objects(const std::string& key) const {
    std::vector<Object*> out;
    if (!has(key) || !j_[key].is_array()) return out;
    for (auto& p : j_[key]) {
        Object* o = p.is_string() ? resolvePath(p.get<std::string>()) : nullptr;
        if (!o && p.is_string()) {
            Debug::logError("Scene data: \"" + key + "\" of " + self_.name + " names no object at " +
                            p.get<std::string>());
        }
        // Null entries are kept, so positions in the result match those in the data.
        out.push_back(o);
    }
    return out;
}

std::shared_ptr<Texture> SceneData::texture(const std::string& key) const {
    std::string path = string(key);
    return path.empty() ? nullptr : engine_.resources().loadTexture(path);
}

std::shared_ptr<AudioClip> SceneData::clipAt(const json::Json& value) const {
    if (!value.is_string()) return nullptr;
    std::string path = value.get<std::string>();
    auto c = engine_.resources().loadClip(path);
    if (!c) {
        // Without the generated sound files the cue still exists, silent, one second long.
        auto slash = path.find_last_of('/');
        // "ui/click" makes a clip named "click"; a path without a slash is used whole.
        c = engine_.resources().makeClip(slash == std::string::npos ? path : path.substr(slash + 1), 1.0);
    }
    return c;
}

std::shared_ptr<AudioClip> SceneData::clip(const std::string& key) const {
    return has(key) ? clipAt(j_[key]) : nullptr;
}

std::vector<std::function<void()>> SceneData::boundCalls(const std::string& key) const {
    std::vector<std::function<void()>> calls;
    if (!has(key) || !j_[key].is_array()) return calls;
    for (auto& b : j_[key]) {
        // Without a target the method is looked up on this object itself.
        std::string target = b.value("target", std::string("."));
        std::string method = b.value("method", std::string());
        Object* o = resolvePath(target);
        // A target that was not found yields a null component and so takes the same error path as
        // an unknown method.
        auto [component, fn] = o ? engine_.registry().findMethod(*o, method) : std::pair{nullptr, nullptr};
        if (!component) {
            Debug::logError("Scene data: " + self_.name + " binds " + method + " on " + target +
                            ", which has no such operation");
            continue;
        }
        // The closure gets a weak handle and its own copies of method, argument and type name, so
        // it needs neither this SceneData nor its JSON later. The type is noted now because a
        // destroyed component cannot be asked for it.
        Ref<Component> ref(component);
        ComponentRegistry::Method call = *fn;
        json::Json arg = b.value("arg", json::Json());
        std::string type = component->typeName();
        // Held as a plain pointer, so the engine must outlive the returned calls.
        Engine* engine = &engine_;
        calls.push_back([ref, call, arg, type, engine] {
            // A copy that gave way to the kept single object passes its scene's calls on to it.
            Component* c = ref.get();
            if (!c) c = keptOfType(*engine, type);
            // With neither the original nor a kept component left, the call does nothing.
            if (c) call(*c, arg);
        });
    }
    return calls;
}

}  // namespace kzc::engine
