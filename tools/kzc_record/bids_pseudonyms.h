// The pseudonym file of a BIDS export: which record went where, and who each subject label
// stands for. It holds names and birthdays, so it lives beside the dataset, never inside it,
// and stays in the centre. Every table of the dataset that spans records is made from it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace kzc::record_tool {

struct ExportedRecord {
    std::string recordSha256;  // of the deciphered record text
    std::string participant;   // "sub-001"
    std::string session;       // "ses-20250101"
    int run = 1;
    std::string date;  // the record's yyyyMMddHHmm
    std::string name;  // the name part of the coded subject
    std::string birthday;
    std::string gender;      // as the record codes it ("0" male, "1" female)
    std::string handedness;  // as the record codes it ("0" right, "1" left)
};

class PseudonymFile {
  public:
    // OUT's pseudonym file: "<OUT>.pseudonyms.tsv" in OUT's parent folder.
    static std::filesystem::path besideDataset(const std::filesystem::path& dataset);

    // Reads the file; a missing file is an empty table.
    static Result<PseudonymFile> read(const std::filesystem::path& path);
    Status write(const std::filesystem::path& path) const;

    const std::vector<ExportedRecord>& records() const { return records_; }
    const ExportedRecord* findRecord(std::string_view sha256) const;
    // The label of the subject with this name and birthday, or a new one ("sub-<next number>").
    std::string labelFor(std::string_view name, std::string_view birthday) const;
    // 1 + the highest run of the subject's session in the table.
    int nextRun(std::string_view participant, std::string_view session) const;
    void add(ExportedRecord record) { records_.push_back(std::move(record)); }

  private:
    std::vector<ExportedRecord> records_;
};

}  // namespace kzc::record_tool
