/*
 * Carries a stored record from the file picker to a new analysis request. The picker's selection
 * event leaves path and name in the PlayerInfo singleton, and the submit event, which brings no
 * arguments, takes the path from there, then reads, deciphers and splits the file. The lines are
 * bound to the popup's Yes button, so nothing is sent until that click. Awake has to find the
 * popup's widgets before a submit can use them, and OnEnable and OnDisable pair the picker
 * subscriptions. A file that fails to load ends in showBadFile.
 */
#include "records/file_browser_kzc.h"

#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/picker/file_picker.h"
#include "records/record_format.h"
#include "service/analysis_request.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"

namespace kzc::records {

namespace {

// 31 + 1 = 32 lines, just enough for the highest index that onYes reads without a check of its
// own.
constexpr std::size_t kLinesNeededByYes = kSymptom2Line + 1;  // lines 2, 10, 12, 30, 31

// The child at a path of positions, or null.
engine::Object* childAt(engine::Object* root, std::initializer_list<std::size_t> positions) {
    // Null is tested before each step, so a missing child ends the walk early. {1, 2, 0} means
    // child 1 of the root, its child 2, then that one's child 0; an empty list gives the root
    // itself.
    for (std::size_t i : positions) {
        if (!root) return nullptr;
        root = root->child(i);
    }
    return root;
}

template <class T>
T* componentAt(engine::Object* root, std::initializer_list<std::size_t> positions) {
    engine::Object* o = childAt(root, positions);
    return o ? o->getComponent<T>() : nullptr;
}

// What follows the last "|" (the whole line without one): the subject's name.
std::string afterLastBar(const std::string& line) {
    // "school|3|2|14|name" gives "name"; a line that ends in "|" gives an empty string.
    const auto bar = line.rfind('|');
    return bar == std::string::npos ? line : line.substr(bar + 1);
}

}  // namespace

void FileBrowser_KZC::configure(const engine::SceneData& d) {
    MeasureWindow = d.object("MeasureWindow");
    FileOpenPopUp_rect = d.object("FileOpenPopUp_rect");
    _analysisRequest_mgr = d.component<service::AnalysisRequest>("_analysisRequest_mgr");
    // Optional: showBadFile searches the scene when this reference is not set.
    if (d.has("BM")) BM = d.component<shell::KZCManager>("BM");
}

void FileBrowser_KZC::Awake() {
    engine::Object* popup = FileOpenPopUp_rect.get();
    // With no popup the widget references below stay unset, and the submit handler skips each
    // unset one.
    if (!popup) {
        kzc::Debug::log("FileBrowser_KZC: no open-record popup");
        return;
    }
    popup->setActive(false);
    // These lookups go by position, so reordering the popup's children in the scene breaks them.
    _FileName_tmp = componentAt<engine::Text>(popup, {1, 1, 0});
    FileOpenPopUp_Y_btn = componentAt<engine::Button>(popup, {1, 2, 0});
    FileOpenPopUp_N_btn = componentAt<engine::Button>(popup, {1, 2, 1});
    if (auto* no = FileOpenPopUp_N_btn.get()) {
        no->onClick.removeAllListeners();
        // The listener holds a Ref instead of a bare this, so that it can test the component at
        // click time.
        engine::Ref<FileBrowser_KZC> self(this);
        no->onClick.addListener([self] {
            if (auto* b = self.get()) b->hidePopUp();
        });
    }
}

void FileBrowser_KZC::Start() {
    applyPickerSettings();
}

void FileBrowser_KZC::applyPickerSettings() {
    picker::FilePicker* p = picker::FilePicker::current();
    if (!p) {
        kzc::Debug::log("FileBrowser_KZC: no file picker");
        return;
    }
    picker::PickerSettings s;
    s.showAllFilesFilter = true;
    // Matches the extension that uniqueRecordPath gives to stored records.
    s.filters = {{"Data", {".kzi"}}};
    s.defaultFilter = ".kzi";
    s.quickLinks = {{"Moravent", engine::Engine::current().application().persistentDataPath, ""}};
    p->setSettings(std::move(s));
}

void FileBrowser_KZC::OnEnable() {
    picker::FilePicker* p = picker::FilePicker::current();
    // A second subscription would overwrite the stored listener ids, and the first pair could then
    // no longer be removed.
    if (!p || subscribedPicker_) return;
    engine::Ref<FileBrowser_KZC> self(this);
    itemSelectedListener_ = p->onItemSelected.addListener([self](std::string path, std::string name) {
        if (auto* b = self.get()) b->FileBrowser_OnItemSelected_evt(path, name);
    });
    submitListener_ = p->onSubmitButtonClicked.addListener([self] {
        if (auto* b = self.get()) b->FileBrowser_OnSubmitButtonClicked_evt();
    });
    subscribedPicker_ = p;
}

void FileBrowser_KZC::OnDisable() {
    // A picker replaced meanwhile may be gone; only the current one is touched.
    if (subscribedPicker_ && subscribedPicker_ == picker::FilePicker::current()) {
        subscribedPicker_->onItemSelected.removeListener(itemSelectedListener_);
        subscribedPicker_->onSubmitButtonClicked.removeListener(submitListener_);
    }
    // Cleared even if the picker was replaced; otherwise the guard in OnEnable would block
    // subscribing to the new one.
    subscribedPicker_ = nullptr;
}

engine::Task FileBrowser_KZC::ShowLoadDialogCoroutine() {
    picker::FilePicker* p = picker::FilePicker::current();
    if (!p) {
        kzc::Debug::log("FileBrowser_KZC: no file picker");
        co_return;
    }
    picker::LoadDialogOptions options;
    options.pickMode = picker::PickMode::Files;
    options.allowMultiSelection = true;
    options.title = "Select Files";
    options.loadButtonText = "Load";
    // The wait below compares the current picker with p before asking p anything, because p must
    // not be used once it has been replaced.
    p->ShowLoadDialog(options);
    while (picker::FilePicker::current() == p && p->IsShown()) co_await engine::NextFrame();
    if (picker::FilePicker::current() != p) co_return;
    // The outcome is only logged; the chosen file is opened through the submit event.
    kzc::Debug::log(p->Success() ? "True" : "False");
}

void FileBrowser_KZC::ShowLoadDialog() {
    startCoroutine(ShowLoadDialogCoroutine());
}

void FileBrowser_KZC::OnFilesSelected(const std::string& filePath) {
    kzc::Debug::log("OnFilesSelected");
    kzc::Debug::log(filePath);
}

void FileBrowser_KZC::FileBrowser_OnItemSelected_evt(const std::string& obj, const std::string& name) {
    shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance();
    if (!info) return;
    info->CurrentSelectFilePath = obj;
    info->CurrentSelectFileName = name;
}

void FileBrowser_KZC::FileBrowser_OnSubmitButtonClicked_evt() {
    shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance();
    picker::FilePicker* p = picker::FilePicker::current();
    if (!info || !p) return;
    const std::string path = info->CurrentSelectFilePath;

    Result<std::string> text = p->ReadAllText(path);
    // Failures return before openedLines_ or the popup change, so a bad file leaves the last good
    // submit in place.
    if (!text) return showBadFile(text.error());
    Result<std::string> plain = crypto::AESCrypto::AESDecrypt128(*text);
    if (!plain) return showBadFile(path + " does not decipher: " + plain.error());
    std::vector<std::string> lines;
    // splitLines gives views into the deciphered text, which ends with this call, while the
    // button's listener lives on; hence the copies.
    for (std::string_view l : splitLines(*plain)) lines.emplace_back(l);
    // Only the lines needed by onYes are required here: 31 are refused and 32 pass, although a
    // full record has 1327.
    if (lines.size() < kLinesNeededByYes)
        return showBadFile(path + " holds " + std::to_string(lines.size()) + " lines, not a record");
    // Copied, because the listener below takes lines by move.
    openedLines_ = lines;

    if (auto* popup = FileOpenPopUp_rect.get()) popup->setActive(true);
    if (auto* name = _FileName_tmp.get()) name->text = picker::fileNameOf(path);
    if (auto* yes = FileOpenPopUp_Y_btn.get()) {
        // Without this, one click on Yes would also send the records bound by earlier submits.
        yes->onClick.removeAllListeners();
        engine::Ref<FileBrowser_KZC> self(this);
        yes->onClick.addListener([self, bound = std::move(lines)] {
            if (auto* b = self.get()) b->onYes(bound);
        });
    }
}

void FileBrowser_KZC::onYes(const std::vector<std::string>& lines) {
    if (engine::Object* window = MeasureWindow.get()) {
        window->setActive(true);
        if (engine::Object* form = window->child(4)) form->setActive(false);
    }
    service::AnalysisRequest* request = _analysisRequest_mgr.get();
    // The request's object is made active before its coroutine is started below.
    if (request) request->gameObject().setActive(true);
    hidePopUp();
    if (request) {
        startCoroutine(request->RequestAnalysis(lines[kExamineeLine], lines[kBirthdayLine],
                                                lines[kSymptomsLine], lines[kSymptom2Line]));
    } else {
        kzc::Debug::log("FileBrowser_KZC: no analysis panel to send the record");
    }
    // The recent-file fields are set even when there was no analysis panel to send to.
    if (shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance()) {
        info->RecentFile_Name = afterLastBar(lines[kExamineeLine]);
        info->RecentFile_Date = lines[kDateLine];
    }
}

void FileBrowser_KZC::hidePopUp() {
    if (auto* popup = FileOpenPopUp_rect.get()) popup->setActive(false);
}

void FileBrowser_KZC::showBadFile(const std::string& reason) {
    // The detailed reason goes to the log only; the user sees the fixed kBadFileText.
    kzc::Debug::log("FileBrowser_KZC: " + reason);
    shell::KZCManager* manager = BM.get();
    if (!manager) manager = engine::Engine::current().findComponent<shell::KZCManager>();
    if (manager) {
        manager->ShowErrorMsg(kBadFileText);
        return;
    }
    // Without the main screen the scene's dialog is shown directly.
    engine::Object* dialog = engine::Engine::current().find("ErrorMsgDialog");
    if (!dialog) return;
    dialog->setActive(true);
    engine::Object* box = dialog->child(1);
    // The dialog is already visible here, so a missing text field costs only the message.
    if (auto* text = box ? box->getComponentInChildren<engine::Text>() : nullptr) text->text = kBadFileText;
}

}  // namespace kzc::records
