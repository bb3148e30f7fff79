// HTML text helpers: escaping, fixed number formats and the page frame every page shares.
#pragma once

#include <string>
#include <string_view>

namespace kzc::server {

// Escapes & < > " ' so a value is safe in element text and in quoted attributes.
std::string escapeHtml(std::string_view text);
// Fixed notation with `decimals` digits, "." as decimal point, whatever the locale.
std::string fixed(double value, int decimals);
// A whole page: doctype, viewport, inline styles, title and the given body.
std::string htmlPage(std::string_view title, std::string_view body);

}  // namespace kzc::server
