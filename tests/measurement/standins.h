// Small stand-ins for the controllers the measurement calls (main screen, charts, record writer,
// upload), compiled into these tests only; each records what it was asked to do.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/component_registry.h"

namespace kzc::testing {

struct StandinLog {
    std::vector<std::string> calls;
    bool saveSucceeds = true;
    std::string noticeAtSave;  // the guide text when the record was written
    int countAtSave = -1;      // blocks and samples stored when it was written
    int currentIndexAtSave = -1;
    int countOf(const std::string& call) const;
    int indexOf(const std::string& call) const;  // first position, -1 when absent
};

StandinLog& standins();
void registerStandins(engine::ComponentRegistry& r);

}  // namespace kzc::testing
