/*
 * Turns a scene's JSON into objects: includes are resolved, objects and components are made and
 * handed to the scene, then the components are configured. makeObject() queues components in
 * pending_, and buildFromJson() works through them once the whole tree stands, so a setting may
 * refer to an object that comes later in the file. A file or include that cannot be read ends the
 * build with false and a reason in error_, before anything is added to the scene.
 */
#include "platform/engine/scene_loader.h"

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_data.h"
#include "platform/engine/settings.h"

namespace kzc::engine {

namespace {

// The third number is optional: [4, 5] gives {4, 5, 0}. Anything but an array of at least two
// entries yields the fallback.
Vec3 vec3Of(const json::Json& j, Vec3 fallback) {
    if (!j.is_array() || j.size() < 2) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j.size() > 2 ? j[2].get<float>() : 0.f};
}

Vec2 vec2Of(const json::Json& j, Vec2 fallback) {
    if (!j.is_array() || j.size() < 2) return fallback;
    return {j[0].get<float>(), j[1].get<float>()};
}

}  // namespace

// A missing or malformed file gives an empty list; entries that are not strings are skipped.
std::vector<std::string> readBuildOrder(const std::string& assetsFolder) {
    std::vector<std::string> order;
    auto text = readFileWhole(assetsFolder + "/scenes/scenes.json");
    auto j = text ? json::parse(*text) : std::nullopt;
    if (j && j->contains("scenes") && (*j)["scenes"].is_array()) {
        for (auto& s : (*j)["scenes"]) {
            if (s.is_string()) order.push_back(s.get<std::string>());
        }
    }
    return order;
}

bool SceneLoader::build(Scene& scene) {
    std::string path = assets_ + "/scenes/" + scene.name() + ".json";
    auto text = readFileWhole(path);
    if (!text) {
        error_ = "no scene file " + path;
        return false;
    }
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) {
        error_ = "scene file " + path + " is not a JSON object";
        return false;
    }
    return buildFromJson(scene, *doc);
}

// Replaces include nodes in place, down through the children. depth counts includes along one
// branch, not levels of children, so a file that includes itself, directly or through a child,
// ends in an error at the seventeenth nested include instead of recursing without end.
bool SceneLoader::resolveIncludes(json::Json& node, int depth) {
    if (depth > 16) {
        error_ = "includes nest too deep";
        return false;
    }
    if (node.is_object() && node.contains("include")) {
        std::string file = assets_ + "/scenes/" + node["include"].get<std::string>();
        auto text = readFileWhole(file);
        auto inc = text ? json::parse(*text) : std::nullopt;
        if (!inc || !inc->is_object()) {
            error_ = "included file " + file + " is missing or not a JSON object";
            return false;
        }
        json::Json merged = std::move(*inc);
        // The including node's own keys win as a whole: its "children" replace the file's list
        // rather than adding to it.
        for (auto& [k, v] : node.items()) {
            if (k != "include") merged[k] = v;
        }
        node = std::move(merged);
        // The included file may itself begin with an include, so the merged node is resolved
        // again.
        return resolveIncludes(node, depth + 1);
    }
    if (node.is_object() && node.contains("children")) {
        for (auto& c : node["children"]) {
            if (!resolveIncludes(c, depth)) return false;
        }
    }
    return true;
}

std::shared_ptr<Object> SceneLoader::makeObject(const json::Json& node) {
    auto o = std::make_shared<Object>(node.value("name", std::string("Object")));
    o->setActive(node.value("active", true));
    if (node.contains("position")) o->transform.localPosition = vec3Of(node["position"], {});
    if (node.contains("rotation")) o->transform.localEulerAngles = vec3Of(node["rotation"], {});
    if (node.contains("scale")) o->transform.localScale = vec3Of(node["scale"], {1, 1, 1});
    if (node.contains("rect")) {
        const auto& r = node["rect"];
        o->hasRect = true;
        o->rect.anchorMin = vec2Of(r.value("anchorMin", json::Json()), o->rect.anchorMin);
        o->rect.anchorMax = vec2Of(r.value("anchorMax", json::Json()), o->rect.anchorMax);
        o->rect.offsetMin = vec2Of(r.value("offsetMin", json::Json()), o->rect.offsetMin);
        o->rect.offsetMax = vec2Of(r.value("offsetMax", json::Json()), o->rect.offsetMax);
    }
    if (node.contains("box")) {
        const auto& b = node["box"];
        // The box counts y downwards and the offsets count it upwards: [10, 20, 100, 50] gives
        // offsetMin {10, -70} and offsetMax {110, -20}.
        float left = b[0].get<float>(), top = b[1].get<float>(), w = b[2].get<float>(), h = b[3].get<float>();
        o->hasRect = true;
        o->rect.anchorMin = o->rect.anchorMax = {0, 1};
        o->rect.offsetMin = {left, -(top + h)};
        o->rect.offsetMax = {left + w, -top};
    }
    // Applied last, so fill wins over rect and box.
    if (node.value("fill", false)) {
        o->hasRect = true;
        o->rect.anchorMin = {0, 0};
        o->rect.anchorMax = {1, 1};
        o->rect.offsetMin = o->rect.offsetMax = {0, 0};
    }
    if (node.contains("components")) {
        for (auto& cj : node["components"]) {
            std::string type = cj.value("type", std::string());
            auto c = engine_.registry().create(type);
            if (!c) {
                Debug::logError("Scene data names an unknown component type \"" + type + "\" on " + o->name);
                continue;
            }
            Component* raw = c.get();
            // Added before the object joins a scene, so no lifecycle call happens yet.
            o->addComponent(std::move(c));
            // These are raw pointers into the document and the tree, so both must stay in place
            // until configure() has run.
            pending_.push_back({raw, &cj, o.get()});
        }
    }
    if (node.contains("children")) {
        for (auto& cn : node["children"]) makeObject(cn)->setParent(o.get());
    }
    return o;
}

bool SceneLoader::buildFromJson(Scene& scene, const json::Json& source) {
    // Kept alive for the configure pass: components read their settings from it.
    auto doc = std::make_shared<json::Json>(source);
    // Includes are resolved in the whole document before the first makeObject(), since replacing a
    // node later would leave settings pointers in pending_ dangling.
    if (doc->contains("prefabs")) {
        for (auto& [name, node] : (*doc)["prefabs"].items()) {
            if (!resolveIncludes(node, 0)) return false;
        }
    }
    if (doc->contains("objects")) {
        for (auto& node : (*doc)["objects"]) {
            if (!resolveIncludes(node, 0)) return false;
        }
    }
    if (doc->contains("prefabs")) {
        for (auto& [name, node] : (*doc)["prefabs"].items()) scene.prefabs[name] = makeObject(node);
    }
    if (doc->contains("objects")) {
        for (auto& node : (*doc)["objects"]) scene.addRoot(makeObject(node));
    }
    // Runs in the order the components were made: prefabs first, then objects, a parent's
    // components ahead of its children's.
    for (auto& p : pending_) {
        SceneData data(*p.settings, scene, engine_, *p.object);
        p.component->configure(data);
    }
    pending_.clear();
    return true;
}

}  // namespace kzc::engine
