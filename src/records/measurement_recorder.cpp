/*
 * Turns the subject form and the buffers of one measurement into an enciphered record file. The
 * two entrances, save and begin, share prepare, which runs on the caller's thread, builds the
 * header text and copies the buffers into a job. writeRecord then formats, enciphers and writes
 * that job, at once for save or on a thread of its own for begin, and report hands the text back
 * to the caller and logs the result. With begin, the future in pending_ carries the outcome, so
 * the order is begin, done until it is true, then finish.
 */
#include "records/measurement_recorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"
#include "subject/information_input_dialog.h"

namespace kzc::records {

namespace {

SubjectFields fieldsOf(const subject::InformationInputDialog& form) {
    SubjectFields f;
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
    std::array<bool, kStepsPerPhase> values{};
    std::size_t size = 0;
    // A buffer of 70 verdicts is cut to 60; one of 45 keeps size 45, so its span is too short and
    // the data section is refused.
    explicit Verdicts(const std::vector<bool>& v) : size(std::min(v.size(), values.size())) {
        std::copy_n(v.begin(), size, values.begin());
    }
    // The span points into this object, so the Verdicts must outlive its use.
    std::span<const bool> span() const { return {values.data(), size}; }
};

}  // namespace

void MeasurementRecorder::writeHeader(const subject::InformationInputDialog& form, shell::KZCManager* manager,
                                      std::string& plain) {
    const SubjectFields fields = fieldsOf(form);
    const auto lines = headerLines(engine::Engine::current().application().version, fields);
    // Without a manager tsm stays null: the header is still written in full, only the upload
    // fields keep their old values.
    shell::TrainSceneManager* tsm = manager ? manager->tsm.get() : nullptr;
    shell::PlayerInfo* info = shell::Singletion<shell::PlayerInfo>::Instance();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        plain += lines[i];
        plain += '\n';
        switch (i) {
            case kExamineeLine:
                if (tsm) tsm->info_name = fields.examinee;
                if (info) {
                    info->RecentFile_Name = fields.examinee;
                    info->RecentFile_Date = fields.date;
                }
                break;
            case kBirthdayLine:
                if (tsm) tsm->info_birth = fields.birthday;
                break;
            case kSymptomsLine:
                if (tsm) tsm->info_healty = fields.symptomsLine;
                break;
            case kSymptom2Line:
                if (tsm) tsm->info_healty_other = fields.Symptom2;
                break;
            default:
                break;
        }
    }
    if (!tsm) kzc::Debug::log("SaveInformationInput: no TrainSceneManager for the upload fields");
}

namespace {

// The data section, the cipher and the new file (fsynced). Touches nothing of the controller:
// runs on any thread.
MeasurementRecorder::Outcome writeRecord(MeasurementRecorder::Job job) {
    MeasurementRecorder::Outcome outcome;
    // Named locals, because data holds only spans into them and into the job's vectors.
    const Verdicts alpha(job.alpha), smr(job.smr), betalow(job.betalow);
    const MeasurementData data{job.ch1, job.ch2, alpha.span(), smr.span(), betalow.span(), job.score};
    // On failure the text still goes back, so the caller's string is not lost. On success the
    // section ends with a line end, which must come off below because a record has none after its
    // last line.
    if (Status section = appendDataSection(data, job.text); !section) {
        outcome.text = std::move(job.text);
        outcome.written = kzc::Error{section.error()};
        return outcome;
    }
    while (!job.text.empty() && job.text.back() == '\n') job.text.pop_back();
    outcome.target = job.target;
    // An empty path or one that ends in a separator, such as "records/", has no file name to
    // number or write.
    if (job.target.filename().empty()) {
        outcome.text = std::move(job.text);
        outcome.written = kzc::Error{"no record path"};
        return outcome;
    }
    // Encipher first: the next line moves the text out of the job.
    const std::string cipher = crypto::AESCrypto::AESEncrypt128(job.text);
    outcome.text = std::move(job.text);
    // A record is never replaced: a name already taken gets "_2", "_3", ...
    outcome.written = writeNewRecordFile(job.target.parent_path(), job.target.filename().string(), cipher);
    return outcome;
}

}  // namespace

std::optional<MeasurementRecorder::Job> MeasurementRecorder::prepare(const RecordSource& source,
                                                                     std::string& plain) {
    kzc::CallTrace::note("BasicTestSave");
    kzc::Debug::log("BasicTestSave Start");
    if (!source.form) {
        kzc::Debug::log("BasicTestSave failed: no subject form");
        return std::nullopt;
    }
    writeHeader(*source.form, source.manager, plain);
    plain += '\n';  // the empty line 37
    Job job;
    job.text = plain;
    job.ch1 = source.ch1;
    job.ch2 = source.ch2;
    job.score = source.score;
    job.alpha = source.alpha;
    job.smr = source.smr;
    job.betalow = source.betalow;
    // Read once here, so a later change of savePath does not redirect a write under way.
    job.target = shell::KZCManager::savePath;
    return job;
}

bool MeasurementRecorder::report(Outcome outcome, std::string& plain) {
    plain = std::move(outcome.text);
    if (!outcome.written) {
        kzc::Debug::log("BasicTestSave failed: " + outcome.written.error());
        return false;
    }
    const std::filesystem::path& written = *outcome.written;
    // If x.kzi was taken, the record went to x_2.kzi; the shared path and name must follow, or
    // they would point at the older record.
    if (written != outcome.target) {
        kzc::Debug::log("BasicTestSave: " + outcome.target.filename().string() + " exists, written as " +
                        written.filename().string());
        shell::KZCManager::savePath = written.string();
        shell::KZCManager::saveFileName = written.filename().string();
    }
    kzc::Debug::log("Basic Test Save Success");
    return true;
}

bool MeasurementRecorder::save(const RecordSource& source, std::string& plain) {
    std::optional<Job> job = prepare(source, plain);
    // Without a job nothing is written and report is not called; prepare has logged the reason.
    return job && report(writeRecord(std::move(*job)), plain);
}

bool MeasurementRecorder::begin(const RecordSource& source, std::string& plain) {
    std::optional<Job> job = prepare(source, plain);
    if (!job) return false;
    // launch::async matters: a deferred call would never become ready in done. Assigning over a
    // write still running waits for it and drops its outcome, so finish one before beginning the
    // next.
    pending_.outcome = std::async(std::launch::async, writeRecord, std::move(*job));
    return true;
}

bool MeasurementRecorder::done() const {
    const auto& write = pending_.outcome;
    // No write in flight counts as done, so a loop on done ends; finish then returns false.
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

bool MeasurementRecorder::finish(std::string& plain) {
    if (!pending_.outcome.valid()) return false;
    // get blocks if the writer is still busy, rethrows what it threw, and leaves the future
    // invalid, so a second finish returns false.
    return report(pending_.outcome.get(), plain);
}

}  // namespace kzc::records
