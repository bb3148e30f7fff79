// The measurement run's component types and bindable operations.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::measurement {

void registerMeasurementComponents(engine::ComponentRegistry& r);

}  // namespace kzc::measurement
