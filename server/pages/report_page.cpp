/*
 * Turns one analysis row and its JSON result into the HTML report. Control starts in reportPage,
 * which takes the channels, centre name and report number from the result once, then appends each
 * section's string in page order. The section builders read the JSON through small lookups that
 * give zero, an empty text or an empty object for an absent member, so a partial result still
 * gives a page. Finished HTML is joined without further escaping, so text from the result has to
 * be escaped where it enters, by escapeHtml, by cssString or inside the chart functions.
 */
#include "server/pages/report_page.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "server/analysis/analysis.h"
#include "server/pages/color_scale.h"
#include "server/pages/html.h"
#include "server/pages/quality_section.h"
#include "server/pages/report_text.h"
#include "server/pages/svg_charts.h"

namespace kzc::server {
namespace {

// A number stored as text counts as absent too and gives 0, so on the page a missing value looks
// the same as a measured zero.
double numberAt(const json::Json& j, const std::string& key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string textAt(const json::Json& j, const std::string& key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference, so lookups can be nested without copying the JSON. The fallback is static
// because the reference must outlive the call, and a found member lives only as long as `j` does.
// The member's type is not checked here.
const json::Json& memberOr(const json::Json& j, const std::string& key) {
    static const json::Json empty = json::Json::object();
    auto it = j.find(key);
    return it != j.end() ? *it : empty;
}

struct BandName {
    std::string_view key, chinese, english;
};
// The bands' Chinese names beside their English short names, by the keys of kBands.
constexpr std::array<BandName, kBandCount> kBandNames{{
    {"delta", "δ 波", "Delta"},
    {"theta", "θ 波", "Theta"},
    {"alpha", "α 波", "Alpha"},
    {"smr", "感觉运动节律", "SMR"},
    {"beta", "β 波", "Beta"},
    {"low_beta", "低 β 波", "Low Beta"},
    {"high_beta", "高 β 波", "High Beta"},
    {"gamma", "γ 波", "Gamma"},
    {"low_theta", "低 θ 波", "Low Theta"},
    {"high_theta", "高 θ 波", "High Theta"},
    {"low_alpha", "低 α 波", "Low Alpha"},
    {"high_alpha", "高 α 波", "High Alpha"},
    {"mid_beta", "中 β 波", "Mid Beta"},
    {"low_gamma", "低 γ 波", "Low Gamma"},
}};

// Pairing is by position: entry b must describe kBands[b], so a change of order in one table needs
// the same change in the other. There is no bounds check; callers keep b below kBandCount.
const BandName& bandName(std::size_t b) {
    return kBandNames[b];
}

std::string hertz(const Band& band) {
    return std::to_string(band.lo) + "-" + std::to_string(band.hi) + " Hz";
}

// Inside a CSS string: every character but letters and digits as an escape, so no text can end the
// string or the style sheet.
std::string cssString(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char a UTF-8 byte would be negative, fail the 0x80
    // test and print as a longer hex value.
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass unchanged, which keeps the multi-byte UTF-8 sequences of Chinese
        // names whole.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            // The space ends the CSS escape, so a hex digit that follows is not read as part of
            // it: a quote followed by "a" becomes \22, a space, then a. The space itself is not
            // displayed. With the terminator this takes five of the eight bytes.
            std::snprintf(escaped, sizeof escaped, "\\%02x ", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// Puts all three pieces in as they are. Callers pass fixed texts for the heading and explanation,
// and content whose variable parts are already escaped.
std::string section(std::string_view heading, const std::string& content, std::string_view explanation) {
    return "<section class=\"report\"><h2>" + std::string(heading) + "</h2>" + content +
           "<p class=\"explain\">" + std::string(explanation) + "</p></section>";
}

std::string subjectSection(const AnalysisRow& row, const json::Json& result, const std::string& number,
                           int offsetMinutes) {
    const json::Json& subject = memberOr(result, "subject");
    const std::string recordDate = textAt(subject, "record_date");
    std::string rows;
    // Escapes the value but not the label, so labels must be plain fixed text, as those from
    // subjectFields are.
    auto add = [&rows](std::string_view label, const std::string& value) {
        rows += "<tr><th>" + std::string(label) + "</th><td>" + escapeHtml(value) + "</td></tr>";
    };
    for (const auto& [label, value] : subjectFields(textAt(subject, "info_name"))) add(label, value);
    // A birth date is judged against the day of measurement, or today when the record has none.
    CalendarDate measuredOn;
    // The fallback is the day the analysis row was created, seen in the centre's zone, and not the
    // day the page is opened, so the age stays the same on a later visit.
    if (auto day = recordDay(recordDate)) {
        measuredOn = *day;
    } else {
        const std::string today = formatInZone(row.created, offsetMinutes);
        // formatInZone starts with "yyyy-MM-dd", so its first ten characters are a date
        // parseBirthDate accepts. The 1970 date only keeps `measuredOn` a real day if that parse
        // fails.
        measuredOn = parseBirthDate(today.substr(0, 10)).value_or(CalendarDate{1970, 1, 1});
    }
    const BirthDate birth = birthDate(textAt(subject, "info_birth"), measuredOn);
    add("出生日期", birth.shown);
    // An invalid birth date has no age, so this row is left out and the notice in `birth.shown`
    // stands alone.
    if (birth.age) add("检测时年龄", std::to_string(*birth.age) + " 岁");
    add("检测时间（头带设备时间）", formatRecordDate(recordDate));
    add("分析时间", formatInZone(row.created, offsetMinutes));
    add("检测中心", textAt(result, "center_name"));
    add("报告编号", number);
    return section(
        "受测者与检测", "<table class=\"facts\">" + rows + "</table>",
        "本次检测用双通道前额头带记录脑电，共 320 秒：先是 140 秒的背景阶段（睁眼 40 秒、闭眼 60 秒、"
        "再睁眼 40 秒），然后是放松、注意力、专注力三个训练阶段，各 60 秒。检测时间是头带设备上的时间，"
        "原样显示。");
}

// One chart per channel. In the stored matrix the outer index is the second and the inner one the
// frequency bin, the order spectrogramSvg expects.
std::string spectrogramSection(const json::Json& channels) {
    std::string charts = "<div class=\"grid2\">";
    for (const auto& ch : channels) {
        std::vector<std::vector<double>> rows;
        for (const auto& r : memberOr(ch, "spectrogram_db")) {
            std::vector<double> row;
            // A value that is not a number becomes 0.0 instead of being skipped; skipping it would
            // move the later bins of that second down to wrong frequencies.
            for (const auto& v : r) row.push_back(v.is_number() ? v.get<double>() : 0.0);
            rows.push_back(std::move(row));
        }
        // The title goes in unescaped because spectrogramSvg escapes it; doing it here as well
        // would show entities as text.
        charts += "<div>" + spectrogramSvg(rows, "通道 " + textAt(ch, "channel") + " (0-30 Hz × 140 秒)") +
                  "</div>";
    }
    charts += "</div>";
    return section("背景阶段频谱图", charts,
                   "横轴是背景阶段的 140 秒，纵轴是 0-30 Hz 的频率，颜色越亮表示这一秒这一频率的信号越强。"
                   "虚线标出闭眼的开始（40 秒）和结束（100 秒）。");
}

std::string bandSection(const json::Json& channels) {
    std::string charts = "<div class=\"grid2 bandcharts\">";
    for (const auto& ch : channels) {
        const json::Json& power = memberOr(ch, "band_power");
        std::vector<BarGroup> groups;
        // Only the first eight bands, delta to gamma, get bars. The narrower sub-bands after them
        // appear in the brain map table.
        for (std::size_t b = 0; b < 8; ++b) {
            std::string key(kBands[b].key);
            // The two eyes-open periods weigh the same, however many usable seconds each had: 8
            // and 12 µV² give a bar of 10.
            double open = 0.5 * (numberAt(memberOr(power, "eyes_open_1"), key) +
                                 numberAt(memberOr(power, "eyes_open_2"), key));
            groups.push_back({std::string(bandName(b).chinese),
                              std::string(bandName(b).english) + " " + hertz(kBands[b]), open,
                              numberAt(memberOr(power, "eyes_closed"), key)});
        }
        charts += "<div><h3>通道 " + escapeHtml(textAt(ch, "channel")) + "</h3>" +
                  bandBarsSvg(groups, "功率 µV²") + "<p>闭眼 α 波反应性：" +
                  fixed(numberAt(ch, "alpha_reactivity"), 2) + "</p></div>";
    }
    charts += "</div>";
    return section(
        "频段功率：睁眼与闭眼", charts,
        "每组两根柱子是同一频段在睁眼（两段睁眼的平均）和闭眼时每秒的平均功率，单位 µV²，只用可用的秒。"
        "闭眼 α 波反应性是闭眼时 α 波功率除以睁眼时的 α 波功率：大于 1 表示闭上眼睛后 α 波增强，"
        "这是大脑在安静闭眼时的常见反应。");
}

std::string phaseSection(const json::Json& phases) {
    // Titles go by the phase's position, not by its stored name, so the result must list the
    // phases in this order.
    static const char* titles[] = {"放松阶段（α 波，Alpha）", "注意力阶段（感觉运动节律，SMR）",
                                   "专注力阶段（低 β 波，Low Beta）"};
    std::string grids = "<div class=\"grid3\">";
    std::size_t i = 0;
    for (const auto& p : phases) {
        std::vector<int> steps;
        // Entries that are not integers are dropped. The range is checked later, in
        // successGridSvg.
        for (const auto& v : memberOr(p, "steps"))
            if (v.is_number_integer()) steps.push_back(v.get<int>());
        // The test on i keeps the index inside the three titles; a further phase would show its
        // stored name. The success count printed below the grid is the result's own "count", not
        // the number of steps drawn.
        grids += "<div><h3>" + escapeHtml(i < 3 ? titles[i] : textAt(p, "name")) + "</h3>" +
                 successGridSvg(steps) + "<p>成功 " + std::to_string(static_cast<int>(numberAt(p, "count"))) +
                 " / 60，得分 " + fixed(numberAt(p, "score_sum"), 1) + "</p></div>";
        ++i;
    }
    grids += "</div>";
    return section(
        "训练阶段成功格", grids,
        "每个训练阶段 60 秒，每秒一格。这一秒目标频段在总功率中的占比高于受测者自己最近 30 秒的水平时，"
        "这一格填色。目标随受测者自身调整，平稳时约七成的格子会填色，所以格数反映的是受测者相对于自己的变化，"
        "不用来和别人比较。");
}

std::string brainMapSection(const json::Json& channels) {
    // Both channels are indexed below, so fewer than two would read past the end. The empty object
    // that stands in for missing channels has size 0 and also ends here, leaving the section out
    // of the page.
    if (channels.size() < 2) return {};
    // Left and right follow the order in the array: the first channel is drawn as left and the
    // second as right, without looking at their "channel" names.
    const json::Json& mapA = memberOr(channels[0], "brain_map");
    const json::Json& mapB = memberOr(channels[1], "brain_map");
    std::string table = "<table class=\"map\"><tr><th>频段</th><th>绝对值 (µV)</th><th>相对值 (%)</th></tr>";
    for (std::size_t b = 0; b < kBandCount; ++b) {
        const Band& band = kBands[b];
        std::string key(band.key);
        double absA = numberAt(memberOr(mapA, "absolute"), key),
               absB = numberAt(memberOr(mapB, "absolute"), key);
        double relA = numberAt(memberOr(mapA, "relative"), key),
               relB = numberAt(memberOr(mapB, "relative"), key);
        // Each value is turned into a colour step, then a colour, then CSS text. The step comes
        // from the full value while the printed number is rounded to two decimals, so two heads
        // with the same text can differ in colour near a step's edge.
        table += "<tr><td>" + std::string(bandName(b).chinese) + "<br><span class=\"muted\">" +
                 std::string(bandName(b).english) + " " + hertz(band) + "</span></td><td>" +
                 headSvg(cssColor(scaleColor(absoluteRow(absA))), fixed(absA, 2), "左") +
                 headSvg(cssColor(scaleColor(absoluteRow(absB))), fixed(absB, 2), "右") + "</td><td>" +
                 headSvg(cssColor(scaleColor(relativeRow(relA))), fixed(relA, 2), "左") +
                 headSvg(cssColor(scaleColor(relativeRow(relB))), fixed(relB, 2), "右") + "</td></tr>";
    }
    table += "</table>";
    return section(
        "脑图（左：通道 A，右：通道 B）", table,
        "脑图把背景阶段可用秒的各频段结果画在头部示意图上：绝对值是该频段信号的均方根幅度（µV），"
        "相对值是该频段占 1-45 Hz 总功率的百分比。颜色是 20 级色阶，绝对值每级 0.5 µV，相对值每级 2.5%。");
}

std::string aboutSection() {
    // The content is empty because this section consists of its explanation paragraph alone.
    return section(
        "关于本报告", "",
        "本报告只描述这一次检测测得的数值。分析没有按年龄或人群建立的参考范围，报告中的数值不能用来判断正常"
        "与否，也不是医学诊断。同一受测者在不同日子的结果会有差异；如有疑问，请咨询专业人员。");
}

// A4 pages; sections never split; the centre and the report number on every page, in the page's
// margin; colours printed as they are.
std::string printStyle(const std::string& centre, const std::string& number) {
    // The centre and number go through cssString and not escapeHtml, since HTML entities are not
    // decoded inside a style element. The selectors .grid2, .grid3, .bandcharts, svg.head and
    // table.map must match the class names written by the section builders and headSvg. Everything
    // sits inside @media print, so the screen layout is untouched.
    return "<style>@media print{@page{size:A4;margin:16mm 12mm 14mm 12mm;@top-left{content:" +
           cssString(centre) +
           ";font-size:9pt;color:#333}@top-right{content:" + cssString("报告编号 " + number) +
           ";font-size:9pt;color:#333}@bottom-right{content:counter(page) \" / \" "
           "counter(pages);font-size:9pt;"
           "color:#333}}"
           "body{background:#fff;-webkit-print-color-adjust:exact;print-color-adjust:exact;font-size:10pt}"
           "header{background:#fff;color:#1d3557;border-bottom:2px solid #1d3557;padding:0 0 6px}"
           "main{max-width:none;padding:0}"
           "section{box-shadow:none;border:1px solid "
           "#ccd;break-inside:avoid;page-break-inside:avoid;margin:8px 0}"
           "h2{break-after:avoid}.grid2{grid-template-columns:1fr 1fr}.grid3{grid-template-columns:1fr 1fr "
           "1fr}"
           ".bandcharts{grid-template-columns:1fr}.bandcharts svg{max-width:150mm;margin:0 auto}"
           "svg.head{width:30px;margin:0 2px}table.map td{padding:0 4px;font-size:9pt}table.map "
           "br{display:none}}"
           "</style>";
}

}  // namespace

std::string reportNumber(const std::string& id, const std::string& recordDate) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // The fixed prefix makes this hash differ from a plain SHA-256 of the id. Changing it would
    // give every existing report a new number.
    const std::string input = "report-number:" + id;
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    char hex[8];
    // Three digest bytes give six hex digits, about 16.7 million values. Two analyses of the same
    // day could share a number, so it is a label and not a unique key.
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", digest[0], digest[1], digest[2]);
    const auto day = recordDay(recordDate);
    // The zeros remain when the record date is not valid. A record date of "202403051430" gives
    // "20240305", then "-" and the hex digits.
    char date[16] = "00000000";
    if (day) std::snprintf(date, sizeof date, "%04d%02d%02d", day->year, day->month, day->day);
    return std::string(date) + "-" + hex;
}

std::string reportPage(const AnalysisRow& row, const json::Json& result, int offsetMinutes) {
    const json::Json& channels = memberOr(result, "channels");
    const std::string centre = textAt(result, "center_name");
    // Computed once and passed on, so the print margin, the header and the subject table show the
    // same number.
    const std::string number = reportNumber(row.id, textAt(memberOr(result, "subject"), "record_date"));
    std::string body = printStyle(centre, number);
    body += "<header><h1>脑功能检测报告</h1><p class=\"centre\">" + escapeHtml(centre) + " · 报告编号 " +
            escapeHtml(number) + "</p></header>";
    // The warning comes before the first section so that it is read before the figures it
    // concerns; when empty it adds nothing.
    body += "<main>" + qualityWarning(channels);
    body += subjectSection(row, result, number, offsetMinutes);
    body += qualitySection(channels);
    body += spectrogramSection(channels);
    body += bandSection(channels);
    body += phaseSection(memberOr(result, "phases"));
    body += brainMapSection(channels);
    body += aboutSection();
    body += "</main>";
    return htmlPage("脑功能检测报告", body);
}

}  // namespace kzc::server
