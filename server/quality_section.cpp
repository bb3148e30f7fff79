/*
 * Builds two HTML fragments from the per-channel JSON of an analysis result. qualityWarning reads
 * the counts under "stretches" and lists those with too few usable seconds; qualitySection draws
 * the "ratings" string as an SVG strip. Both go through the stretches of kQualityStretches, and
 * both return an empty string when there is nothing to show, so a result without quality data adds
 * nothing to the page. Missing or wrongly typed values are skipped or replaced by a default and
 * are not treated as errors.
 */
#include "server/quality_section.h"

#include <string_view>

#include "quality/thresholds.h"
#include "server/analysis.h"
#include "server/html.h"

namespace kzc::server {
namespace {

// The pointer refers into `channel` and lasts only as long as that JSON value is alive and
// unchanged.
const json::Json* qualityOf(const json::Json& channel) {
    auto it = channel.find("quality");
    return it != channel.end() && it->is_object() ? &*it : nullptr;
}

std::string channelName(const json::Json& channel) {
    auto it = channel.find("channel");
    return it != channel.end() && it->is_string() ? it->get<std::string>() : std::string("?");
}

// A missing key or a value that is no integer counts as 0. For "seconds" this makes the warning
// skip the stretch.
int countAt(const json::Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// The main reason a stretch's seconds were not usable, in the page's words.
std::string_view mainReason(const json::Json& stretch) {
    const int flat = countAt(stretch, "flat"), artefact = countAt(stretch, "artefact"),
              noisy = countAt(stretch, "noisy");
    // Ties go to the earlier test: with flat 3, artefact 3 and noisy 1 the answer is the flat
    // signal. It is also the answer when all three counts are 0.
    if (flat >= artefact && flat >= noisy) return "信号平直（电极可能脱落）";
    if (artefact >= noisy) return "伪迹（眨眼、移动或导线晃动）";
    return "肌电干扰";
}

// These colours are repeated in the legend at the end of qualitySection and must be changed
// together with it. A letter other than u, f or a gets the colour the legend gives to muscle
// noise.
std::string_view colourOf(char rating) {
    switch (rating) {
        case 'u':
            return "#3fa34d";
        case 'f':
            return "#8a94a3";
        case 'a':
            return "#d9534f";
        default:
            return "#f0ad4e";
    }
}

}  // namespace

std::string qualityWarning(const json::Json& channels) {
    std::string items;
    for (const auto& channel : channels) {
        const json::Json* q = qualityOf(channel);
        if (!q) continue;
        auto stretches = q->find("stretches");
        if (stretches == q->end() || !stretches->is_object()) continue;
        for (const Stretch& st : kQualityStretches) {
            auto it = stretches->find(std::string(st.key));
            if (it == stretches->end() || !it->is_object()) continue;
            const int seconds = countAt(*it, "seconds"), usable = countAt(*it, "usable");
            // A stretch exactly at the share passes. If the share were 0.5, 15 usable seconds of
            // 30 would give no warning and 14 would.
            if (seconds <= 0 || usable >= quality::kUsableShareForTrust * seconds) continue;
            // The channel name and the label are escaped because they go into markup; the reason
            // is one of three fixed texts.
            items += "<li>通道 " + escapeHtml(channelName(channel)) + "，" + escapeHtml(st.label) + "：" +
                     std::to_string(usable) + " / " + std::to_string(seconds) + " 秒可用，主要原因：" +
                     std::string(mainReason(*it)) + "</li>";
        }
    }
    if (items.empty()) return "";
    return "<section class=\"warning\" role=\"alert\"><h2>结果可能不可靠</h2><p>以下阶段可用的信号少于 " +
           std::to_string(static_cast<int>(quality::kUsableShareForTrust * 100)) +
           "%，请检查头带佩戴后重新检测。</p><ul>" + items + "</ul></section>";
}

std::string qualitySection(const json::Json& channels) {
    std::string s = "<section><h2>信号质量</h2>";
    bool any = false;
    for (const auto& channel : channels) {
        const json::Json* q = qualityOf(channel);
        if (!q) continue;
        auto it = q->find("ratings");
        if (it == q->end() || !it->is_string()) continue;
        const std::string ratings = it->get<std::string>();
        any = true;
        // One column per second; the stretches' borders marked below the strip.
        const int width = static_cast<int>(ratings.size()) * 3;
        std::string svg = "<svg class=\"quality\" viewBox=\"0 0 " + std::to_string(width) +
                          " 28\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"通道 " +
                          escapeHtml(channelName(channel)) + " 每秒信号质量\">";
        for (std::size_t i = 0; i < ratings.size(); ++i)
            svg += "<rect x=\"" + std::to_string(i * 3) + "\" y=\"0\" width=\"3\" height=\"18\" fill=\"" +
                   std::string(colourOf(ratings[i])) + "\"/>";
        // The marks use the same scale of 3 units per second and sit at heights 20 to 28, below
        // the bars, which end at 18.
        for (const Stretch& st : kQualityStretches)
            svg += "<rect x=\"" + std::to_string(st.first * 3) +
                   "\" y=\"20\" width=\"1\" height=\"8\" fill=\"#1d2733\"/>";
        svg += "</svg>";
        s += "<div><h3>通道 " + escapeHtml(channelName(channel)) + "</h3>" + svg + "</div>";
    }
    // No channel had ratings, so the heading and the legend are dropped too.
    if (!any) return "";
    s += "<p class=\"legend\"><span style=\"color:#3fa34d\">■</span> 可用 <span "
         "style=\"color:#8a94a3\">■</span> 平直 "
         "<span style=\"color:#d9534f\">■</span> 伪迹 <span style=\"color:#f0ad4e\">■</span> 肌电</p>";
    return s + "</section>";
}

}  // namespace kzc::server
