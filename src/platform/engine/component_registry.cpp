/*
 * Resolves names from scene data through string-keyed maps: create() calls the factory stored for
 * a type, and findMethod() tries an object's components in order under keys like "Type.name" until
 * one matches.
 */
#include "platform/engine/component_registry.h"

namespace kzc::engine {

std::shared_ptr<Component> ComponentRegistry::create(const std::string& type) const {
    auto it = factories_.find(type);
    return it == factories_.end() ? nullptr : it->second();
}

std::pair<Component*, const ComponentRegistry::Method*> ComponentRegistry::findMethod(
    const Object& object, const std::string& name) const {
    for (auto& c : object.components()) {
        auto it = methods_.find(key(c->typeName(), name));
        if (it != methods_.end()) return {c.get(), &it->second};
    }
    return {nullptr, nullptr};
}

}  // namespace kzc::engine
