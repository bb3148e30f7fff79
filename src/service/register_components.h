// The analysis service client's component types and bindable operations.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::service {
void registerServiceComponents(engine::ComponentRegistry& registry);
}  // namespace kzc::service
