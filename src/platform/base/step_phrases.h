// Plain Chinese words for the codes the analysis panel and its error dialog show ("KZ2_…",
// "KZ_NetworkError", "No Response"). The codes stay as they are; the window and the headless
// output show the phrase beside them.
#pragma once

#include <string>
#include <string_view>

namespace kzc {

// The phrase for `code`, or empty when it is no code of ours.
std::string_view stepPhrase(std::string_view code);

// "CODE（phrase）" for a code of ours, else `text` as it stands.
std::string withStepPhrase(std::string_view text);

}  // namespace kzc
