// The text of `kzc-record info`: header values, protocol results, sample statistics per
// channel and stretch.
#pragma once

#include <string>

#include "records/record_format.h"

namespace kzc::record_tool {

std::string summarizeRecord(const records::ParsedRecord& record);

}  // namespace kzc::record_tool
