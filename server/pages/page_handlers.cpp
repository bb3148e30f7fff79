/*
 * Answers requests for the home page, the record list and the result pages by reading the store
 * through context.db and rendering with the functions of pages.h. handleList does the most: a POST
 * is dispatched on its "mode" field, while other methods show the list or the sign-in form.
 * Successful form posts end in a 303 to the list, so a reload does not send the form again. The
 * browser holds the session token and the store is only handed its digest. A store failure is kept
 * apart from "not found" throughout.
 */
#include "server/pages/page_handlers.h"

#include "platform/base/debug_log.h"
#include "platform/json/json.h"
#include "server/api/api_handlers.h"
#include "server/api/secrets.h"
#include "server/api/sign_in.h"
#include "server/http/form_fields.h"
#include "server/pages/pages.h"

namespace kzc::server {
namespace {

// An empty value with maxAge 0 makes the browser delete the cookie, which works only if Path is
// the same as when it was set. SameSite=Strict keeps the cookie off requests that start on other
// sites, form posts included. Secure depends on the context because browsers generally refuse such
// cookies over plain HTTP.
std::string sessionCookie(const ServiceContext& context, const std::string& value, std::int64_t maxAge) {
    std::string c = std::string(kSessionCookie) + "=" + value + "; Path=" + context.basePath +
                    "; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict";
    if (context.secureCookies) c += "; Secure";
    return c;
}

// 303 tells the browser to follow with a GET, and the cookie is stored before that request is
// made.
HttpResponse seeList(const ServiceContext& context, const std::string& cookie) {
    HttpResponse r;
    r.status = 303;
    r.contentType = "text/plain; charset=utf-8";
    r.headers.emplace_back("Location", context.basePath + "list");
    r.headers.emplace_back("Set-Cookie", cookie);
    return r;
}

// The id names a link, not an analysis; link->analysisId leads to the row. A malformed id is
// turned away before the store is asked. Unknown ids get 404, while a link that did exist but has
// run out or was revoked gets 410 with a page explaining what to do.
HttpResponse viewerResponse(const ServiceContext& context, const std::string& id) {
    if (!isAnalysisId(id)) return jsonError(404, "结果不存在");
    auto link = context.db->viewerLink(id);
    if (link.failed()) return storeUnavailable();
    if (!link) return jsonError(404, "结果不存在");
    // The end moment itself counts as expired: created 1000 with a lifetime of 600 opens at 1599
    // and is gone at 1600.
    if (link->revoked || link->created + context.viewerTtlSeconds <= unixNow())
        return htmlResponse(410, linkGonePage(context.basePath));
    auto row = context.db->analysis(link->analysisId);
    if (row.failed()) return storeUnavailable();
    if (!row) return jsonError(404, "结果不存在");
    auto result = json::parse(row->resultJson);
    if (!result) return jsonError(500, "结果无法读取");
    // Times shown in another zone than the centre's would be wrong, not approximate.
    auto zone = context.db->accountTimeZone(row->accountId);
    if (zone.failed()) return storeUnavailable();
    // Only a failed zone lookup stops the page; an account without a zone is rendered with an
    // empty one.
    return htmlResponse(200, viewerPage(*row, *result, zone ? *zone : std::string()));
}

// Revokes every address of an analysis of the signed-in member's centre, or makes it a fresh
// one with a fresh lifetime; then back to the list.
HttpResponse changeLinks(const ServiceContext& context, const std::string& session, std::int64_t now,
                         const std::string& mode, const std::string& analysisId) {
    Lookup<Account> account;
    // Without a cookie the lookup stays default-built, which has to read as empty but not failed,
    // so the request ends in 401. The malformed id below relies on the same rule to end in 404.
    if (!session.empty()) account = context.db->accountBySession(tokenDigest(session), now);
    if (account.failed()) return storeUnavailable();
    if (!account) return htmlResponse(401, signInPage(context.basePath, "请先登录"));
    auto row = isAnalysisId(analysisId) ? context.db->analysis(analysisId) : Lookup<AnalysisRow>();
    if (row.failed()) return storeUnavailable();
    // An analysis of another centre gets the same answer as one that does not exist, so the reply
    // does not reveal which ids are in use.
    if (!row || row->centerCode != account->centerCode) return jsonError(404, "结果不存在");
    Status done = Ok{};
    // Any mode other than "revoke" adds a link, so callers must filter modes first; handleList
    // lets only "revoke" and "relink" through.
    if (mode == "revoke") {
        done = context.db->revokeViewerLinks(analysisId);
    } else {
        ViewerLink fresh;
        // The link gets an id of its own in the analysis id format, because viewerResponse tests
        // link ids with isAnalysisId.
        fresh.id = newAnalysisId();
        fresh.analysisId = analysisId;
        fresh.created = now;
        done = context.db->addViewerLink(fresh);
    }
    if (!done) return storeUnavailable();
    kzc::Debug::log("viewer addresses of analysis " + analysisId + " " +
                    (mode == "revoke" ? "revoked" : "renewed") + " by account " +
                    std::to_string(account->id));
    HttpResponse r;
    r.status = 303;
    r.contentType = "text/plain; charset=utf-8";
    r.headers.emplace_back("Location", context.basePath + "list");
    return r;
}

}  // namespace

HttpResponse htmlResponse(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(body);
    // With default-src 'none', scripts, external stylesheets and remote images are blocked. A page
    // that needs one of these requires a change here too.
    r.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
        "frame-ancestors 'none'; base-uri 'none'");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
}

HttpResponse handleHome(const ServiceContext& context) {
    return htmlResponse(200, homePage(context.basePath));
}

HttpResponse handleList(const ServiceContext& context, const HttpRequest& request) {
    const std::string session = cookieValue(request.header("cookie"), kSessionCookie);
    // Read once, so that the session check, the link expiry and the new session's end all use the
    // same moment.
    const std::int64_t now = unixNow();
    if (request.method == "POST") {
        auto fields = parseUrlEncoded(request.body);
        if (!fields) return jsonError(400, "请求格式错误");
        // A field that is absent and one that holds only blanks both read as an empty string.
        auto value = [&](const char* name) {
            auto it = fields->find(name);
            return it == fields->end() ? std::string() : std::string(trimmed(it->second));
        };
        if (value("mode") == "logout") {
            // A session that was not dropped still signs in: the member is told, not shown the
            // sign-in page as if signed out.
            if (!session.empty())
                if (auto dropped = context.db->dropSession(tokenDigest(session)); !dropped) {
                    kzc::Debug::log("page sign-out from " + request.clientAddress +
                                    " not done: " + dropped.error());
                    return storeUnavailable();
                }
            // Reached without a cookie too: there is nothing to drop then, and the browser is
            // still told to delete it.
            return seeList(context, sessionCookie(context, "", 0));
        }
        if (value("mode") == "revoke" || value("mode") == "relink")
            return changeLinks(context, session, now, value("mode"), value("id"));
        if (value("mode") != "login") return jsonError(400, "不支持的请求类型");
        SignInOutcome signIn =
            checkSignIn(context, request, value("member_email"), value("member_pass"), "list page");
        // A wait reply is already complete and goes out before the account is looked at.
        if (signIn.waitReply) return *signIn.waitReply;
        if (!signIn.account)
            return htmlResponse(401, signInPage(context.basePath, std::string(kLoginRefused)));
        const Account* account = &*signIn.account;
        const std::string fresh = newToken();
        // The session is stored before the cookie is sent, so a browser is not handed a token that
        // the store failed to take. Both get the same lifetime: an end time in the store, a
        // Max-Age in the cookie.
        if (!context.db->storeSession(account->id, tokenDigest(fresh), now + context.sessionTtlSeconds))
            return storeUnavailable();
        kzc::Debug::log("page sign-in of account " + std::to_string(account->id) + " from " +
                        request.clientAddress);
        return seeList(context, sessionCookie(context, fresh, context.sessionTtlSeconds));
    }
    Lookup<Account> account;
    if (!session.empty()) account = context.db->accountBySession(tokenDigest(session), now);
    if (account.failed()) return storeUnavailable();
    // Status 200, since opening the list without a session is the ordinary way to reach the form;
    // changeLinks answers 401 instead.
    if (!account) return htmlResponse(200, signInPage(context.basePath, ""));
    // An empty list for a store that did not answer would say the centre has no analyses.
    const auto rows = context.db->analysesOfCenter(account->centerCode, 500);
    if (!rows) return storeUnavailable();
    // The ids are collected so that one store call fetches the links for the whole table.
    std::vector<std::string> ids;
    ids.reserve(rows->size());
    for (const auto& r : *rows) ids.push_back(r.id);
    const auto links = context.db->newestViewerLinks(ids);
    if (!links) return storeUnavailable();
    return htmlResponse(
        200, analysisListPage(context.basePath, *account, *rows, *links, now, context.viewerTtlSeconds));
}

HttpResponse handleViewer(const ServiceContext& context, const std::string& id) {
    // The headers below are added to whatever comes back, errors and the 410 page included.
    HttpResponse r = viewerResponse(context, id);
    // A child's result: kept by no cache, indexed by no search engine, named in no Referer.
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Robots-Tag", "noindex");
    // htmlResponse has already set Referrer-Policy on HTML replies, so only the others, such as
    // jsonError's, get it here. The rfind at position 0 is a prefix test that lets the charset
    // suffix pass.
    if (r.contentType.rfind("text/html", 0) != 0) r.headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
}

}  // namespace kzc::server
