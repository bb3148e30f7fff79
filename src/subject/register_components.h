// The subject form's component types and its bindable operations.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::subject {

void registerSubjectComponents(engine::ComponentRegistry& r);

}  // namespace kzc::subject
