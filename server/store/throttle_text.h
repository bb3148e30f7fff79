// A throttle track's failure times as the stores keep them: one text of decimal seconds,
// separated by spaces, oldest first. A track holds a few dozen times at most.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kzc::server {

std::string failuresText(const std::vector<double>& failures);
// Words that are not numbers are skipped: a damaged row counts fewer failures, never fails.
std::vector<double> failuresOf(std::string_view text);

}  // namespace kzc::server
