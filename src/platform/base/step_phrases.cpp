/*
 * Looks up a fixed table for the phrase of a code and can append it to the text in full-width
 * brackets.
 */
#include "platform/base/step_phrases.h"

#include <array>
#include <utility>

namespace kzc {

namespace {

// The size is written out, so adding an entry without raising it does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPhrases{{
    {"KZ2_ConfirmMember", "确认账号"},
    {"KZ2_TransferDataFile", "上传记录"},
    {"KZ2_DownloadResult", "等待分析结果"},
    {"KZ2_DownloadComplete", "完成"},
    {"KZ_NetworkError", "网络或服务出错"},
    {"KZ2_UploadFailError", "上传失败"},
    {"KZ2_RequestFinishedError", "请求出错"},
    {"KZ2_RequestAbortedError", "请求被中止"},
    {"KZ2_ProcessingTimeOutError", "分析超时"},
    {"KZ2_ConnectionTimeOutError", "连接超时"},
    {"No Response", "服务没有应答"},
}};

}  // namespace

// The returned view points at a literal and stays valid.
std::string_view stepPhrase(std::string_view code) {
    for (const auto& [known, phrase] : kPhrases) {
        if (known == code) return phrase;
    }
    return {};
}

// Only a whole match counts: "KZ2_DownloadComplete" becomes "KZ2_DownloadComplete（完成）", while a
// longer sentence containing the code is returned unchanged.
std::string withStepPhrase(std::string_view text) {
    const std::string_view phrase = stepPhrase(text);
    if (phrase.empty()) return std::string(text);
    std::string out(text);
    out += "（";
    out += phrase;
    out += "）";
    return out;
}

}  // namespace kzc
