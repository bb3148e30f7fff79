// Gives a test program a temporary folder of its own for its whole run: made inside $TMPDIR (or
// /tmp) at start, set as TMPDIR for the program and its children, and removed with everything in
// it at the end, whether the tests passed or failed. So a run leaves $TMPDIR as it found it, and two
// programs running at once never share a temporary name.
#pragma once

#include <filesystem>
#include <string>

namespace kzc::test_support {

class PrivateTempRoot {
  public:
    explicit PrivateTempRoot(const std::string& programName);
    ~PrivateTempRoot();
    PrivateTempRoot(const PrivateTempRoot&) = delete;
    PrivateTempRoot& operator=(const PrivateTempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace kzc::test_support
