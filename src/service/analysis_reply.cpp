/*
 * Turns a parsed reply into a full set of values or a text naming the first unusable member.
 * Counts are read before strings, and the first failure ends the reading, so a caller never
 * receives a partly filled result.
 */
#include "service/analysis_reply.h"

#include "service/reply_text.h"

namespace kzc::service {

std::variant<AnalysisValues, std::string> readAnalysisReply(const json::Json& reply) {
    if (!reply.is_object()) return std::string("reply is not a JSON object");
    AnalysisValues v;
    for (auto [key, out] : {std::pair{"cont_count", &v.cont_count}, std::pair{"less_count", &v.less_count}}) {
        auto it = reply.find(key);
        // A missing member and one that countOf refuses both become nullopt and share one message.
        auto count = it == reply.end() ? std::nullopt : countOf(*it);
        if (!count) return std::string("member \"") + key + "\" is missing or not a decimal integer";
        *out = *count;
    }
    for (auto [key, out] : {std::pair{"api_token", &v.api_token}, std::pair{"kzf_file", &v.kzf_file},
                            std::pair{"viewer_url", &v.viewer_url}}) {
        auto it = reply.find(key);
        if (it == reply.end() || !it->is_string())
            return std::string("member \"") + key + "\" is missing or not a string";
        *out = it->get<std::string>();
    }
    return v;
}

}  // namespace kzc::service
