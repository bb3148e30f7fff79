// A loaded scene: its root objects and its prefab templates.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace kzc::engine {

class Scene {
  public:
    Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}
    ~Scene();
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }

    const std::vector<std::shared_ptr<Object>>& roots() const { return roots_; }
    // Adds `object` as the scene's last root.
    void addRoot(std::shared_ptr<Object> object);
    std::shared_ptr<Object> takeRoot(Object* object);
    // An object by path from the roots ("Canvas/MainWindow"), inactive ones included.
    Object* find(std::string_view path) const;
    Object* findDeep(std::string_view name) const;

    // Templates that are not part of the tree; instantiate copies them.
    std::map<std::string, std::shared_ptr<Object>> prefabs;

  private:
    std::string name_;
    int buildIndex_;
    std::vector<std::shared_ptr<Object>> roots_;
};

}  // namespace kzc::engine
