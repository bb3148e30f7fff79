#include "server/pages.h"

#include "server/analysis.h"
#include "server/analysis_json.h"
#include "server/color_scale.h"
#include "server/form_fields.h"
#include "server/html.h"
#include "server/quality_section.h"
#include "server/svg_charts.h"

namespace kzc::server {
namespace {

double numberAt(const json::Json& j, const std::string& key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string textAt(const json::Json& j, const std::string& key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json::Json& memberOr(const json::Json& j, const std::string& key) {
    static const json::Json empty = json::Json::object();
    auto it = j.find(key);
    return it != j.end() ? *it : empty;
}

// "Low Beta 15-18 Hz" -> "Low Beta"
std::string shortLabel(std::string_view label) {
    std::size_t digit = label.find_first_of("0123456789");
    return std::string(trimmed(label.substr(0, digit)));
}

std::string header(const std::string& title) {
    return "<header><h1>" + escapeHtml(title) + "</h1></header>";
}

// yyyyMMddHHmm as "yyyy-MM-dd HH:mm"; anything else as it stands.
std::string recordDate(const std::string& d) {
    if (d.size() != 12) return d;
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(8, 2) + ":" +
           d.substr(10, 2);
}

std::string spectrogramSection(const json::Json& channels) {
    std::string s = "<section><h2>背景阶段频谱图</h2><div class=\"grid2\">";
    for (const auto& ch : channels) {
        std::vector<std::vector<double>> rows;
        for (const auto& r : memberOr(ch, "spectrogram_db")) {
            std::vector<double> row;
            for (const auto& v : r) row.push_back(v.is_number() ? v.get<double>() : 0.0);
            rows.push_back(std::move(row));
        }
        s += "<div>" + spectrogramSvg(rows, "通道 " + textAt(ch, "channel") + " (0-30 Hz × 140 秒)") +
             "</div>";
    }
    return s + "</div></section>";
}

std::string bandSection(const json::Json& channels) {
    std::string s = "<section><h2>频段功率：睁眼与闭眼</h2><div class=\"grid2\">";
    for (const auto& ch : channels) {
        const json::Json& power = memberOr(ch, "band_power");
        std::vector<BarGroup> groups;
        for (std::size_t b = 0; b < 8; ++b) {
            std::string key(kBands[b].key);
            double open = 0.5 * (numberAt(memberOr(power, "eyes_open_1"), key) +
                                 numberAt(memberOr(power, "eyes_open_2"), key));
            groups.push_back(
                {shortLabel(kBands[b].label), open, numberAt(memberOr(power, "eyes_closed"), key)});
        }
        s += "<div><h3>通道 " + escapeHtml(textAt(ch, "channel")) + "</h3>" +
             bandBarsSvg(groups, "功率 µV²") + "<p>闭眼 Alpha 反应性：" +
             fixed(numberAt(ch, "alpha_reactivity"), 2) + "</p></div>";
    }
    return s + "</div></section>";
}

std::string phaseSection(const json::Json& phases) {
    static const char* titles[] = {"放松阶段 (Alpha)", "注意阶段 (SMR)", "专注阶段 (BetaLow)"};
    std::string s = "<section><h2>训练阶段成功格</h2><div class=\"grid2\">";
    std::size_t i = 0;
    for (const auto& p : phases) {
        std::vector<int> steps;
        for (const auto& v : memberOr(p, "steps"))
            if (v.is_number_integer()) steps.push_back(v.get<int>());
        s += "<div><h3>" + escapeHtml(i < 3 ? titles[i] : textAt(p, "name")) + "</h3>" +
             successGridSvg(steps) + "<p>成功 " + std::to_string(static_cast<int>(numberAt(p, "count"))) +
             " / 60，得分 " + fixed(numberAt(p, "score_sum"), 1) + "</p></div>";
        ++i;
    }
    return s + "</div></section>";
}

std::string brainMapSection(const json::Json& channels) {
    if (channels.size() < 2) return {};
    const json::Json& mapA = memberOr(channels[0], "brain_map");
    const json::Json& mapB = memberOr(channels[1], "brain_map");
    std::string s =
        "<section><h2>脑图（左：通道 A，右：通道 B）</h2><table><tr><th>频段</th><th>绝对值 (µV)</th>"
        "<th>相对值 (%)</th></tr>";
    for (const auto& band : kBands) {
        std::string key(band.key);
        double absA = numberAt(memberOr(mapA, "absolute"), key),
               absB = numberAt(memberOr(mapB, "absolute"), key);
        double relA = numberAt(memberOr(mapA, "relative"), key),
               relB = numberAt(memberOr(mapB, "relative"), key);
        s += "<tr><td>" + escapeHtml(band.label) + "</td><td>" +
             headSvg(cssColor(scaleColor(absoluteRow(absA))), fixed(absA, 2), "左") +
             headSvg(cssColor(scaleColor(absoluteRow(absB))), fixed(absB, 2), "右") + "</td><td>" +
             headSvg(cssColor(scaleColor(relativeRow(relA))), fixed(relA, 2), "左") +
             headSvg(cssColor(scaleColor(relativeRow(relB))), fixed(relB, 2), "右") + "</td></tr>";
    }
    s += "</table><p class=\"muted\">颜色：20 级色阶，绝对值每级 0.5 µV，相对值每级 2.5%。</p></section>";
    return s;
}

}  // namespace

std::string homePage(const std::string& basePath) {
    std::string body = header("脑功能检测分析服务");
    body +=
        "<main><section><h2>欢迎</h2><p>本服务接收检测应用上传的记录，完成分析并提供结果页面。</p>"
        "<p><a href=\"" +
        escapeHtml(basePath) + "list\">记录查询</a></p></section></main>";
    return htmlPage("脑功能检测分析服务", body);
}

std::string signInPage(const std::string& basePath, const std::string& error) {
    std::string body = header("记录查询");
    body += "<main><section><h2>登录</h2>";
    if (!error.empty()) body += "<p class=\"error\">" + escapeHtml(error) + "</p>";
    body += "<form method=\"post\" action=\"" + escapeHtml(basePath) +
            "list\">"
            "<input type=\"hidden\" name=\"mode\" value=\"login\">"
            "<label for=\"email\">电子邮箱</label><input id=\"email\" name=\"member_email\" type=\"email\" "
            "autocomplete=\"username\" required>"
            "<label for=\"pass\">密码</label><input id=\"pass\" name=\"member_pass\" type=\"password\" "
            "autocomplete=\"current-password\" required>"
            "<div><button type=\"submit\">登录</button></div></form></section></main>";
    return htmlPage("记录查询", body);
}

std::string analysisListPage(const std::string& basePath, const Account& account,
                             const std::vector<AnalysisRow>& rows,
                             const std::map<std::string, ViewerLink>& links, std::int64_t now,
                             std::int64_t viewerTtlSeconds) {
    std::string body = header("记录查询");
    body += "<main><section><h2>" + escapeHtml(account.centerName) + "</h2><p>" +
            escapeHtml(account.memberName) + " · 已用 " + std::to_string(account.used) + " 次，剩余 " +
            std::to_string(account.remaining()) + " 次</p><form method=\"post\" action=\"" +
            escapeHtml(basePath) +
            "list\"><input type=\"hidden\" name=\"mode\" value=\"logout\"><button "
            "type=\"submit\">退出登录</button>"
            "</form></section><section><h2>分析记录</h2>";
    // A small form per action on one analysis: its mode and the analysis id.
    auto action = [&](const char* mode, const std::string& id, const char* label) {
        return "<form method=\"post\" action=\"" + escapeHtml(basePath) +
               "list\" style=\"display:inline\"><input type=\"hidden\" name=\"mode\" value=\"" + mode +
               "\"><input type=\"hidden\" name=\"id\" value=\"" + escapeHtml(id) +
               "\"><button type=\"submit\">" + label + "</button></form>";
    };
    if (rows.empty()) {
        body += "<p class=\"muted\">暂无分析记录。</p>";
    } else {
        body += "<table><tr><th>分析时间</th><th>受测者</th><th>出生日期</th><th>结果</th><th>链接</th></tr>";
        for (const auto& r : rows) {
            body += "<tr><td>" + escapeHtml(formatUtc(r.created)) + " UTC</td><td>" +
                    escapeHtml(r.subjectName) + "</td><td>" + escapeHtml(r.birth) + "</td><td>";
            auto link = links.find(r.id);
            const bool open = link != links.end() && link->second.created + viewerTtlSeconds > now;
            if (open)
                body += "<a href=\"" + escapeHtml(basePath) + "viewer/" + escapeHtml(link->second.id) +
                        "\">查看</a> <span class=\"muted\">有效至 " +
                        escapeHtml(formatUtc(link->second.created + viewerTtlSeconds)) + " UTC</span>";
            else
                body += "<span class=\"muted\">链接已失效</span>";
            body += "</td><td>" + (open ? action("revoke", r.id, "撤销链接") + " " : std::string()) +
                    action("relink", r.id, "生成新链接") + "</td></tr>";
        }
        body += "</table>";
    }
    body += "</section></main>";
    return htmlPage("记录查询", body);
}

std::string linkGonePage(const std::string& basePath) {
    std::string body = header("链接已失效");
    body +=
        "<main><section><h2>此结果链接已失效</h2><p>链接已过期或已被撤销，结果无法再通过它查看。</p>"
        "<p>如需再次查看结果，请检测中心工作人员登录本服务的<a href=\"" +
        escapeHtml(basePath) +
        "list\">记录查询页面</a>，在分析记录中为该结果生成新链接。</p></section></main>";
    return htmlPage("链接已失效", body);
}

std::string viewerPage(const AnalysisRow& row, const json::Json& result) {
    const json::Json& subject = memberOr(result, "subject");
    const json::Json& channels = memberOr(result, "channels");
    std::string body = header("检测结果");
    body += "<main>" + qualityWarning(channels);
    body +=
        "<section><h2>受测者</h2><table>"
        "<tr><th>受测者</th><td>" +
        escapeHtml(textAt(subject, "info_name")) +
        "</td></tr>"
        "<tr><th>出生日期</th><td>" +
        escapeHtml(textAt(subject, "info_birth")) +
        "</td></tr>"
        "<tr><th>检测日期</th><td>" +
        escapeHtml(recordDate(textAt(subject, "record_date"))) +
        "</td></tr>"
        "<tr><th>分析时间</th><td>" +
        escapeHtml(formatUtc(row.created)) +
        " UTC</td></tr>"
        "<tr><th>检测中心</th><td>" +
        escapeHtml(textAt(result, "center_name")) +
        "</td></tr>"
        "</table></section>";
    body += qualitySection(channels);
    body += spectrogramSection(channels);
    body += bandSection(channels);
    body += phaseSection(memberOr(result, "phases"));
    body += brainMapSection(channels);
    body += "</main>";
    return htmlPage("检测结果", body);
}

}  // namespace kzc::server
