/*
 * Keeps the table of exported records in memory and as tab-separated text with one row per record.
 * Reading is strict, because new labels and run numbers are counted up from the rows: a row lost
 * unnoticed could let its number be given out again. Cells are escaped on writing, so splitting on
 * tabs finds the same columns again.
 */
#include "bids_pseudonyms.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/files/whole_file.h"

namespace kzc::record_tool {

namespace {
namespace fs = std::filesystem;

constexpr std::string_view kHeader =
    "record_sha256\tparticipant_id\tsession_id\trun\tdate\tname\tbirthday\tgender\thandedness";
constexpr std::size_t kColumns = 9;

// A header value may hold a tab or a backslash; they are escaped so that a row stays one row.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            // An escaped backslash falls to the last case and stands for itself. A name holding a
            // real backslash and t is stored with two backslashes and so does not come back as a
            // tab. A lone backslash at the end is kept.
            out.push_back(next == 't' ? '\t' : next == 'r' ? '\r' : next);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// n separators give n + 1 parts, empty ones included, so the newline that ends the file yields a
// last empty line, which read skips. The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find(at, from);
        parts.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

// "20100115" and "2010-01-15" are the same birthday.
std::string birthdayKey(std::string_view birthday) {
    std::string digits;
    for (char c : birthday)
        if (c >= '0' && c <= '9') digits.push_back(c);
    // Anything without exactly eight digits is compared as typed: "2010-1-15" has seven and does
    // not match "20100115".
    return digits.size() == 8 ? digits : std::string(birthday);
}

// The number a cell of digits only gives; 0 for anything else, a value too large to hold included.
int positiveNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc{} && end == text.data() + text.size() ? n : 0;
}

// "sub-007" gives 7; 0 means it is not a label of this form.
int labelNumber(std::string_view label) {
    if (label.substr(0, 4) != "sub-") return 0;
    return positiveNumber(label.substr(4));
}
}  // namespace

fs::path PseudonymFile::besideDataset(const fs::path& dataset) {
    // "/data/study" gives "/data/study.pseudonyms.tsv". The path must not end in a slash, or
    // filename() is empty.
    return dataset.parent_path() / (dataset.filename().string() + ".pseudonyms.tsv");
}

// A row per exported record: megabytes would be hundreds of thousands of records.
constexpr std::size_t kPseudonymFileLimit = std::size_t{64} << 20;

Result<PseudonymFile> PseudonymFile::read(const fs::path& path) {
    PseudonymFile file;
    std::error_code ec;
    if (!fs::exists(path, ec)) return file;
    auto text = files::readWholeFile(path, kPseudonymFileLimit);
    if (!text) return fail(text.error());
    const auto lines = split(*text, '\n');
    if (lines.empty() || lines[0] != kHeader)
        return fail(path.string() + " is not a pseudonym file of export-bids");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto cells = split(lines[i], '\t');
        // The run cell is only touched once the row is known to have all its columns.
        const int run = cells.size() == kColumns ? positiveNumber(cells[3]) : 0;
        if (cells.size() != kColumns || run < 1 || labelNumber(cells[1]) < 1)
            return fail(path.string() + " line " + std::to_string(i + 1) + " is not a pseudonym row");
        file.records_.push_back({std::string(cells[0]), std::string(cells[1]), std::string(cells[2]), run,
                                 unescaped(cells[4]), unescaped(cells[5]), unescaped(cells[6]),
                                 unescaped(cells[7]), unescaped(cells[8])});
    }
    return file;
}

Status PseudonymFile::write(const fs::path& path) const {
    std::string text(kHeader);
    text += "\n";
    for (const ExportedRecord& r : records_) {
        for (const std::string* cell : {&r.recordSha256, &r.participant, &r.session})
            text += escaped(*cell) + "\t";
        text += std::to_string(r.run) + "\t";
        text += escaped(r.date) + "\t" + escaped(r.name) + "\t" + escaped(r.birthday) + "\t" +
                escaped(r.gender) + "\t" + escaped(r.handedness) + "\n";
    }
    // An unchanged table is not written again.
    if (auto existing = files::readWholeFile(path, kPseudonymFileLimit); existing && *existing == text)
        return Ok{};
    if (auto written = files::writeFileAtomically(path, text); !written) return written;
    // Names and birthdays: for the exporting account only.
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
    return Ok{};
}

// The pointer is into records_ and holds only until the next add.
const ExportedRecord* PseudonymFile::findRecord(std::string_view sha256) const {
    for (const ExportedRecord& r : records_)
        if (r.recordSha256 == sha256) return &r;
    return nullptr;
}

std::string PseudonymFile::labelFor(std::string_view name, std::string_view birthday) const {
    int highest = 0;
    for (const ExportedRecord& r : records_) {
        if (r.name == name && birthdayKey(r.birthday) == birthdayKey(birthday)) return r.participant;
        // Counts on from the highest number, not from the number of rows: sub-001 and sub-003 lead
        // to sub-004, so a gap is not filled.
        highest = std::max(highest, labelNumber(r.participant));
    }
    char label[16];
    // Pads to three digits but does not cut: 1000 gives "sub-1000". Even a ten-digit number fits
    // the 16 bytes.
    std::snprintf(label, sizeof label, "sub-%03d", highest + 1);
    return label;
}

int PseudonymFile::nextRun(std::string_view participant, std::string_view session) const {
    int highest = 0;
    for (const ExportedRecord& r : records_)
        if (r.participant == participant && r.session == session) highest = std::max(highest, r.run);
    return highest + 1;
}

}  // namespace kzc::record_tool
