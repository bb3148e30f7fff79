// BLEDataManager's record writer: the KZI record of the measurement in the buffers, written as a
// new file beside the name the subject form chose.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "measurement/ble_data_manager.h"
#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"
#include "subject/information_input_dialog.h"

namespace kzc::measurement {

namespace {

records::SubjectFields fieldsOf(const subject::InformationInputDialog& form) {
    records::SubjectFields f;
    f.date = form.date;
    f.inspector = form.inspector;
    f.contractor = form.contractor;
    f.institute = form.institute;
    f.examinee = form.examinee;
    f.birthday = form.birthday;
    f.gender = form.gender;
    f.height = form.height;
    f.weight = form.weight;
    f.bloodytype = form.bloodytype;
    f.handtype = form.handtype;
    f.eyesight = form.eyesight;
    f.smoking = form.smoking;
    f.drinking = form.drinking;
    f.symptomsLine = form.symptomsLine();
    f.Symptom2 = form.Symptom2;
    f.medicine = form.medicine;
    f.medicine2 = form.medicine2;
    f.note = form.note;
    return f;
}

// A verdict buffer as contiguous bools (std::vector<bool> has no span); a short buffer stays
// short so that the layout library refuses it.
struct Verdicts {
    std::array<bool, BLEDataManager::protocolSampleSize> values{};
    std::size_t size = 0;
    explicit Verdicts(const std::vector<bool>& v) : size(std::min(v.size(), values.size())) {
        std::copy_n(v.begin(), size, values.begin());
    }
    std::span<const bool> span() const { return {values.data(), size}; }
};

}  // namespace

void BLEDataManager::SaveInformationInput() {
    subject::InformationInputDialog* form = infoInput.get();
    if (!form) {
        kzc::Debug::log("SaveInformationInput: no subject form");
        return;
    }
    const records::SubjectFields fields = fieldsOf(*form);
    const auto lines = records::headerLines(engine::Engine::current().application().version, fields);
    shell::TrainSceneManager* tsm = BM ? BM->tsm.get() : nullptr;
    shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        plainString += lines[i];
        plainString += '\n';
        switch (i) {
            case records::kExamineeLine:
                if (tsm) tsm->info_name = fields.examinee;
                if (info) {
                    info->RecentFile_Name = fields.examinee;
                    info->RecentFile_Date = fields.date;
                }
                break;
            case records::kBirthdayLine:
                if (tsm) tsm->info_birth = fields.birthday;
                break;
            case records::kSymptomsLine:
                if (tsm) tsm->info_healty = fields.symptomsLine;
                break;
            case records::kSymptom2Line:
                if (tsm) tsm->info_healty_other = fields.Symptom2;
                break;
            default:
                break;
        }
    }
    if (!tsm) kzc::Debug::log("SaveInformationInput: no TrainSceneManager for the upload fields");
}

// What the writer thread is given: the record's text so far and copies of the buffers it ends
// with, so that the frame may go on while the data section is formatted, enciphered and written.
struct BLEDataManager::RecordJob {
    std::string text;
    std::vector<double> ch1, ch2, score;
    std::vector<bool> alpha, smr, betalow;
    std::filesystem::path target;
};

namespace {

// The data section, the cipher and the new file (fsynced). Touches nothing of the controller:
// runs on any thread.
BLEDataManager::RecordOutcome writeRecord(BLEDataManager::RecordJob job) {
    BLEDataManager::RecordOutcome outcome;
    const Verdicts alpha(job.alpha), smr(job.smr), betalow(job.betalow);
    const records::MeasurementData data{job.ch1,    job.ch2,        alpha.span(),
                                        smr.span(), betalow.span(), job.score};
    if (Status section = records::appendDataSection(data, job.text); !section) {
        outcome.text = std::move(job.text);
        outcome.written = kzc::Error{section.error()};
        return outcome;
    }
    while (!job.text.empty() && job.text.back() == '\n') job.text.pop_back();
    outcome.target = job.target;
    if (job.target.filename().empty()) {
        outcome.text = std::move(job.text);
        outcome.written = kzc::Error{"no record path"};
        return outcome;
    }
    const std::string cipher = crypto::AESCrypto::AESEncrypt128(job.text);
    outcome.text = std::move(job.text);
    // A record is never replaced: a name already taken gets "_2", "_3", ...
    outcome.written =
        records::writeNewRecordFile(job.target.parent_path(), job.target.filename().string(), cipher);
    return outcome;
}

}  // namespace

std::optional<BLEDataManager::RecordJob> BLEDataManager::beginRecord() {
    kzc::CallTrace::note("BasicTestSave");
    kzc::Debug::log("BasicTestSave Start");
    if (!infoInput) {
        kzc::Debug::log("BasicTestSave failed: no subject form");
        return std::nullopt;
    }
    SaveInformationInput();
    plainString += '\n';  // the empty line 37
    RecordJob job;
    job.text = plainString;
    job.ch1 = ch1Array;
    job.ch2 = ch2Array;
    job.score = scoreArray;
    job.alpha = alphaprotocolArray;
    job.smr = smrprotocolArray;
    job.betalow = betalowArray;
    job.target = shell::KZCManager::savePath;
    return job;
}

bool BLEDataManager::finishRecord(RecordOutcome outcome) {
    plainString = std::move(outcome.text);
    if (!outcome.written) {
        kzc::Debug::log("BasicTestSave failed: " + outcome.written.error());
        return false;
    }
    const std::filesystem::path& written = *outcome.written;
    if (written != outcome.target) {
        kzc::Debug::log("BasicTestSave: " + outcome.target.filename().string() + " exists, written as " +
                        written.filename().string());
        shell::KZCManager::savePath = written.string();
        shell::KZCManager::saveFileName = written.filename().string();
    }
    kzc::Debug::log("Basic Test Save Success");
    return true;
}

bool BLEDataManager::BasicTestSave() {
    std::optional<RecordJob> job = beginRecord();
    return job && finishRecord(writeRecord(std::move(*job)));
}

bool BLEDataManager::BeginBasicTestSave() {
    std::optional<RecordJob> job = beginRecord();
    if (!job) return false;
    recordWrite_.outcome = std::async(std::launch::async, writeRecord, std::move(*job));
    return true;
}

bool BLEDataManager::BasicTestSaveDone() const {
    const auto& write = recordWrite_.outcome;
    if (!write.valid()) return true;
    // On a simulated clock no wall time passes between frames: the frame waits for the writer
    // (waiting, not computing), so engine time stands still while the disk works, as it did when
    // the frame wrote the record itself. On the wall clock a frame gives the writer up to a
    // millisecond and the window keeps drawing.
    if (engine::Engine::current().clock().simulated()) {
        write.wait();
        return true;
    }
    return write.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
}

bool BLEDataManager::FinishBasicTestSave() {
    if (!recordWrite_.outcome.valid()) return false;
    return finishRecord(recordWrite_.outcome.get());
}

}  // namespace kzc::measurement
