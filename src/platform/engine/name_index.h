// Lookups by name without a walk of the scene tree: the engine keeps an index of every object in
// the loaded scenes by name, rebuilt only after the tree changed shape (an object added, moved,
// removed or renamed, a scene loaded or unloaded).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kzc::engine {

class Object;
class Scene;

// Counts every change to the shape of the scene trees, so that what was derived from them knows
// when it has gone stale.
std::uint64_t treeGeneration();
void noteTreeChanged();

// An object's name: a string whose assignment counts as a change of the tree, so an index by name
// never misses a renamed object.
class ObjectName : public std::string {
  public:
    ObjectName() = default;
    ObjectName(std::string s) : std::string(std::move(s)) {}  // NOLINT(google-explicit-constructor)
    ObjectName(const char* s) : std::string(s) {}             // NOLINT(google-explicit-constructor)
    ObjectName(const ObjectName&) = default;
    ObjectName& operator=(const ObjectName& other) { return *this = static_cast<const std::string&>(other); }
    ObjectName& operator=(std::string s) {
        std::string::operator=(std::move(s));
        noteTreeChanged();
        return *this;
    }
    ObjectName& operator=(const char* s) { return *this = std::string(s); }
};

class NameIndex {
  public:
    // True when the trees changed since the last rebuild.
    bool stale() const { return !built_ || builtAt_ != treeGeneration(); }
    void rebuild(const std::vector<Scene*>& scenes);
    // Every object named `name` in the scenes of the last rebuild, in the order a depth-first
    // search meets them (scenes in order, roots in order, a parent before its children), inactive
    // ones included.
    const std::vector<Object*>& objectsNamed(std::string_view name) const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void add(Object& object);

    std::uint64_t builtAt_ = 0;
    bool built_ = false;
    std::unordered_map<std::string, std::vector<Object*>, Hash, std::equal_to<>> byName_;
};

}  // namespace kzc::engine
