// The built-in roads of the headless operator, in the steps a person takes.
#pragma once

#include <string>

#include "headless/operator.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace kzc::headless {

struct RoadOptions {
    std::string email;
    std::string password;
    json::Json subject;  // the subject file: {"fields": {control: text}, "on": [toggle…], "off": [toggle…]}
    std::string recordFile;  // resend: the stored record to open
    std::string then;        // measure: "", "next" or "show"
};

// What a finished road leaves behind, for the summary.
struct RoadResult {
    std::string recordPath;
    std::string resultPath;
    std::string viewerUrl;
};

class Roads {
  public:
    explicit Roads(Operator& op) : op_(op) {}
    Result<RoadResult> measure(const RoadOptions& o);
    Result<RoadResult> resend(const RoadOptions& o);

    Status login(const RoadOptions& o);
    Status connectHeadband();
    Status fillSubject(const json::Json& subject);
    // From the main page with a connected headband: the form, the measurement and the result.
    Result<RoadResult> measureSubject(const RoadOptions& o);
    // `measured`: the record is written by this run (and named when it is).
    Result<RoadResult> waitForResult(bool measured);

  private:
    Operator& op_;
};

// Progress lines people can follow: printed by the roads through this hook (stdout by default).
void say(const std::string& line);

}  // namespace kzc::headless
