// A stored record's 140-second background phase read back for the display: its samples and the
// spectra of every second, copied into a measurement's buffers.
#pragma once

#include <string>
#include <vector>

namespace kzc::shell {
class KZCManager;
}

namespace kzc::records {

// The buffers the stored phase is copied into.
struct StoredRecordBuffers {
    std::vector<double>& ch1;
    std::vector<double>& ch2;
    std::vector<double>& ch1Spectra;
    std::vector<double>& ch2Spectra;
};

// The seconds of a stored record the display shows.
inline constexpr int kStoredSeconds = 140;

// Opens the stored-record display on the main screen and reads the enciphered record `line` into
// `into`. False, with nothing copied, when the record cannot be read (the main screen's error
// dialog says so), when no spectrum library is loaded, or when the buffers are not made yet.
bool loadStoredRecord(const std::string& line, shell::KZCManager* manager, StoredRecordBuffers into);

}  // namespace kzc::records
