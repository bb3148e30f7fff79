// One row of the found-devices list: the advertised device it stands for.
#pragma once

#include <string>

#include "platform/engine/engine.h"

namespace kzc::headset {

class ScanItem : public engine::BehaviourOf<ScanItem> {
  public:
    static constexpr const char* kTypeName = "ScanItem";

    std::string Name;
    std::string Address;
    int Rssi = 0;  // signal strength at discovery; kept, not shown

    // Picks this row's device on the headset controller.
    void ScanItemClick();
};

}  // namespace kzc::headset
