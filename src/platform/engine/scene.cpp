/*
 * Keeps a scene's ordered roots and searches them depth first by path or name. Adding or taking a
 * root updates its scene pointer together with the list, and noteTreeChanged is called before the
 * list changes. Searches return borrowed pointers, null when nothing matches.
 */
#include "platform/engine/scene.h"

#include <algorithm>

namespace kzc::engine {

Scene::~Scene() {
    noteTreeChanged();
}

void Scene::addRoot(std::shared_ptr<Object> object) {
    noteTreeChanged();
    object->scene_ = this;
    object->parent_ = nullptr;
    roots_.push_back(std::move(object));
}

std::shared_ptr<Object> Scene::takeRoot(Object* object) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& r) { return r.get() == object; });
    if (it == roots_.end()) return nullptr;
    noteTreeChanged();
    // This copy keeps the object alive through the erase; the caller then holds it.
    auto taken = *it;
    roots_.erase(it);
    taken->scene_ = nullptr;
    return taken;
}

Object* Scene::find(std::string_view path) const {
    auto slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->name != first) continue;
        if (slash == std::string_view::npos) return r.get();
        // Roots may share a name, so a failed search below one goes on to the next.
        if (auto* f = r->find(path.substr(slash + 1))) return f;
    }
    return nullptr;
}

Object* Scene::findDeep(std::string_view name) const {
    for (auto& r : roots_) {
        if (r->name == name) return r.get();
        if (auto* f = r->findDeep(name)) return f;
    }
    return nullptr;
}

}  // namespace kzc::engine
