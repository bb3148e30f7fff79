// The result page's signal-quality parts: a warning at the top when a stretch of a channel had
// too few usable seconds, and a strip per channel showing every second's rating.
#pragma once

#include <string>

#include "platform/json/json.h"

namespace kzc::server {

// Empty when every stretch of both channels was trustworthy (or the result predates ratings).
std::string qualityWarning(const json::Json& channels);
std::string qualitySection(const json::Json& channels);

}  // namespace kzc::server
