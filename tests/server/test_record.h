// Records for the service tests, built with the record library from seeded random data.
#pragma once

#include <cstdint>
#include <string>

namespace kzc::server_test {

struct RecordOptions {
    std::uint32_t seed = 7;
    double alphaEyesOpen = 5;     // µV amplitude of a 10 Hz rhythm in the eyes-open stretches
    double alphaEyesClosed = 20;  // and in the eyes-closed stretch
    int alphaSuccesses = 12;      // true verdicts in the rest phase (steps 1..n)
    std::string examinee = "一中|3|2|7|李明";
    // Seconds [flatFrom, flatTo) of channel 2 hold still, as with an electrode off.
    int flatFrom = -1;
    int flatTo = -1;
    // From second 0 up to this one, every other second carries a blink on both channels: a 200 µV
    // bump of 0.3 s.
    int blinksUntil = -1;
};

// The plain record text (1327 lines).
std::string recordText(const RecordOptions& options = {});
// The same enciphered with the default record key, as a record file holds it.
std::string recordFile(const RecordOptions& options = {});

}  // namespace kzc::server_test
