// The record controllers' component types and their bindable operations.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::records {

void registerRecordsComponents(engine::ComponentRegistry& r);

}  // namespace kzc::records
