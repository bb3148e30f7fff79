// BLEDataManager's record writer: the KZI record of the measurement in the buffers, written as a
// new file beside the name the subject form chose.
#include <algorithm>
#include <array>
#include <filesystem>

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

bool BLEDataManager::BasicTestSave() {
    kzc::CallTrace::note("BasicTestSave");
    kzc::Debug::log("BasicTestSave Start");
    if (!infoInput) {
        kzc::Debug::log("BasicTestSave failed: no subject form");
        return false;
    }
    SaveInformationInput();
    plainString += '\n';  // the empty line 37

    const Verdicts alpha(alphaprotocolArray), smr(smrprotocolArray), betalow(betalowArray);
    const records::MeasurementData data{ch1Array,   ch2Array,       alpha.span(),
                                        smr.span(), betalow.span(), scoreArray};
    if (Status section = records::appendDataSection(data, plainString); !section) {
        kzc::Debug::log("BasicTestSave failed: " + section.error());
        return false;
    }
    while (!plainString.empty() && plainString.back() == '\n') plainString.pop_back();

    const std::string cipher = crypto::AESCrypto::AESEncrypt128(plainString);

    const std::filesystem::path target(shell::KZCManager::savePath);
    if (target.filename().empty()) {
        kzc::Debug::log("BasicTestSave failed: no record path");
        return false;
    }
    // A record is never replaced: a name already taken gets "_2", "_3", ...
    kzc::Result<std::filesystem::path> written =
        records::writeNewRecordFile(target.parent_path(), target.filename().string(), cipher);
    if (!written) {
        kzc::Debug::log("BasicTestSave failed: " + written.error());
        return false;
    }
    if (*written != target) {
        kzc::Debug::log("BasicTestSave: " + target.filename().string() + " exists, written as " +
                        written->filename().string());
        shell::KZCManager::savePath = written->string();
        shell::KZCManager::saveFileName = written->filename().string();
    }
    kzc::Debug::log("Basic Test Save Success");
    return true;
}

}  // namespace kzc::measurement
