// The analysis panel: uploads a record with the subject's coded data, shows the transfer's
// progress, and handles the service's reply (result step on success).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "platform/http/http_client.h"
#include "shell/recent_files.h"
#include "shell/screen_parts.h"

namespace kzc::shell {
class KZCManager;
class TrainSceneManager;
}  // namespace kzc::shell

namespace kzc::service {

class AnalysisRequest : public engine::BehaviourOf<AnalysisRequest> {
  public:
    static constexpr const char* kTypeName = "AnalysisRequest";

    // Shown in the error dialog when the device has no network.
    static constexpr const char* kNoNetworkText = "网络不可用，请检查网络连接。";
    // The error dialog's text when no browser starts for the result; the address follows.
    static constexpr const char* kNoBrowserText = "无法打开浏览器。请复制结果地址，在浏览器中打开：";

    // Scene references.
    engine::Ref<shell::KZCManager> BM;
    engine::Ref<shell::MeasurementControls> BDM;
    engine::Ref<shell::TrainSceneManager> tsm;
    engine::Ref<engine::Image> loadingImage;
    engine::Ref<engine::Text> loadingText;
    engine::Ref<engine::Text> percentageText;
    engine::Ref<engine::Text> registerCountText;
    engine::Ref<engine::Text> lessCountText;
    engine::ObjectRef ErrorMsgDialog;
    engine::ObjectRef _EndView_rect;
    engine::Ref<engine::Button> _EndView_ShowURL_btn;
    engine::Ref<engine::Button> _EndCiew_Ok_btn;
    // The result address as selectable text, and its copy button.
    engine::Ref<engine::InputField> _EndView_URL_field;
    engine::Ref<engine::Button> _EndView_CopyURL_btn;

    // The way out of an upload that does not come back: 返回首页 on the panel (hidden while the
    // end view shows) gives the upload up and goes back to the first page; and beside an upload
    // failure's message, that the record is kept and can be sent again from 打开记录.
    engine::ObjectRef BackHomeButton;
    engine::ObjectRef RecordSavedText;

    // Limits of one upload: the whole request, and making the connection.
    std::chrono::milliseconds requestTimeout{60000};
    std::chrono::milliseconds connectTimeout{30000};

    void configure(const engine::SceneData& data) override;
    void OnEnable() override;
    void Update() override;

    // Sends the record just measured (KZCManager::savePath) with the fields of TrainSceneManager.
    engine::Task RequestAnalysis();
    // Sends the opened record (PlayerInfo::CurrentSelectFileName in the data folder) with these values.
    engine::Task RequestAnalysis(std::string info_name, std::string info_birth, std::string info_health,
                                 std::string info_healty_other);

    void OnUploadProgress(std::uint64_t sent, std::uint64_t total);
    void OnDownloadProgress(std::uint64_t received, std::uint64_t total);
    void OnUploadFinished(const http::Completion& completion, const http::Response* response);
    void OnUploadFinished_FileOpen(const http::Completion& completion, const http::Response* response);

    // The result step and its two helpers.
    engine::Task MemberConfirm2();
    engine::Task LoadingFill(float percentage);
    engine::Task MakeKZF();
    void SaveRecentFiles(const std::vector<shell::RecentFiles>& list);

    // Ends the upload in flight as aborted.
    void AbortUpload() { request_.abort(); }
    // The operator leaves the upload: it is aborted (its completion still goes through the end
    // states, but shows no dialog over whatever page is open by then) and the first page returns.
    void GiveUpUpload();
    const engine::TaskHandle& resultStep() const { return resultStep_; }

  private:
    enum class Path { Measurement, FileOpen };
    void send(Path path, std::vector<http::MultipartPart> parts);
    void finish(Path path, const http::Completion& completion, const http::Response* response);
    // `recordKept`: the message is about a record that was not sent (it says so beside it).
    void showErrorMsg(const std::string& message, bool recordKept = true);
    void setBar(float fill);
    void setStatus(const std::string& text);

    http::RequestHandle request_;
    bool givenUp_ = false;  // the upload in flight was given up by the operator
    engine::TaskHandle resultStep_;
    // The record whose KZF file the result step writes: the measured one or the opened one.
    std::string kzfRecordPath_;
    std::string kzfText_;
};

}  // namespace kzc::service
