// Builds a scene from its data file, assets/scenes/<name>.json:
//
//   { "prefabs": { "Row": <node> }, "objects": [ <node>, ... ] }
//   <node> = { "name": "Panel", "active": true,
//              "position": [x, y, z], "rotation": [x, y, z], "scale": [x, y, z],
//              "rect": { "anchorMin": [x, y], "anchorMax": [x, y], "offsetMin": [x, y], "offsetMax": [x, y]
//              }, "box": [left, top, width, height]      (shorthand: from the parent's top-left, y down)
//              "fill": true                           (shorthand: the parent's whole rectangle)
//              "components": [ { "type": "Text", "text": "…" }, … ],
//              "children": [ <node>, … ] }
//   or { "include": "kzc/form.json", …overrides } to take a node from another file.
//
// Objects are made first, then every component reads its settings (so references can point at
// any object of the scene), then the engine activates the roots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene.h"
#include "platform/json/json.h"

namespace kzc::engine {

class Engine;

class SceneLoader {
  public:
    SceneLoader(Engine& engine, std::string assetsFolder)
        : engine_(engine), assets_(std::move(assetsFolder)) {}
    bool build(Scene& scene);
    bool buildFromJson(Scene& scene, const json::Json& document);
    const std::string& error() const { return error_; }

  private:
    struct Pending {
        Component* component;
        const json::Json* settings;
        Object* object;
    };
    std::shared_ptr<Object> makeObject(const json::Json& node);
    bool resolveIncludes(json::Json& node, int depth);

    Engine& engine_;
    std::string assets_;
    std::string error_;
    std::vector<Pending> pending_;
};

// The scene names in build order, from assets/scenes/scenes.json ({"scenes": [...]}).
std::vector<std::string> readBuildOrder(const std::string& assetsFolder);

}  // namespace kzc::engine
