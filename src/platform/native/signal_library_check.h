// The start-up check of the two signal libraries: both open and every entry point binds.
#pragma once

#include "platform/base/result.h"

namespace kzc::native {

// Ok when both libraries can be used; otherwise an error naming each library that cannot and the
// paths it was looked for at.
Status checkSignalLibraries();

}  // namespace kzc::native
