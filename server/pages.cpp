/*
 * Builds whole HTML pages as strings: a home page, a sign-in form, a centre's analysis list and a
 * result page. The first three start a body with header(), append their sections and pass it to
 * htmlPage, which adds the frame; the last is left to reportPage. Nothing is kept between calls.
 * Addresses are made by appending "list" or "viewer/" to basePath, so basePath has to end in a
 * slash.
 */
#include "server/pages.h"

#include "server/html.h"
#include "server/report_page.h"
#include "server/report_text.h"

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

// An empty error leaves the message paragraph out, so one function serves both the first visit and
// a refused attempt.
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

// Rows are shown in the order given; no sorting happens here.
std::string analysisListPage(const std::string& basePath, const Account& account,
                             const std::vector<AnalysisRow>& rows) {
    std::string body = header("记录查询");
    body += "<main><section><h2>" + escapeHtml(account.centerName) + "</h2><p>" +
            escapeHtml(account.memberName) + " · 已用 " + std::to_string(account.used) + " 次，剩余 " +
            std::to_string(account.remaining()) + " 次</p><form method=\"post\" action=\"" +
            escapeHtml(basePath) +
            "list\"><input type=\"hidden\" name=\"mode\" value=\"logout\"><button "
            "type=\"submit\">退出登录</button>"
            "</form></section><section><h2>分析记录</h2>";
    if (rows.empty()) {
        body += "<p class=\"muted\">暂无分析记录。</p>";
    } else {
        body += "<table><tr><th>分析时间</th><th>受测者</th><th>出生日期</th><th>结果</th></tr>";
        // The offset is asked for at the row's own time, not once for the table, since a zone's
        // offset can change between two rows.
        for (const auto& r : rows)
            body += "<tr><td>" +
                    escapeHtml(formatInZone(r.created, offsetMinutesOf(account.timeZone, r.created))) +
                    "</td><td>" + escapeHtml(r.subjectName) + "</td><td>" + escapeHtml(r.birth) +
                    "</td><td><a href=\"" + escapeHtml(basePath) + "viewer/" + escapeHtml(r.id) +
                    "\">查看</a></td></tr>";
        body += "</table>";
    }
    body += "</section></main>";
    return htmlPage("记录查询", body);
}

// The offset at the time of the analysis is the one passed on for the whole report.
std::string viewerPage(const AnalysisRow& row, const json::Json& result, const std::string& timeZone) {
    return reportPage(row, result, offsetMinutesOf(timeZone, row.created));
}

}  // namespace kzc::server
