// The windowed app's answers to the engine's platform questions: addresses open in the desktop's
// browser, and network reachability follows the system's network information when Qt has a
// backend for it.
#pragma once

#include "platform/engine/engine.h"

namespace kzc::desktop {

void installPlatformHooks(engine::Engine& engine);

}  // namespace kzc::desktop
