// Children that are still part of the picture: not waiting for the end-of-frame destruction.
#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace kzc::display {

inline std::vector<engine::Object*> liveChildren(const engine::Object& parent) {
    std::vector<engine::Object*> out;
    for (const auto& c : parent.children()) {
        if (!c->pendingDestroy() && c->activeSelf()) out.push_back(c.get());
    }
    return out;
}

}  // namespace kzc::display
