/*
 * Supplies the text pieces that pages are built from: escaped values, numbers in fixed notation
 * and the surrounding document. htmlPage escapes the title itself but inserts the body as it is,
 * so callers must pass their values through escapeHtml before adding them to a body.
 */
#include "server/pages/html.h"

#include <charconv>
#include <cmath>

namespace kzc::server {

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of an entity just written is not escaped again. Text that
    // is already escaped would change: "&lt;" becomes "&amp;lt;". Bytes of multi-byte UTF-8
    // characters match no case and are copied unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string fixed(double value, int decimals) {
    // NaN and infinity would otherwise be printed as words such as "nan".
    if (!std::isfinite(value)) value = 0;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the string is cut at end. A number that needs more
    // than the 64 characters, such as 1e70, comes out as "0".
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::string htmlPage(std::string_view title, std::string_view body) {
    // The empty data: icon keeps browsers from asking the server for a favicon.
    std::string page = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>)";
    page += escapeHtml(title);
    page += R"(</title>
<style>
body{font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;margin:0;background:#f4f6f9;color:#1c2430}
header{background:#1d3557;color:#fff;padding:12px 16px}
header h1{font-size:1.25rem;margin:0}
main{max-width:1100px;margin:0 auto;padding:12px}
section{background:#fff;border-radius:8px;padding:12px;margin:12px 0;box-shadow:0 1px 3px rgba(0,0,0,.1)}
h2{font-size:1.1rem;margin:4px 0 10px}
table{border-collapse:collapse;width:100%}
td,th{border-bottom:1px solid #dde;padding:6px;text-align:left;font-size:.95rem}
svg{max-width:100%;height:auto;display:block}
svg.head{display:inline-block;width:72px;margin:0 4px}
section.warning{background:#fff4e5;border-left:6px solid #d9534f}
svg.quality{width:100%;height:auto}
.legend{font-size:.85rem;color:#5b6b7d}
.grid2{display:grid;grid-template-columns:repeat(auto-fit,minmax(320px,1fr));gap:12px}
.grid3{display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:12px}
.explain{font-size:.92rem;color:#334;line-height:1.6;margin:10px 0 2px}
header p.centre{margin:4px 0 0;font-size:.9rem}
.muted{color:#667}
form label{display:block;margin:8px 0 4px}
input{font-size:1rem;padding:8px;width:100%;max-width:360px;box-sizing:border-box}
button{font-size:1rem;padding:8px 18px;margin-top:10px;background:#1d3557;color:#fff;border:0;border-radius:4px}
a{color:#1d4ed8}
.error{color:#b00020}
</style></head><body>
)";
    page += body;
    page += "\n</body></html>\n";
    return page;
}

}  // namespace kzc::server
