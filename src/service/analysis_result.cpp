// The result step after a status-200 analysis reply: finish the bar, write the KZF file, add the
// subject to the analysed-subject list, clear the buffers and show the end view.
#include <filesystem>

#include "platform/base/debug_log.h"
#include "platform/engine/settings.h"
#include "service/analysis_request.h"
#include "service/reply_text.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"

namespace kzc::service {

namespace {

using kzc::Debug;

// MemberConfirm2 trims before it appends, so the list settles at this length instead of one above
// it.
constexpr std::size_t kMaxRecentEntries = 50;

// A record name.kzi gives name.kzf: the trailing "i"s go, an "f" follows.
std::string kzfPathOf(std::string recordPath) {
    while (!recordPath.empty() && recordPath.back() == 'i') recordPath.pop_back();
    // "a.kzi" is cut to "a.kz" and comes back as "a.kzf"; a path with no trailing "i" just gains
    // the "f".
    return recordPath + "f";
}

// "x|y|z" gives "z"; a name without a bar comes back whole, and one that ends in a bar gives an
// empty text.
std::string afterLastBar(const std::string& name) {
    auto bar = name.rfind('|');
    return bar == std::string::npos ? name : name.substr(bar + 1);
}

}  // namespace

engine::Task AnalysisRequest::MemberConfirm2() {
    Debug::log("MemberConfirm2 start");
    startCoroutine(LoadingFill(10));
    startCoroutine(MakeKZF());
    co_await engine::WaitForSeconds(2.5);

    setStatus("KZ2_DownloadComplete");

    if (auto* bdm = BDM.get()) {
        bdm->BDMInitialization();
    } else {
        Debug::log("MemberConfirm2: no measurement controller to clear");
    }

    if (auto* player = shell::PlayerInfo::Instance()) {
        player->RecentFile_Name = afterLastBar(player->RecentFile_Name.value_or(""));
        auto& list = player->recentFileList;
        if (list.size() > kMaxRecentEntries - 1) list.erase(list.begin());
        list.emplace_back(*player->RecentFile_Name, player->RecentFile_Date.value_or(""),
                          player->RecentFile_State);
        SaveRecentFiles(list);
    }

    if (auto* end = _EndView_rect.get()) end->setActive(true);
    auto* player = shell::PlayerInfo::Instance();
    if (auto* field = _EndView_URL_field.get()) field->text = player ? player->ResultURL.value_or("") : "";
    engine::Ref<AnalysisRequest> self(this);
    if (auto* show = _EndView_ShowURL_btn.get()) {
        show->onClick.removeAllListeners();
        // The address is read at the click, so a later analysis's page is the one opened.
        show->onClick.addListener([self] {
            auto* shown = shell::PlayerInfo::Instance();
            if (!shown || !shown->ResultURL) return;
            if (engine::Engine::current().application().openUrl(*shown->ResultURL)) return;
            if (auto* a = self.get()) a->showErrorMsg(std::string(kNoBrowserText) + *shown->ResultURL, false);
        });
    }
    if (auto* copy = _EndView_CopyURL_btn.get()) {
        copy->onClick.removeAllListeners();
        copy->onClick.addListener([] {
            auto* shown = shell::PlayerInfo::Instance();
            if (shown && shown->ResultURL)
                engine::Engine::current().application().copyText(*shown->ResultURL);
        });
    }
    if (auto* ok = _EndCiew_Ok_btn.get()) {
        ok->onClick.removeAllListeners();
        ok->onClick.addListener([self] {
            auto* a = self.get();
            if (!a) return;
            if (auto* bm = a->BM.get()) {
                bm->Result_Next_Btn();
            } else {
                Debug::log("End view: no main-screen controller for the next subject");
            }
            if (auto* end = a->_EndView_rect.get()) end->setActive(false);
        });
    }
    co_await engine::NextFrame();
}

// Adds percentage points to whatever the bar already shows, at 0.1 s per point. For 10 the share
// is 0.1, so each of the 20 steps waits 0.05 s and adds 0.005.
engine::Task AnalysisRequest::LoadingFill(float percentage) {
    const float share = percentage / 100.0f;
    constexpr int steps = 20;
    constexpr float totalTime = 10.0f;
    for (int i = 0; i < steps; ++i) {
        co_await engine::WaitForSeconds(share * totalTime / steps);
        // Tested after each wait, because the image may have gone in the meantime; the loop then
        // only runs out its time.
        if (!loadingImage) continue;
        loadingImage->setFillAmount(loadingImage->fillAmount + share / steps);
        if (percentageText)
            percentageText->text = fixed0(static_cast<double>(loadingImage->fillAmount) * 100.0) + "%";
    }
}

engine::Task AnalysisRequest::MakeKZF() {
    const std::string kzfPath = kzfPathOf(kzfRecordPath_);
    shell::KZCManager::saveFileName = std::filesystem::path(kzfPath).filename().string();
    const auto* t = tsm.get();
    // The scene manager's text is used when there is one, and kzfText_ stands in otherwise. A
    // failed write is only logged, so the result step still reaches the end view.
    const std::string& text = t ? t->encrypt_kzf_file : kzfText_;
    std::string error;
    if (!engine::writeFileWhole(kzfPath, text, &error))
        Debug::log("KZF file not written: " + kzfPath + ": " + error);
    co_await engine::NextFrame();
}

}  // namespace kzc::service
