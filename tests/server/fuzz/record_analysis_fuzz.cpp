// The service's path for an uploaded record after deciphering: layout check, parse, analysis and
// the result JSON, started from a real record that the input edits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../test_record.h"
#include "record_mutation.h"
#include "records/record_format.h"
#include "server/analysis/analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = kzc::server_test::recordText();
    const std::string text = kzc::server_fuzz::editedRecord(base, data, size);
    if (!kzc::records::verifyRecordLayout(text).empty()) return 0;
    auto record = kzc::records::parseRecord(text);
    if (!record.ok()) return 0;
    (void)kzc::server::analyzeRecord(record.value());
    return 0;
}
