// The headset link's scene components and the operations scene data can bind to.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::headset {

void registerHeadsetComponents(engine::ComponentRegistry& r);

}  // namespace kzc::headset
