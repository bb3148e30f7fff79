// The main scene "KZC" with every controller library registered, a scripted file picker and a
// fresh data folder; helpers that fill the measurement buffers and the subject form and that
// write records the way the app does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/engine_fixture.h"
#include "../../support/app_statics.h"
#include "display/register_components.h"
#include "measurement/ble_data_manager.h"
#include "measurement/register_components.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/picker/scripted_file_picker.h"
#include "records/file_browser_kzc.h"
#include "records/record_format.h"
#include "records/register_components.h"
#include "service/register_components.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/register_components.h"
#include "shell/train_scene_manager.h"
#include "subject/information_input_dialog.h"
#include "subject/register_components.h"

namespace kzc::records_test {

namespace fs = std::filesystem;

// Builds record texts from a fixed signal and runs the app's main scene in a per-test data folder.
// sampleValue feeds both recordText and fillBuffers, so a record written by the app can be
// compared with one built directly. SetUp registers the components, attaches the picker, loads the
// scene and then looks up the controllers that the helpers fill. storeRecord and decipherFile are
// the two directions through the cipher, on top of the plain file helpers.
inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // string, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A deterministic sample value of channel `ch` (0/1) at position i: a few sines and some
// negative values, so the fixed format and the spectra are exercised.
inline double sampleValue(int ch, int i) {
    // Channel 0 repeats its sine about every 100 samples and channel 1 about every 50. At i = 0
    // they give 0 and -3.0; at i = 25 channel 0 is near its peak, 12.5 + 0.025 = 12.525.
    return (ch == 0 ? 12.5 : -7.25) * std::sin(0.0628 * i * (ch + 1)) + 0.001 * (i % 97) - (ch ? 3.0 : 0.0);
}

// A record text of the current layout with the given examinee line and samples sampleValue.
inline std::string recordText(const std::string& examinee = "一中|3|2|7|李明") {
    records::SubjectFields f;
    f.date = "202501010905";
    f.examinee = examinee;
    f.birthday = "20120304";
    f.symptomsLine = "3,1,4";
    f.Symptom2 = "头痛";
    std::vector<double> ch1(80000), ch2(80000), score(320);
    for (int i = 0; i < 80000; ++i) {
        ch1[static_cast<std::size_t>(i)] = sampleValue(0, i);
        ch2[static_cast<std::size_t>(i)] = sampleValue(1, i);
    }
    std::array<bool, 60> none{};
    auto text = records::buildRecordText("1.0.3", f, {ch1, ch2, none, none, none, score});
    // An ASSERT cannot be used in a function that returns a value, so a failed build is recorded
    // here and the caller goes on with an empty string.
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

// The older layout: line 0 "KZ Test 2.0" and four header lines fewer, rows from line 34.
inline std::string oldLayoutText() {
    // The split lines are views into this string, so it has to stay alive until the loop below has
    // copied them.
    const std::string current = recordText();
    const auto lines = records::splitLines(current);
    std::string out(records::kOldLayoutLine0);
    for (int i = 1; i < 34; ++i) out += "\nold header " + std::to_string(i);
    for (std::size_t i = 38; i < lines.size(); ++i) {
        out += '\n';
        out.append(lines[i]);
    }
    return out;
}

class RecordsAppTest : public testing::AppStaticsTest {
  protected:
    void SetUp() override {
        AppStaticsTest::SetUp();
        kzc::Debug::setStderr(false);
        dataFolder = testing::freshFolder(std::string("records-app-") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = testing::makeEngine(dataFolder);
        auto& r = engine->registry();
        shell::registerShellComponents(r);
        measurement::registerMeasurementComponents(r);
        display::registerDisplayComponents(r);
        subject::registerSubjectComponents(r);
        service::registerServiceComponents(r);
        records::registerRecordsComponents(r);
        picker = std::make_unique<picker::ScriptedFilePicker>();
        picker->attach(*engine);
        // The picker is made current by raw pointer before the scene loads; the fixture keeps the
        // ownership.
        picker::FilePicker::setCurrent(picker.get());
        ASSERT_TRUE(engine->loadSceneNow("KZC"));
        engine->frame();
        bdm = engine->findComponent<measurement::BLEDataManager>();
        browser = engine->findComponent<records::FileBrowser_KZC>();
        manager = engine->findComponent<shell::KZCManager>();
        form = engine->findComponent<subject::InformationInputDialog>();
        tsm = engine->findComponent<shell::TrainSceneManager>();
        // A fatal failure in SetUp keeps the test body from running, which is why the helpers and
        // tests can use these pointers without checking them.
        ASSERT_TRUE(bdm && browser && manager && form && tsm);
        // fillBuffers writes indices 0 to 79999 without a bounds check and relies on this size.
        ASSERT_EQ(bdm->ch1Array.size(), 80000u);
    }
    void TearDown() override {
        // The engine goes first because the picker is attached to it and must outlive it; the base
        // class clears up last.
        engine.reset();
        picker.reset();
        AppStaticsTest::TearDown();
    }

    shell::PlayerInfo& player() { return *shell::Singletion<shell::PlayerInfo>::Instance(); }
    engine::Object* object(const std::string& name) const { return engine->find(name); }
    std::string errorText() const {
        engine::Object* box = engine->find("ErrorMsgDialog")->child(1);
        return box->getComponentInChildren<engine::Text>()->text;
    }
    bool errorShown() const { return engine->find("ErrorMsgDialog")->activeSelf(); }

    // Matches the fields of recordText: the same date, examinee and birthday, and Symptom "3" with
    // accesorySymptoms "1,4" for its symptoms line "3,1,4".
    void fillSubject() {
        form->date = "202501010905";
        form->inspector = "王老师";
        form->contractor = "C01";
        form->institute = "一中";
        form->examinee = "一中|3|2|7|李明";
        form->birthday = "20120304";
        form->gender = "0";
        form->height = "150";
        form->weight = "40";
        form->bloodytype = "A";
        form->handtype = "0";
        form->eyesight = "1.0, 1.2";
        form->smoking = "0";
        form->drinking = "0";
        form->Symptom = "3";
        form->accesorySymptoms = "1,4";
        form->Symptom2 = "头痛";
        form->medicine = "1";
        form->medicine2 = "N/A";
        form->note = "";
    }
    void fillBuffers() {
        for (int i = 0; i < 80000; ++i) {
            bdm->ch1Array[static_cast<std::size_t>(i)] = sampleValue(0, i);
            bdm->ch2Array[static_cast<std::size_t>(i)] = sampleValue(1, i);
        }
    }
    // The record name the subject form would have chosen, in the data folder.
    void chooseRecordName(const std::string& name) {
        shell::KZCManager::saveFileName = name;
        // Both fields are static, so the choice holds for the class and not just for the scene's
        // manager.
        shell::KZCManager::savePath = dataFolder + "/" + name;
    }
    // Writes an enciphered record file; returns its path.
    std::string storeRecord(const std::string& path, const std::string& plain) {
        writeFile(path, crypto::AESCrypto::AESEncrypt128(plain));
        return path;
    }
    std::string decipherFile(const std::string& path) {
        auto plain = crypto::AESCrypto::AESDecrypt128(readFile(path));
        EXPECT_TRUE(plain.ok()) << path;
        return plain.ok() ? *plain : std::string();
    }

    std::string dataFolder;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<picker::ScriptedFilePicker> picker;
    // These five pointers are borrowed from the engine's scene and are dangling once TearDown has
    // reset the engine.
    measurement::BLEDataManager* bdm = nullptr;
    records::FileBrowser_KZC* browser = nullptr;
    shell::KZCManager* manager = nullptr;
    subject::InformationInputDialog* form = nullptr;
    shell::TrainSceneManager* tsm = nullptr;
};

}  // namespace kzc::records_test
