/*
 * Sorts the body of a login reply into one of three outcomes. A body that is not JSON is unusable,
 * any code other than "200" is a refusal, and a "200" is a success only after all required members
 * have been read. The two read helpers write straight into the values and, on failure, name the
 * member but not its content, so that the problem text can go to the log.
 */
#include "service/login_reply.h"

#include "platform/json/json.h"
#include "service/reply_text.h"
#include "shell/basic_scene_manager.h"

namespace kzc::service {

namespace {

LoginReply unusable(std::string problem) {
    LoginReply r;
    r.kind = LoginReply::Kind::Unusable;
    r.problem = std::move(problem);
    return r;
}

// On failure out keeps its old content and problem is set; on success problem is left alone.
bool readText(const json::Json& reply, const char* key, std::string& out, std::string& problem) {
    auto it = reply.find(key);
    auto text = it == reply.end() ? std::nullopt : json::textOf(*it);
    if (!text) {
        problem = std::string("member \"") + key + "\" is missing or not a text";
        return false;
    }
    out = *text;
    return true;
}

// countOf decides what passes: 3, 3.0 and " 3 " all give 3, while 3.5 is reported as a problem.
bool readCount(const json::Json& reply, const char* key, std::int32_t& out, std::string& problem) {
    auto it = reply.find(key);
    auto count = it == reply.end() ? std::nullopt : countOf(*it);
    if (!count) {
        problem = std::string("member \"") + key + "\" is missing or not a decimal integer";
        return false;
    }
    out = *count;
    return true;
}

}  // namespace

LoginReply readLoginReply(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return unusable("reply is not JSON");
    const json::Json& reply = *parsed;

    std::optional<std::string> code;
    if (reply.is_object() && reply.contains("code")) code = json::textOf(reply["code"]);

    // An empty optional also differs from "200", so a reply without a code, or one that is no
    // object, lands here as a refusal.
    if (code != "200") {
        LoginReply r;
        r.kind = LoginReply::Kind::Refused;
        if (shell::BasicSceneManager::JsonDataContainsKey(&reply, "msg")) {
            const auto& m = reply["msg"];
            // A msg that is not a string is still shown: as text where textOf can give one,
            // otherwise as compact JSON.
            r.msg = m.is_string() ? m.get<std::string>() : json::textOf(m).value_or(json::toCompact(m));
        }
        return r;
    }

    LoginReply r;
    r.kind = LoginReply::Kind::Success;
    std::string problem;
    auto& v = r.values;
    // The && chain stops at the first bad member, so problem names that one.
    bool complete = readText(reply, "api_token", v.api_token, problem) &&
                    readText(reply, "center_type", v.center_type, problem) &&
                    readText(reply, "center_code", v.center_code, problem) &&
                    readText(reply, "center_name", v.center_name, problem) &&
                    readText(reply, "member_name", v.member_name, problem) &&
                    readCount(reply, "cont_count", v.cont_count, problem) &&
                    readCount(reply, "less_count", v.less_count, problem);
    // Only the presence of "msg" is required; its content is not used on success.
    if (complete && !reply.contains("msg")) {
        complete = false;
        problem = "member \"msg\" is missing";
    }
    // Builds a new reply, so values read before the failure are not handed on.
    if (!complete) return unusable("code 200 reply: " + problem);
    return r;
}

}  // namespace kzc::service
