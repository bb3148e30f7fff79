#include "headless/roads.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "headset/ble_port.h"
#include "headset/signal_status_board.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/base/step_phrases.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/engine/ui.h"
#include "records/record_format.h"
#include "shell/basic_scene_manager.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"

namespace kzc::headless {

namespace fs = std::filesystem;
using engine::Engine;
using engine::Object;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

namespace {

std::string sceneName() {
    auto* s = Engine::current().activeScene();
    return s ? s->name() : std::string();
}

// The message of the first error dialog that is shown, or "".
std::string shownError(Operator& op) {
    for (const char* name : {"ErrorMsgDialog", "ErrormsgDialog"}) {
        Object* d = op.control(name);
        if (d && d->activeInHierarchy()) {
            Object* box = d->child(1);
            std::string text = box ? Operator::textOf(*box) : Operator::textOf(*d);
            return text.empty() ? std::string("an error dialog is shown") : withStepPhrase(text);
        }
    }
    return {};
}

// The record's bytes when the app could open and send it; otherwise what is wrong with it.
Result<std::string> soundRecordBytes(const fs::path& file) {
    auto bytes = records::readWholeFile(file, records::kRecordFileLimit);
    if (!bytes) return Error{bytes.error()};
    auto plain = crypto::AESCrypto::AESDecrypt128(*bytes);
    if (!plain) return Error{file.string() + " is not a readable record: " + plain.error()};
    auto lines = records::splitLines(*plain);
    const bool oldLayout = !lines.empty() && lines[0] == records::kOldLayoutLine0;
    if (!oldLayout) {
        auto faults = records::verifyRecordLayout(*plain);
        if (!faults.empty()) {
            const auto& f = faults.front();
            return Error{file.string() + " is a damaged record: " +
                         (f.line < 0 ? std::string() : "line " + std::to_string(f.line) + ": ") + f.message};
        }
    }
    if (auto parsed = records::parseRecord(*plain); !parsed)
        return Error{file.string() + " is not a readable record: " + parsed.error()};
    return bytes;
}

std::string measurementPhase(const measurement::BLEDataManager& b) {
    if (b.restStateBool) return "放松";
    if (b.attentionStateBool) return "注意力";
    if (b.concentrationStateBool) return "专注力";
    return "背景脑电";
}

// Keeps the last few lines logged, for a failure that should say what came back.
class LastLines : public LogSink {
  public:
    void write(LogLevel, std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        if (lines_.size() > 3) lines_.erase(lines_.begin());
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& l : lines_) out += (out.empty() ? "" : " | ") + l;
        return out.empty() ? std::string("(nothing logged)") : out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace

Status Roads::login(const RoadOptions& o) {
    if (Status st = op_.waitActive("LoginButton", 10); !st) return st;
    if (Status st = op_.type("EmailInputField", o.email); !st) return st;
    if (Status st = op_.type("PasswordInputField", o.password); !st) return st;
    // What the app logs while the login is under way: its line of the reply (token redacted,
    // cut), to be named when the reply leaves the app with nothing to show.
    auto said = std::make_shared<LastLines>();
    Debug::addSink(said);
    if (Status st = op_.click("LoginButton"); !st) {
        Debug::removeSink(said);
        return st;
    }
    bool sent = false;
    op_.setFailureProbe([this, said, &sent] {
        // The login scene's message panel ("MsgPanel"); its text sits in the box, child 1.
        Object* panel = op_.control("MsgPanel");
        if (panel && panel->activeInHierarchy()) {
            Object* box = panel->child(1);
            std::string text = box ? Operator::textOf(*box) : std::string();
            return "登录失败: " + (text.empty() ? std::string("(no message)") : text);
        }
        // The button is disabled while the request is out; enabled again on the login scene with
        // no message, the reply was one the app cannot act on, and nothing more will come.
        Object* control = op_.control("LoginButton");
        auto* button = control ? control->getComponent<engine::Button>() : nullptr;
        if (button && !button->interactable) sent = true;
        if (sent && button && button->interactable && sceneName() == "Login")
            return "登录失败: the service's reply could not be acted on: " + said->text();
        return std::string();
    });
    Status st = op_.waitFor([] { return sceneName() == "Bluetooth"; }, 90, "the login to finish");
    op_.setFailureProbe(nullptr);
    Debug::removeSink(said);
    if (!st) return st;
    // A person looks at a new scene before touching it; its controllers first run meanwhile.
    if (Status w = op_.wait(0.5); !w) return w;
    say("已登录 " + shell::BasicSceneManager::center_name + " / " + shell::BasicSceneManager::member_name +
        " (已分析 " + std::to_string(shell::BasicSceneManager::cont_count) + ", 剩余 " +
        std::to_string(shell::BasicSceneManager::less_count) + ")");
    return Ok{};
}

Status Roads::connectHeadband() {
    if (Status st = op_.waitActive("ScanButton", 5); !st) return st;
    if (Status st = op_.click("ScanButton"); !st) return st;
    // The list of headbands shows when the scan ends; an empty list then means none is there
    // (no need to wait out the whole time limit).
    auto shownRows = [this] {
        Object* list = op_.control("PanelContents");
        int rows = 0;
        if (list)
            for (auto& row : list->children()) rows += row->activeSelf() ? 1 : 0;
        return rows;
    };
    Status scanned = op_.waitFor(
        [this] {
            Object* shownPanel = op_.control("ScanedLayout");
            return shownPanel && shownPanel->activeInHierarchy();
        },
        10, "the scan to end");
    if (!scanned || shownRows() == 0) {
        // Say why none was found: no adapter, the radio off, or no headband in reach.
        const std::optional<bool> radio = headset::Ble::radioState();
        if (!radio) return fail("未找到蓝牙适配器 (no Bluetooth adapter)");
        if (!*radio) return fail("蓝牙已关闭，请打开蓝牙 (Bluetooth is turned off)");
        return fail("未找到头带 (no headband found)");
    }
    Object* list = op_.control("PanelContents");
    std::string name = Operator::textOf(*list->child(0));
    say("找到头带 " + name);
    if (Status st = op_.clickRow("PanelContents", 0); !st) return st;
    if (Status st = op_.click("ConnectDeviceButton"); !st) return st;
    if (Status st = op_.waitText("ConnectText", "已连接", false, 30); !st)
        return fail("头带未能连接: " + st.error());
    say("头带已连接 " + name);
    // The stream is subscribed 5 s after the connection is ready.
    if (Status st = op_.wait(5.5); !st) return st;
    if (Status st = op_.click("ConnectButton"); !st) return st;
    if (Status st = op_.waitFor([] { return sceneName() == "KZC"; }, 10, "the main scene"); !st) return st;
    return op_.wait(0.5);
}

Status Roads::fillSubject(const json::Json& subject) {
    if (subject.contains("fields")) {
        for (auto& [control, value] : subject["fields"].items()) {
            if (Status st = op_.type(control, value.is_string() ? value.get<std::string>() : value.dump());
                !st)
                return st;
        }
    }
    for (const char* key : {"on", "off"}) {
        if (!subject.contains(key)) continue;
        for (auto& control : subject[key]) {
            if (Status st = op_.toggle(control.get<std::string>(), std::string(key) == "on"); !st) return st;
        }
    }
    return Ok{};
}

namespace {
// The live signal figures for a progress line ("  25 包/秒 · 丢包 0 · A 12.3 µV 绿 · …"); empty when
// the strip is switched off or no headband streams.
std::string signalFigures(engine::Ref<headset::SignalStatusBoard>& found) {
    // The board sits in the scene kept across loads, behind every object of the others: found once.
    if (!found) found = Engine::current().findComponent<headset::SignalStatusBoard>();
    auto* board = found.get();
    if (!board || !board->enabled || !board->connected) return "";
    return "  " + board->summary();
}
}  // namespace

Result<RoadResult> Roads::waitForResult(bool measured) {
    auto& e = Engine::current();
    int lastShown = -1;
    std::string lastStatus;
    int lastTens = -1;
    bool recordSaid = !measured;
    engine::Ref<measurement::BLEDataManager> manager;  // found once, not searched for every frame
    engine::Ref<headset::SignalStatusBoard> board;
    op_.setFrameWatcher([&] {
        if (!manager) manager = e.findComponent<measurement::BLEDataManager>();
        auto* b = manager.get();
        // The count drops back to 0 when the flow closes the display; that is not progress.
        if (b && b->flowRunning() && b->count != lastShown && b->count > lastShown && b->count % 20 == 0) {
            lastShown = b->count;
            int bar = b->count * 30 / 320;
            say("测量 [" + std::string(static_cast<std::size_t>(bar), '#') +
                std::string(static_cast<std::size_t>(30 - bar), '.') + "] " + std::to_string(b->count) +
                "/320 s  " + measurementPhase(*b) + signalFigures(board));
        }
        Object* panel = op_.control("AnalysisRequestDialog");
        if (panel && panel->activeInHierarchy()) {
            // The panel opens once the record is written, under the name it was written as.
            if (!recordSaid) say("记录已写入 " + shell::KZCManager::saveFileName);
            recordSaid = true;
            Object* pct = op_.control("PercentageText");
            Object* status = op_.control("LoadingText");
            std::string percent = pct ? Operator::textOf(*pct) : "";
            std::string text = status ? Operator::textOf(*status) : "";
            int tens = std::atoi(percent.c_str()) / 10;
            if (!text.empty() && (text != lastStatus || tens != lastTens)) {
                lastStatus = text;
                lastTens = tens;
                say("上传 " + percent + " " + withStepPhrase(text));
            }
        }
    });
    op_.setFailureProbe([this] {
        std::string err = shownError(op_);
        if (!err.empty()) return err;
        Object* status = op_.control("LoadingText");
        if (status && status->activeInHierarchy() && Operator::textOf(*status) == "KZ_NetworkError") {
            return withStepPhrase("KZ_NetworkError");
        }
        return std::string();
    });
    Status st = op_.waitActive("EndView", 900);
    op_.setFrameWatcher(nullptr);
    op_.setFailureProbe(nullptr);
    if (!st) return Error{st.error()};
    RoadResult r;
    r.resultPath = shell::KZCManager::savePath;
    if (r.resultPath.size() > 1 && r.resultPath.back() == 'i') r.resultPath.back() = 'f';
    auto* info = shell::Singletion<shell::PlayerInfo>::Instance();
    if (info && info->ResultURL) r.viewerUrl = *info->ResultURL;
    return r;
}

Result<RoadResult> Roads::measure(const RoadOptions& o) {
    if (Status st = login(o); !st) return Error{st.error()};
    if (Status st = connectHeadband(); !st) return Error{st.error()};
    return measureSubject(o);
}

Result<RoadResult> Roads::measureSubject(const RoadOptions& o) {
    if (Status st = op_.click("MeasureStartButton"); !st) return Error{st.error()};
    if (Status st = op_.waitActive("InformationInputDialog2", 5); !st) return Error{st.error()};
    if (Status st = fillSubject(o.subject); !st) return Error{st.error()};
    if (Status st = op_.click("CompleteButton"); !st) return Error{st.error()};
    // A hint that shows means the form refused the answers.
    Engine::current().frame();
    if (std::string err = shownError(op_); !err.empty()) return Error{err};
    Object* form = op_.control("InformationInputDialog2");
    if (form && form->activeInHierarchy()) return Error{"the subject form did not accept the answers"};
    say("开始测量");
    auto result = waitForResult(true);
    if (!result) return result;
    result->recordPath = shell::KZCManager::savePath;
    if (!result->recordPath.empty() && result->recordPath.back() == 'f') result->recordPath.back() = 'i';
    if (o.then == "next" || o.then == "show") {
        if (o.then == "show") {
            if (Status st = op_.click("EndViewShowURLButton"); !st) return Error{st.error()};
        }
        if (Status st = op_.click("EndViewOkButton"); !st) return Error{st.error()};
        if (Status st = op_.waitActive("InformationInputDialog2", 5); !st) return Error{st.error()};
    }
    return result;
}

Result<RoadResult> Roads::resend(const RoadOptions& o) {
    auto& e = Engine::current();
    std::string data = e.application().persistentDataPath;
    fs::path picked(o.recordFile);
    // The app sends the file of the picked name from its data folder; put it there first.
    fs::path inData = fs::path(data) / picked.filename();
    // A damaged record is refused before it is copied anywhere.
    auto bytes = soundRecordBytes(picked);
    if (!bytes) return Error{bytes.error()};
    std::error_code ec;
    if (!fs::exists(inData) || !fs::equivalent(inData, picked, ec)) {
        if (fs::exists(inData)) {
            // The same record already there (an earlier copy) is sent as it is.
            auto there = records::readWholeFile(inData, records::kRecordFileLimit);
            if (!there || *there != *bytes)
                return Error{"a different file named " + picked.filename().string() + " is already in " +
                             data};
        } else {
            // The checked bytes are the ones copied.
            if (Status st = records::writeNewFileAtomically(inData, *bytes); !st)
                return Error{"cannot copy the record into the data folder: " + st.error()};
        }
    }
    if (Status st = login(o); !st) return Error{st.error()};
    if (Status st = connectHeadband(); !st) return Error{st.error()};
    if (Status st = op_.click("FileOpenButton"); !st) return Error{st.error()};
    json::Json pick = {{"do", "pick_file"}, {"path", inData.string()}};
    if (Status st = op_.step(pick); !st) return Error{st.error()};
    if (Status st = op_.waitActive("FileOpenPopUp", 5); !st)
        return Error{shownError(op_).empty() ? st.error() : shownError(op_)};
    Object* popup = op_.control("FileOpenPopUp");
    Object* yes =
        popup && popup->child(1) && popup->child(1)->child(2) ? popup->child(1)->child(2)->child(0) : nullptr;
    auto* button = yes ? yes->getComponent<engine::Button>() : nullptr;
    if (!button || !button->click()) return Error{"the record popup has no Yes button"};
    say("发送记录 " + picked.filename().string());
    auto result = waitForResult(false);
    if (!result) return result;
    result->recordPath = inData.string();
    result->resultPath = (fs::path(data) / picked.stem()).string() + ".kzf";
    return result;
}

}  // namespace kzc::headless
