// The record writer of a measurement: the KZI record of the buffers it is given, written as a new
// file beside the name the subject form chose, on a writer thread or at once.
#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::shell {
class KZCManager;
}
namespace kzc::subject {
class InformationInputDialog;
}

namespace kzc::records {

// What a record is made of: the subject form, the main screen (for the upload fields) and the
// buffers of one measurement.
struct RecordSource {
    const subject::InformationInputDialog* form = nullptr;
    shell::KZCManager* manager = nullptr;
    const std::vector<double>& ch1;
    const std::vector<double>& ch2;
    const std::vector<double>& score;
    const std::vector<bool>& alpha;
    const std::vector<bool>& smr;
    const std::vector<bool>& betalow;
};

class MeasurementRecorder {
  public:
    // What the writer thread is given: the record's text so far and copies of the buffers it
    // ends with, so that the frame may go on while the data section is formatted, enciphered and
    // written.
    struct Job {
        std::string text;
        std::vector<double> ch1, ch2, score;
        std::vector<bool> alpha, smr, betalow;
        std::filesystem::path target;
    };
    struct Outcome {
        std::string text;  // the record's whole text
        std::filesystem::path target;
        kzc::Result<std::filesystem::path> written = kzc::Error{"not written"};
    };

    // Appends the form's header lines to `plain` and hands the subject's name, birthday and
    // symptoms to the upload fields.
    static void writeHeader(const subject::InformationInputDialog& form, shell::KZCManager* manager,
                            std::string& plain);
    // Writes the record; false (and the reason logged) when no record could be written. `plain`
    // ends as the record's whole text.
    bool save(const RecordSource& source, std::string& plain);
    // The same write without a frame waiting for the disk: begin reads the measurement and hands
    // the data section, the cipher and the fsync'ing write to a writer thread (false: it failed
    // already, reported as above); once done() (which waits up to 1 ms, or until the end on a
    // simulated clock), finish reports the outcome as save does and returns its result.
    bool begin(const RecordSource& source, std::string& plain);
    bool done() const;
    bool finish(std::string& plain);

  private:
    std::optional<Job> prepare(const RecordSource& source, std::string& plain);
    static bool report(Outcome outcome, std::string& plain);
    // The write in flight; a copied recorder starts with none.
    struct PendingWrite {
        std::future<Outcome> outcome;
        PendingWrite() = default;
        PendingWrite(const PendingWrite&) {}
        PendingWrite& operator=(const PendingWrite&) { return *this; }
        PendingWrite(PendingWrite&&) = default;
        PendingWrite& operator=(PendingWrite&&) = default;
        ~PendingWrite() = default;
    };
    PendingWrite pending_;
};

}  // namespace kzc::records
