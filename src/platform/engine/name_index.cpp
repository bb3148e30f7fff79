/*
 * Builds the name lists by walking the scenes depth first through add(), then stamps them with the
 * tree generation they were built at. Lookups only read the lists, so a caller has to check
 * stale() first, as Engine::findAll does.
 */
#include "platform/engine/name_index.h"

#include "platform/engine/object.h"
#include "platform/engine/scene.h"

namespace kzc::engine {

namespace {
std::uint64_t g_treeGeneration = 0;
// Lets a lookup that misses return a reference without adding an entry.
const std::vector<Object*> kNone;
}  // namespace

std::uint64_t treeGeneration() {
    return g_treeGeneration;
}

void noteTreeChanged() {
    ++g_treeGeneration;
}

const std::vector<Object*>& NameIndex::objectsNamed(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? kNone : it->second;
}

void NameIndex::rebuild(const std::vector<Scene*>& scenes) {
    // Keeps the lists' storage: most rebuilds see the same names again.
    for (auto& [name, objects] : byName_) objects.clear();
    for (Scene* s : scenes) {
        for (auto& r : s->roots()) add(*r);
    }
    // Drops names that no object bears any more.
    std::erase_if(byName_, [](const auto& entry) { return entry.second.empty(); });
    builtAt_ = g_treeGeneration;
    built_ = true;
}

void NameIndex::add(Object& object) {
    auto it = byName_.find(std::string_view(object.name));
    if (it == byName_.end()) it = byName_.emplace(object.name, std::vector<Object*>()).first;
    it->second.push_back(&object);
    for (auto& c : object.children()) add(*c);
}

}  // namespace kzc::engine
