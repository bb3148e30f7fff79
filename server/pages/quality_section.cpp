/*
 * Turns the "quality" object of each channel into two pieces of HTML. qualityWarning reads the
 * second counts under "stretches" and lists the stretches with too little usable signal;
 * qualitySection draws the "ratings" string as a coloured strip, one character per second. Both
 * take the borders and labels of the stretches from kQualityStretches. Channels whose data is
 * absent or of the wrong type are skipped, and both return an empty string when nothing is left to
 * show.
 */
#include "server/pages/quality_section.h"

#include <algorithm>
#include <string_view>

#include "quality/thresholds.h"
#include "server/analysis/analysis.h"
#include "server/pages/html.h"

namespace kzc::server {
namespace {

// The pointer refers into the given channel, so it must not outlive it.
const json::Json* qualityOf(const json::Json& channel) {
    auto it = channel.find("quality");
    return it != channel.end() && it->is_object() ? &*it : nullptr;
}

std::string channelName(const json::Json& channel) {
    auto it = channel.find("channel");
    return it != channel.end() && it->is_string() ? it->get<std::string>() : std::string("?");
}

// Absent keys and non-integers count as 0, and so does a number stored as 3.0.
int countAt(const json::Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// The main reason a stretch's seconds were not usable, in the page's words.
std::string_view mainReason(const json::Json& stretch) {
    // On a tie flat comes first, then artefact: with flat 2, artefact 5 and noisy 5 the answer is
    // artefact. When all three are 0 the answer is flat.
    const int flat = countAt(stretch, "flat"), artefact = countAt(stretch, "artefact"),
              noisy = countAt(stretch, "noisy");
    if (flat >= artefact && flat >= noisy) return "信号平直（电极可能脱落）";
    if (artefact >= noisy) return "伪迹（移动或导线晃动）";
    return "肌电干扰";
}

// The legend in qualitySection repeats these colours in its inline styles, so both must change
// together. Any letter not listed gets the orange that the legend gives to muscle noise.
std::string_view colourOf(char rating) {
    switch (rating) {
        case 'u':
            return "#3fa34d";
        case 'f':
            return "#8a94a3";
        case 'a':
            return "#d9534f";
        case 'b':
            return "#9cc3e6";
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
            // Blink seconds are the subject's own and count neither way.
            const int judged = seconds - countAt(*it, "blink");
            // A stretch without seconds is passed over. Of 30 seconds with 10 blinks, 20 are
            // judged; if the share were 0.5, 10 usable seconds would pass and 9 would warn. The
            // usable > 0 test matters when all seconds are blinks: judged is then 0, and 0 >= 0
            // would hide the warning.
            if (seconds <= 0 || (usable > 0 && usable >= quality::kUsableShareForTrust * judged)) continue;
            items += "<li>通道 " + escapeHtml(channelName(channel)) + "，" + escapeHtml(st.label) + "：" +
                     std::to_string(usable) + " / " + std::to_string(seconds) + " 秒可用，主要原因：" +
                     std::string(mainReason(*it)) + "</li>";
        }
    }
    if (items.empty()) return "";
    // The cast drops any fraction of the percentage: a share of 0.125 would be shown as 12.
    return "<section class=\"warning\" role=\"alert\"><h2>结果可能不可靠</h2><p>以下阶段可用的信号少于 " +
           std::to_string(static_cast<int>(quality::kUsableShareForTrust * 100)) +
           "%（眨眼的秒数不计在内），请检查头带佩戴后重新检测。</p><ul>" + items + "</ul></section>";
}

std::string qualitySection(const json::Json& channels) {
    std::string s = "<section class=\"report\"><h2>信号质量</h2>";
    bool any = false;
    for (const auto& channel : channels) {
        const json::Json* q = qualityOf(channel);
        if (!q) continue;
        auto it = q->find("ratings");
        if (it == q->end() || !it->is_string()) continue;
        const std::string ratings = it->get<std::string>();
        // Set only once a strip is certain to be drawn; otherwise the heading already in s is
        // thrown away at the end.
        any = true;
        // One column per second, 3 units wide; the stretches' borders marked below the strip with
        // their second and name.
        constexpr int kLeft = 6, kColumn = 3;
        // Both margins are included: 100 ratings give 6 * 2 + 300 = 312 units. The viewBox scales,
        // so a long recording gets narrower columns, not a wider page.
        const int width = kLeft * 2 + static_cast<int>(ratings.size()) * kColumn;
        std::string svg = "<svg class=\"quality\" viewBox=\"0 0 " + std::to_string(width) +
                          " 70\" role=\"img\" aria-label=\"通道 " + escapeHtml(channelName(channel)) +
                          " 每秒信号质量\">";
        for (std::size_t i = 0; i < ratings.size(); ++i)
            svg += "<rect x=\"" + std::to_string(kLeft + static_cast<int>(i) * kColumn) +
                   "\" y=\"0\" width=\"" + std::to_string(kColumn) + "\" height=\"18\" fill=\"" +
                   std::string(colourOf(ratings[i])) + "\"/>";
        const int seconds = static_cast<int>(ratings.size());
        for (const Stretch& st : kQualityStretches) {
            // Leaving the loop here relies on the stretches being ordered by their first second.
            if (st.first > seconds) break;
            const int x = kLeft + st.first * kColumn;
            // The label is centred on the part that was recorded. For a stretch from 30 to 60 in a
            // recording of 50 seconds this is 6 + (30 + 50) * 3 / 2 = 126, halfway between 96 and
            // 156. Multiplying before halving keeps the precision of odd sums.
            const int middle = kLeft + (st.first + std::min(st.end, seconds)) * kColumn / 2;
            svg +=
                "<rect x=\"" + std::to_string(x) + "\" y=\"18\" width=\"1\" height=\"8\" fill=\"#1d2733\"/>";
            svg += "<text x=\"" + std::to_string(x) + "\" y=\"42\" font-size=\"15\" text-anchor=\"middle\">" +
                   std::to_string(st.first) + "</text>";
            svg += "<text x=\"" + std::to_string(middle) +
                   "\" y=\"64\" font-size=\"15\" text-anchor=\"middle\" fill=\"#445\">" +
                   escapeHtml(st.label) + "</text>";
        }
        // Anchored at its end, so the total stays inside the right margin.
        svg += "<text x=\"" + std::to_string(kLeft + seconds * kColumn) +
               "\" y=\"42\" font-size=\"15\" text-anchor=\"end\">" + std::to_string(seconds) + " 秒</text>";
        svg += "</svg>";
        s += "<div><h3>通道 " + escapeHtml(channelName(channel)) + "</h3>" + svg + "</div>";
    }
    if (!any) return "";
    s += "<p class=\"legend\"><span style=\"color:#3fa34d\">■</span> 可用 <span "
         "style=\"color:#9cc3e6\">■</span> 眨眼 <span style=\"color:#8a94a3\">■</span> 平直 "
         "<span style=\"color:#d9534f\">■</span> 伪迹 <span style=\"color:#f0ad4e\">■</span> 肌电</p>";
    s += "<p class=\"explain\">色条的每一格是一秒，下方数字是秒数。头带每秒检查一次两个通道的信号："
         "绿色可用；浅蓝是眨眼，属于正常现象，这一秒不计入分析，也不影响结果的可信度；灰色表示信号平直，"
         "电极可能没有贴好；红色是移动或导线晃动造成的伪迹；橙色是肌肉紧张带来的干扰。"
         "下面各项只用可用的秒计算。</p>";
    return s + "</section>";
}

}  // namespace kzc::server
