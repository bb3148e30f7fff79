// What every scene controller shares: the process-wide login state and language flags.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/engine.h"
#include "platform/json/json.h"

namespace kzc::shell {

class BasicSceneManager : public engine::Behaviour {
  public:
    // Login state: empty until the first successful login, never cleared.
    static inline std::string api_token;
    static inline std::string center_type;
    static inline std::string center_code;
    static inline std::string center_name;
    static inline std::string member_name;
    static inline std::int32_t cont_count = 0;
    static inline std::int32_t less_count = 0;

    // Language selection; every scene controller picks Chinese when it is created.
    static inline bool hangle = false;
    static inline bool english = false;
    static inline bool chinese = false;
    static inline bool japanese = false;
    static inline bool russian = false;

    void Awake() override;

    static void WriteLog(const std::string& line);
    // True when `value` is present, is a JSON object and has the member `key` (even if null).
    static bool JsonDataContainsKey(const json::Json* value, const std::string& key);
};

}  // namespace kzc::shell
