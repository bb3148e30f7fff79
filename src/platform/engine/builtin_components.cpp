/*
 * Adds the engine's component types to the registry the caller passes in, one templated call per
 * type and with no state kept here, so a further built-in type needs its own line.
 */
#include "platform/engine/builtin_components.h"

#include "platform/engine/audio.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

namespace kzc::engine {

void registerBuiltinComponents(ComponentRegistry& r) {
    r.add<Canvas>();
    r.add<Text>();
    r.add<Image>();
    r.add<RawImage>();
    r.add<Button>();
    r.add<ToggleGroup>();
    r.add<Toggle>();
    r.add<InputField>();
    r.add<Scrollbar>();
    r.add<LayoutGroup>();
    r.add<ScrollView>();
    r.add<MeshFilter>();
    r.add<MeshCollider>();
    r.add<LineRenderer>();
    r.add<TextMesh>();
    r.add<Camera>();
    r.add<AudioSource>();
}

}  // namespace kzc::engine
