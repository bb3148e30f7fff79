#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::engine {
// Registers the engine's own component types (UI, 3D, audio).
void registerBuiltinComponents(ComponentRegistry& registry);
}  // namespace kzc::engine
