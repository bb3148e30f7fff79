// The process-wide headset controller: the Bluetooth scene's connection steps, and (through
// SampleStream) the decoded sample stream that outlives the scene.
#pragma once

#include "headset/sample_stream.h"
#include "platform/engine/engine.h"

namespace kzc::headset {

class BTSetup : public engine::BehaviourOf<BTSetup>, public SampleStream {
public:
    static constexpr const char* kTypeName = "BTSetup";
    static inline engine::Ref<BTSetup> instance;
};

}  // namespace kzc::headset
