// The live display's component types and bindable operations.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::display {

void registerDisplayComponents(engine::ComponentRegistry& registry);

}  // namespace kzc::display
