#include "server/api/api_handlers.h"

#include <filesystem>
#include <optional>

#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/crypto/base64.h"
#include "platform/json/json.h"
#include "records/record_format.h"
#include "server/analysis/analysis.h"
#include "server/analysis/analysis_json.h"
#include "server/api/secrets.h"
#include "server/api/sign_in.h"
#include "server/http/form_fields.h"
#include "server/http/multipart.h"
#include "server/store/record_packing.h"

namespace kzc::server {
namespace {

HttpResponse jsonOk(const json::Json& body) {
    HttpResponse r;
    r.body = json::toCompact(body);
    return r;
}

std::string mediaType(const HttpRequest& request) {
    std::string type(trimmed(std::string_view(request.header("content-type"))
                                 .substr(0, request.header("content-type").find(';'))));
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// The fields of a form body, URL-encoded or multipart (text parts only).
std::optional<std::map<std::string, std::string>> formFields(const HttpRequest& request) {
    if (mediaType(request) == "multipart/form-data") {
        auto boundary = multipartBoundary(request.header("content-type"));
        if (!boundary) return std::nullopt;
        auto parts = parseMultipart(request.body, boundary.value());
        if (!parts) return std::nullopt;
        std::map<std::string, std::string> fields;
        for (auto& [name, part] : parts.value())
            if (!part.isFile) fields[name] = std::string(part.content);
        return fields;
    }
    return parseUrlEncoded(request.body);
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : std::string(trimmed(it->second));
}

constexpr std::array<const char*, 7> kTextParts{
    "mode", "info_name", "info_birth", "info_health", "info_health_other", "lang", "version"};

// Deciphers, checks and analyses an upload's record into the analysis row it will be stored
// as; a refusal if the record is not one. The record's Base64 is decoded here once: with
// `keepBytes` the cipher bytes stay in `cipher` for the store.
std::optional<HttpResponse> analyse(const std::map<std::string, FormPart>& parts, std::string_view upload,
                                    const Account& account, std::int64_t now, ServiceMetrics* metrics,
                                    bool keepBytes, AnalysisRow& row, std::string& cipher) {
    PhaseTimer checking(metrics, UploadPhase::DecipherAndCheck);
    auto decoded = crypto::base64Decode(upload);
    if (!decoded) return jsonError(400, "记录文件无法解密：" + decoded.error());
    // Deciphered in place: a copy only when the bytes are kept.
    auto plain = crypto::AESCrypto::decryptBytes(keepBytes ? std::string(decoded.value())
                                                           : std::move(decoded.value()));
    if (!plain) return jsonError(400, "记录文件无法解密：" + plain.error());
    if (keepBytes) cipher = std::move(decoded.value());
    // The layout check reads the record as it goes: one pass over the text.
    records::ParsedRecord record;
    auto faults = records::verifyRecordLayout(plain.value(), &record);
    if (!faults.empty()) {
        const auto& f = faults.front();
        return jsonError(
            400, "记录格式错误：" + (f.line >= 0 ? "line " + std::to_string(f.line) + ": " : "") + f.message);
    }

    checking.done();
    PhaseTimer analysing(metrics, UploadPhase::Analysis);
    const Analysis analysis = analyzeRecord(record);
    row.id = newAnalysisId();
    row.created = now;
    row.subjectName = parts.at("info_name").content;
    row.birth = parts.at("info_birth").content;
    row.health = parts.at("info_health").content;
    row.healthOther = parts.at("info_health_other").content;
    row.lang = parts.at("lang").content;
    row.version = parts.at("version").content;
    row.recordFile = row.id + ".kzi";
    SubjectInfo subject{row.subjectName, row.birth,          row.health,         row.healthOther,   row.lang,
                        row.version,     record.fields.date, account.centerName, account.memberName};
    row.resultJson = json::toCompact(analysisJson(row.id, now, subject, analysis));
    return std::nullopt;
}

// The reply to an upload: the analysis's result with the account's counts and the token for
// its next upload.
HttpResponse analysisReply(const ServiceContext& context, const AnalysisRow& row, const Account& account,
                           const std::string& nextToken) {
    json::Json reply;
    reply["code"] = 200;
    reply["msg"] = "分析完成";
    reply["cont_count"] = account.used;
    reply["less_count"] = account.remaining();
    reply["api_token"] = nextToken;
    reply["kzf_file"] = crypto::AESCrypto::AESEncrypt128(row.resultJson);
    reply["viewer_url"] = context.publicBase + "viewer/" + row.id;
    return jsonOk(reply);
}

// A refusal's message for a log line.
std::string logLine(const std::string& body) {
    auto j = json::parse(body);
    return j && j->is_object() ? j->value("msg", std::string()) : std::string();
}

}  // namespace

HttpResponse handleLogin(const ServiceContext& context, const HttpRequest& request) {
    auto fields = formFields(request);
    if (!fields) return jsonError(400, "请求格式错误");
    if (field(*fields, "mode") != "login") return jsonError(400, "不支持的请求类型");
    const std::string email = field(*fields, "member_email");
    const std::string password = field(*fields, "member_pass");
    if (email.empty() || password.empty()) return jsonError(400, "请输入账号和密码");

    SignInOutcome signIn = checkSignIn(context, request, email, password, "API login");
    if (signIn.waitReply) return *signIn.waitReply;
    if (!signIn.account) return jsonError(401, kLoginRefused);
    const Account* account = &*signIn.account;
    const std::string token = newToken();
    if (!context.db->storeToken(account->id, tokenDigest(token), unixNow() + context.tokenTtlSeconds)) {
        kzc::Debug::log("login of account " + std::to_string(account->id) + " from " + request.clientAddress +
                        ": token not stored, the store does not answer");
        if (context.metrics) context.metrics->storeError("write");
        return storeUnavailable();
    }
    kzc::Debug::log("login of account " + std::to_string(account->id) + " from " + request.clientAddress);
    json::Json reply;
    reply["code"] = 200;
    reply["msg"] = "登录成功";
    reply["api_token"] = token;
    reply["center_type"] = account->centerType;
    reply["center_code"] = account->centerCode;
    reply["center_name"] = account->centerName;
    reply["member_name"] = account->memberName;
    reply["cont_count"] = account->used;
    reply["less_count"] = account->remaining();
    return jsonOk(reply);
}

HttpResponse handleAnalysis(const ServiceContext& context, const HttpRequest& request) {
    const std::string token(trimmed(request.header("api_token")));
    if (token.empty()) return jsonError(401, "登录已失效，请重新登录");
    const std::string oldDigest = tokenDigest(token);
    const std::int64_t now = unixNow();
    auto account = context.db->accountByToken(oldDigest, now);
    if (account.failed()) return storeUnavailable();
    if (!account) return jsonError(401, "登录已失效，请重新登录");
    // A few uploads are read, deciphered and analysed at once; the others wait here with their
    // body untouched, in memory within the bodies' budget or else in its spool file, so memory
    // stays bounded however many arrive together.
    std::optional<AnalysisSlot> slot(std::in_place, *context.analysisSlots, context.metrics);

    auto boundary = multipartBoundary(request.header("content-type"));
    if (!boundary) return jsonError(400, "请求格式错误：" + boundary.error());
    auto parsed = parseMultipart(request.body, boundary.value());
    if (!parsed) return jsonError(400, "请求格式错误：" + parsed.error());
    const auto& parts = parsed.value();
    for (const char* name : kTextParts) {
        auto it = parts.find(name);
        if (it == parts.end() || it->second.isFile) return jsonError(400, std::string("缺少字段 ") + name);
    }
    if (parts.at("mode").content != std::string_view("analysis")) return jsonError(400, "不支持的请求类型");
    auto file = parts.find("kzi_file");
    if (file == parts.end() || !file->second.isFile) return jsonError(400, "缺少记录文件 kzi_file");

    // The same record again (its reply may never have arrived): its stored result, before the
    // token is spent or a use counted.
    const std::string digest = recordDigest(file->second.content);
    auto earlier = context.db->analysisOfRecord(account->id, digest);
    if (earlier.failed()) return storeUnavailable();
    if (earlier) {
        // Read after the analysis: an upload that spent this token and stored the record in one
        // transaction is seen as both, and the token is then refused as any spent one.
        auto still = context.db->accountByToken(oldDigest, now);
        if (still.failed()) return storeUnavailable();
        if (!still) return jsonError(401, "登录已失效，请重新登录");
        account = std::move(still);
        kzc::Debug::log("analysis " + earlier->id + " for account " + std::to_string(account->id) + " from " +
                        request.clientAddress + ": the same record again, its result sent without a charge");
        return analysisReply(context, *earlier, *account, token);
    }
    if (account->remaining() <= 0) return jsonError(403, "分析次数已用完");

    AnalysisRow row;
    std::string cipher;
    const bool keepBytes = context.db->keepsRecordBytes();
    if (auto refusal =
            analyse(parts, file->second.content, *account, now, context.metrics, keepBytes, row, cipher)) {
        kzc::Debug::log("record from " + request.clientAddress + " for account " +
                        std::to_string(account->id) + " refused: " + logLine(refusal->body));
        return *refusal;
    }
    row.recordDigest = digest;
    // The commit holds no slot: it waits on the store, not on the processor, and keeps nothing
    // but the row and the spooled body, whose pages stay out of the resident set while it waits.
    slot.reset();
    request.bodyRead();

    // The record is kept only together with its analysis row, and the reply goes out only
    // after both are durable.
    const std::string newToken_ = newToken();
    Account after;
    PhaseTimer committing(context.metrics, UploadPhase::Commit);
    UploadedRecord uploaded{file->second.content, std::nullopt};
    if (keepBytes) uploaded.bytes = packedRecord(uploaded.file, cipher);
    CommitRefusal refusal = context.db->commitAnalysis(
        oldDigest, tokenDigest(newToken_), now + context.tokenTtlSeconds, now, row, uploaded, after);
    committing.done();
    switch (refusal) {
        case CommitRefusal::None:
            break;
        case CommitRefusal::TokenGone:
            return jsonError(401, "登录已失效，请重新登录");
        case CommitRefusal::QuotaUsed:
            return jsonError(403, "分析次数已用完");
        case CommitRefusal::Duplicate: {
            // Sent twice at once: the other one committed first.
            auto first = context.db->analysisOfRecord(account->id, digest);
            auto counts = context.db->accountByToken(oldDigest, now);
            if (first.failed() || counts.failed() || !first) return storeUnavailable();
            if (!counts) return jsonError(401, "登录已失效，请重新登录");
            return analysisReply(context, *first, *counts, token);
        }
        case CommitRefusal::StoreFailed:
            kzc::Debug::log("analysis for account " + std::to_string(account->id) + " from " +
                            request.clientAddress + " not stored: the store does not answer");
            if (context.metrics) context.metrics->storeError("commit");
            return storeUnavailable();
        case CommitRefusal::Unknown:
            kzc::Debug::log("analysis " + row.id + " for account " + std::to_string(account->id) + " from " +
                            request.clientAddress + ": outcome unknown, the store does not answer");
            if (context.metrics) context.metrics->storeError("commit");
            return storeUnavailable();
    }
    if (context.metrics) context.metrics->recordStored(file->second.content.size());
    kzc::Debug::log("analysis " + row.id + " for account " + std::to_string(after.id) + " from " +
                    request.clientAddress);
    return analysisReply(context, row, after, newToken_);
}

}  // namespace kzc::server
