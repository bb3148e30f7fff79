/*
 * Renders the pages that the handlers send, each as a body string wrapped by htmlPage. The list
 * joins every analysis row to its link through a map keyed by analysis id, and decides from the
 * link's age what the row offers. Its forms, like the sign-in form, post to basePath + "list" with
 * a hidden "mode" that handleList dispatches on, so mode values and field names must change in
 * both places together. The functions read no clock and no store: time, lifetime and data come in
 * as arguments.
 */
#include "server/pages/pages.h"

#include "server/pages/html.h"
#include "server/pages/report_page.h"
#include "server/pages/report_text.h"

namespace kzc::server {
namespace {

std::string header(const std::string& title) {
    return "<header><h1>" + escapeHtml(title) + "</h1></header>";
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

// handleList reads the inputs by their names, "member_email" and "member_pass"; the ids only tie
// the labels to them.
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
        // mode and label are inserted without escaping, so they must be literals from the code, as
        // they are below; basePath and id are escaped.
        return "<form method=\"post\" action=\"" + escapeHtml(basePath) +
               "list\" style=\"display:inline\"><input type=\"hidden\" name=\"mode\" value=\"" + mode +
               "\"><input type=\"hidden\" name=\"id\" value=\"" + escapeHtml(id) +
               "\"><button type=\"submit\">" + label + "</button></form>";
    };
    if (rows.empty()) {
        body += "<p class=\"muted\">暂无分析记录。</p>";
    } else {
        body += "<table><tr><th>分析时间</th><th>受测者</th><th>出生日期</th><th>结果</th><th>链接</th></tr>";
        // The service's own times in the centre's time zone.
        auto inZone = [&](std::int64_t t) { return formatInZone(t, offsetMinutesOf(account.timeZone, t)); };
        for (const auto& r : rows) {
            body += "<tr><td>" + escapeHtml(inZone(r.created)) + "</td><td>" + escapeHtml(r.subjectName) +
                    "</td><td>" + escapeHtml(r.birth) + "</td><td>";
            auto link = links.find(r.id);
            // The comparison must stay the exact opposite of the expiry test in viewerResponse, or
            // a link shown as open would answer 410. With a lifetime of 600 and a link made at
            // 1000, both turn at 1600. A row with no entry in the map is treated like an expired
            // one.
            const bool open = link != links.end() && link->second.created + viewerTtlSeconds > now;
            // The address carries the link's id, not r.id, because the viewer looks up links. The
            // time shown is the first second at which the link no longer opens.
            if (open)
                body += "<a href=\"" + escapeHtml(basePath) + "viewer/" + escapeHtml(link->second.id) +
                        "\">查看</a> <span class=\"muted\">有效至 " +
                        escapeHtml(inZone(link->second.created + viewerTtlSeconds)) + "</span>";
            else
                body += "<span class=\"muted\">链接已失效</span>";
            // Revoking is offered only while there is an open link, but a new link can be made in
            // either state, so a result can be reached again after expiry.
            body += "</td><td>" + (open ? action("revoke", r.id, "撤销链接") + " " : std::string()) +
                    action("relink", r.id, "生成新链接") + "</td></tr>";
        }
        body += "</table>";
    }
    body += "</section></main>";
    return htmlPage("记录查询", body);
}

// Takes nothing but the base path, so the page cannot name the subject or the analysis to someone
// holding a dead link.
std::string linkGonePage(const std::string& basePath) {
    std::string body = header("链接已失效");
    body +=
        "<main><section><h2>此结果链接已失效</h2><p>链接已过期或已被撤销，结果无法再通过它查看。</p>"
        "<p>如需再次查看结果，请检测中心工作人员登录本服务的<a href=\"" +
        escapeHtml(basePath) +
        "list\">记录查询页面</a>，在分析记录中为该结果生成新链接。</p></section></main>";
    return htmlPage("链接已失效", body);
}

// One offset, taken at the analysis's creation time, is handed to the whole report.
std::string viewerPage(const AnalysisRow& row, const json::Json& result, const std::string& timeZone) {
    return reportPage(row, result, offsetMinutesOf(timeZone, row.created));
}

}  // namespace kzc::server
