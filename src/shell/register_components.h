// The shell's scene components and the operations scene data can bind to.
#pragma once

#include "platform/engine/component_registry.h"

namespace kzc::shell {

void registerShellComponents(engine::ComponentRegistry& r);

}  // namespace kzc::shell
