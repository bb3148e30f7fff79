// The service addresses, all formed from the service base address setting.
#pragma once

#include <string>

namespace kzc::shell {

class Define {
  public:
    static inline std::string URL;          // the base address, absolute, ending in "/"
    static inline std::string LoginURL;     // base + "member"
    static inline std::string AnalysisURL;  // base + "request"
    static void setBaseAddress(const std::string& base) {
        URL = base;
        LoginURL = base + "member";
        AnalysisURL = base + "request";
    }
};

}  // namespace kzc::shell
