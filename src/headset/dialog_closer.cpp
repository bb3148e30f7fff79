/*
 * Switches off the scene object bound as "dialog", doing nothing when that reference is empty.
 */
#include "headset/dialog_closer.h"

#include "platform/engine/scene_data.h"

namespace kzc::headset {

void DialogCloser::configure(const engine::SceneData& d) {
    dialog = d.object("dialog");
}

void DialogCloser::Close() {
    if (auto* o = dialog.get()) o->setActive(false);
}

}  // namespace kzc::headset
