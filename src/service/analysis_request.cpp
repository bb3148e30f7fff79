#include "service/analysis_request.h"

#include <filesystem>

#include "platform/base/debug_log.h"
#include "service/analysis_reply.h"
#include "service/http_access.h"
#include "service/reply_text.h"
#include "shell/basic_scene_manager.h"
#include "shell/define.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"

namespace kzc::service {

namespace {

using kzc::Debug;

bool fileExists(const std::string& path) {
    std::error_code ec;
    // The error_code form keeps is_regular_file from throwing, so a path that cannot be examined
    // counts as missing. A directory is refused as well.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Tells only whether the device has a network at all. A service that does not answer is noticed
// later, in finish().
bool networkReachable() {
    return engine::Engine::current().application().internetReachability !=
           engine::NetworkReachability::NotReachable;
}

// The status codes whose status-line message is also logged.
bool isLoggedStatus(int code) {
    switch (code) {
        case 400:
        case 401:
        case 403:
        case 404:
        case 500:
        case 502:
        case 503:
            return true;
        default:
            return false;
    }
}

// The subject's four fields as the upload carries them.
struct SubjectFields {
    // The order of the members matters, because both RequestAnalysis() overloads fill them by
    // position.
    std::string name, birth, health, healthOther;
};

// The upload's parts, in the order the service reads them.
std::vector<http::MultipartPart> uploadParts(const SubjectFields& subject, const std::string& path,
                                             const std::string& fileName, const std::string& version) {
    std::vector<http::MultipartPart> parts;
    parts.push_back(http::MultipartPart::textPart("mode", "analysis"));
    parts.push_back(http::MultipartPart::textPart("info_name", subject.name));
    parts.push_back(http::MultipartPart::textPart("info_birth", subject.birth));
    parts.push_back(http::MultipartPart::textPart("info_health", subject.health));
    parts.push_back(http::MultipartPart::textPart("info_health_other", subject.healthOther));
    parts.push_back(http::MultipartPart::textPart("lang", "cn"));
    parts.push_back(http::MultipartPart::filePart("kzi_file", path, fileName));
    parts.push_back(http::MultipartPart::textPart("version", version));
    return parts;
}

}  // namespace

void AnalysisRequest::configure(const engine::SceneData& d) {
    BM = d.component<shell::KZCManager>("BM");
    BDM = d.component<shell::MeasurementControls>("BDM");
    tsm = d.component<shell::TrainSceneManager>("tsm");
    loadingImage = d.component<engine::Image>("loadingImage");
    loadingText = d.component<engine::Text>("loadingText");
    percentageText = d.component<engine::Text>("percentageText");
    registerCountText = d.component<engine::Text>("registerCountText");
    lessCountText = d.component<engine::Text>("lessCountText");
    ErrorMsgDialog = d.object("ErrorMsgDialog");
    _EndView_rect = d.object("_EndView_rect");
    _EndView_ShowURL_btn = d.component<engine::Button>("_EndView_ShowURL_btn");
    _EndCiew_Ok_btn = d.component<engine::Button>("_EndCiew_Ok_btn");
    _EndView_URL_field = d.component<engine::InputField>("_EndView_URL_field");
    _EndView_CopyURL_btn = d.component<engine::Button>("_EndView_CopyURL_btn");
    BackHomeButton = d.object("BackHomeButton");
    RecordSavedText = d.object("RecordSavedText");
}

void AnalysisRequest::Update() {
    // Over the end view, the way back is its own 确定.
    if (engine::Object* back = BackHomeButton.get()) {
        const engine::Object* end = _EndView_rect.get();
        const bool shown = !(end && end->activeSelf());
        if (back->activeSelf() != shown) back->setActive(shown);
    }
}

void AnalysisRequest::GiveUpUpload() {
    if (request_.valid() && !request_.finished()) {
        Debug::log("GiveUpUpload: the operator left the upload; the record stays for 打开记录");
        givenUp_ = true;
        request_.abort();
    }
    if (auto* m = BM.get()) m->BackFirstPage();
}

// Puts the panel back to its starting state each time it is enabled. The two counts come from the
// shared statics, so they show the values of the last usable reply.
void AnalysisRequest::OnEnable() {
    if (auto* end = _EndView_rect.get()) end->setActive(false);
    if (registerCountText) registerCountText->text = std::to_string(shell::BasicSceneManager::cont_count);
    if (lessCountText) lessCountText->text = std::to_string(shell::BasicSceneManager::less_count);
    if (loadingImage) loadingImage->setFillAmount(0);
    setStatus("");
    if (percentageText) percentageText->text = "0%";
}

// Sends the record last saved by the measurement. It never suspends: the coroutine ends once the
// request is handed over, and the outcome arrives through the callbacks set in send().
engine::Task AnalysisRequest::RequestAnalysis() {
    Debug::log("RequestAnalysis start");
    const std::string path = shell::KZCManager::savePath;
    if (!fileExists(path)) {
        Debug::log("testKZi not Exists");
        co_return;
    }
    if (!networkReachable()) {
        showErrorMsg(kNoNetworkText);
        co_return;
    }
    Debug::log("RequestAnalysis");
    Debug::log("savePath" + path);

    auto* t = tsm.get();
    SubjectFields subject;
    // Without a TrainSceneManager the upload still goes out, with the four subject fields and the
    // version empty.
    if (t) subject = {t->info_name, t->info_birth, t->info_healty, t->info_healty_other};
    // Set before send(), so it already names this record when a callback runs.
    kzfRecordPath_ = path;
    send(Path::Measurement,
         uploadParts(subject, path, shell::KZCManager::saveFileName, t ? t->version : std::string()));
    co_return;
}

// Sends the record selected in the file picker, with subject data given by the caller. The strings
// are taken by value because a coroutine's reference parameters could outlive what they refer to.
engine::Task AnalysisRequest::RequestAnalysis(std::string info_name, std::string info_birth,
                                              std::string info_health, std::string info_healty_other) {
    auto* player = shell::PlayerInfo::Instance();
    const std::string fileName = player ? player->CurrentSelectFileName : std::string();
    const std::string path =
        (std::filesystem::path(engine::Engine::current().application().persistentDataPath) / fileName)
            .string();
    Debug::log("RequestAnalysis start" + info_name + " + " + info_birth + "+" + info_health);
    Debug::log("savePath" + path);
    // With an empty name the path would be the data directory itself, so that case is turned away
    // before looking at the disk.
    if (fileName.empty() || !fileExists(path)) {
        Debug::log("testKZi not Exists");
        co_return;
    }
    if (!networkReachable()) {
        showErrorMsg(kNoNetworkText);
        co_return;
    }
    Debug::log("RequestAnalysis");

    auto* t = tsm.get();
    // Moved only here, since the log line above still reads these strings.
    SubjectFields subject{std::move(info_name), std::move(info_birth), std::move(info_health),
                          std::move(info_healty_other)};
    // The result of an opened record belongs beside that record, never beside the last measured one.
    kzfRecordPath_ = path;
    Debug::log("savepath : " + path);
    send(Path::FileOpen, uploadParts(subject, path, fileName, t ? t->version : std::string()));
    co_return;
}

void AnalysisRequest::send(Path path, std::vector<http::MultipartPart> parts) {
    http::HttpClient* client = Http::client();
    if (!client) {
        Debug::log("RequestAnalysis: no HTTP client is installed");
        showErrorMsg("No Response");
        return;
    }
    http::Request request;
    request.url = shell::Define::AnalysisURL;
    request.headers.push_back({"api_token", shell::BasicSceneManager::api_token});
    request.timeout = requestTimeout;
    request.connectTimeout = connectTimeout;
    request.body = http::MultipartBody{std::move(parts)};

    engine::Ref<AnalysisRequest> self(this);
    request.onUploadProgress = [self](std::uint64_t sent, std::uint64_t total) {
        if (auto* a = self.get()) a->OnUploadProgress(sent, total);
    };
    request.onDownloadProgress = [self](std::uint64_t received, std::uint64_t total) {
        if (auto* a = self.get()) a->OnDownloadProgress(received, total);
    };
    request.onFinished = [self, path](const http::Completion& c, const http::Response* r) {
        auto* a = self.get();
        if (!a) return;
        if (path == Path::Measurement) {
            a->OnUploadFinished(c, r);
        } else {
            a->OnUploadFinished_FileOpen(c, r);
        }
    };
    givenUp_ = false;
    request_ = client->send(std::move(request));
}

void AnalysisRequest::OnUploadProgress(std::uint64_t sent, std::uint64_t total) {
    // Without a total there is no share to show; the bar stays where it is.
    if (total == 0) return;
    // The upload's share is scaled to the first 0.7 of the bar: 50 of 200 bytes give 0.25 * 0.7 =
    // 0.175, logged as 17.5 percent.
    const float x = static_cast<float>(sent) / static_cast<float>(total) * 0.7f;
    Debug::log("Upload Progress: " + std::to_string(sent) + "/" + std::to_string(total) + " (" +
               fixed2(static_cast<double>(x) * 100.0) + "%)");
    setBar(x);
    // Tested first, because a complete upload has x = 0.7 and would otherwise show the transfer
    // text. The 0.25 below is compared with the scaled x, so that text changes at about 36 percent
    // of the bytes.
    if (sent >= total) {
        setStatus("KZ2_DownloadResult");
    } else if (x < 0.25f) {
        setStatus("KZ2_ConfirmMember");
    } else {
        setStatus("KZ2_TransferDataFile");
    }
}

void AnalysisRequest::OnDownloadProgress(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return;
    // Continues where the upload stopped: half of the reply gives 0.7 + 0.5 * 0.3 = 0.85. The
    // status text is left as the upload set it.
    const float x = 0.7f + static_cast<float>(received) / static_cast<float>(total) * 0.3f;
    Debug::log("Download Progress: " + std::to_string(received) + "/" + std::to_string(total) + " (" +
               fixed2(static_cast<double>(x) * 100.0) + "%)");
    setBar(x);
}

void AnalysisRequest::OnUploadFinished(const http::Completion& completion, const http::Response* response) {
    finish(Path::Measurement, completion, response);
}

void AnalysisRequest::OnUploadFinished_FileOpen(const http::Completion& completion,
                                                const http::Response* response) {
    finish(Path::FileOpen, completion, response);
}

void AnalysisRequest::finish(Path path, const http::Completion& completion, const http::Response* response) {
    Debug::log("OnUploadFinished start");
    if (!response) {
        showErrorMsg("No Response");
        return;
    }
    Debug::log(replyForLog(response->body));

    if (completion.state != http::State::Finished) {
        const char* text = nullptr;
        const char* prefix = nullptr;
        switch (completion.state) {
            case http::State::Error:
                text = "KZ2_RequestFinishedError";
                prefix = "Request Finished with Error! ";
                break;
            case http::State::Aborted:
                text = "KZ2_RequestAbortedError";
                prefix = "Request Finished with Aborted! ";
                break;
            case http::State::TimedOut:
                text = "KZ2_ProcessingTimeOutError";
                prefix = "Request Finished with TimedOut! ";
                break;
            case http::State::ConnectionTimedOut:
                text = "KZ2_ConnectionTimeOutError";
                prefix = "Request Finished with ConnectionTimedOut! ";
                break;
            default:
                break;
        }
        if (!text) {
            showErrorMsg("KZ2_UploadFailError");
            return;
        }
        showErrorMsg(text);
        Debug::log(std::string(prefix) + (completion.failureMessage.empty() ? std::string("No Exception")
                                                                            : completion.failureMessage));
        return;
    }

    if (response->body.empty()) {
        Debug::log("응답 데이터가 비어 있습니다.");
        return;
    }

    auto parsed = json::parse(response->body);
    if (!parsed) {
        Debug::log("JSon 데이터가 없음" + std::string("reply is not JSON"));
    } else if (path == Path::Measurement) {
        const json::Json* count =
            parsed->is_object() && parsed->contains("cont_count") ? &(*parsed)["cont_count"] : nullptr;
        auto text = count ? json::textOf(*count) : std::nullopt;
        if (text) {
            Debug::log(*text);
        } else {
            Debug::log("JSon 데이터가 없음" + std::string("member \"cont_count\" is missing"));
        }
    }

    const int status = response->statusCode;
    if (status != 200) {
        setStatus("KZ_NetworkError");
        if (isLoggedStatus(status)) Debug::log("code " + std::to_string(status));
        return;
    }

    Debug::log("code 200");
    if (!parsed) {
        setStatus("KZ_NetworkError");
        Debug::log("Analysis reply with code 200 not usable: reply is not JSON");
        return;
    }
    auto read = readAnalysisReply(*parsed);
    if (auto* problem = std::get_if<std::string>(&read)) {
        setStatus("KZ_NetworkError");
        Debug::log("Analysis reply with code 200 not usable: " + *problem);
        return;
    }
    auto& v = std::get<AnalysisValues>(read);
    shell::BasicSceneManager::cont_count = v.cont_count;
    shell::BasicSceneManager::less_count = v.less_count;
    shell::BasicSceneManager::api_token = v.api_token;
    if (registerCountText) registerCountText->text = std::to_string(v.cont_count);
    if (lessCountText) lessCountText->text = std::to_string(v.less_count);
    kzfText_ = v.kzf_file;
    if (auto* t = tsm.get()) t->encrypt_kzf_file = v.kzf_file;
    if (path == Path::Measurement) Debug::log("Before MemberConfirm2");
    if (auto* player = shell::PlayerInfo::Instance()) player->ResultURL = v.viewer_url;
    if (givenUp_) {
        // The answer came as the operator left: no result step over the page open now.
        Debug::log("Result not shown, the operator gave the upload up");
        return;
    }
    resultStep_ = startCoroutine(MemberConfirm2());
}

void AnalysisRequest::showErrorMsg(const std::string& message, bool recordKept) {
    if (givenUp_) {
        Debug::log("Not shown, the operator gave the upload up: " + message);
        return;
    }
    if (engine::Object* kept = RecordSavedText.get()) kept->setActive(recordKept);
    engine::Object* dialog = ErrorMsgDialog.get();
    if (!dialog) {
        Debug::log("Analysis panel has no error dialog for: " + message);
        return;
    }
    dialog->setActive(true);
    engine::Object* body = dialog->child(1);
    auto* text = body ? body->getComponentInChildren<engine::Text>(true) : nullptr;
    if (text) {
        text->text = message;
    } else {
        Debug::log("Error dialog has no message text for: " + message);
    }
}

void AnalysisRequest::setBar(float fill) {
    if (!loadingImage) return;
    loadingImage->setFillAmount(fill);
    if (percentageText)
        percentageText->text = fixed0(static_cast<double>(loadingImage->fillAmount) * 100.0) + "%";
}

// Shows the text exactly as passed, including keys such as "KZ_NetworkError". Without a text
// component the call does nothing.
void AnalysisRequest::setStatus(const std::string& text) {
    if (loadingText) loadingText->text = text;
}

}  // namespace kzc::service
