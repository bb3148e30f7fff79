// The headless operator's hand on the file picker: selects a path in the open load dialog and
// presses its button.
#pragma once

#include <string>

#include "platform/base/result.h"

namespace kzc::headless {
Status pickWithScriptedPicker(const std::string& path);
}
