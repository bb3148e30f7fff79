// The engine's bookkeeping, for the engine's own tests and tools only. Components never include
// this: what they may use is in engine.h, object.h, task.h and the other public headers. Anything
// here may change without notice.
#pragma once

#include <cstddef>

#include "platform/engine/engine.h"
#include "platform/engine/object.h"

namespace kzc::engine {

struct EngineInternals {
    static bool awoken(const Behaviour& b) { return b.life.awoken; }
    static bool started(const Behaviour& b) { return b.life.started; }
    static bool destroyed(const Behaviour& b) { return b.life.destroyed; }
    // A copy of a behaviour starts its lifecycle afresh.
    static void resetLife(Behaviour& b) { b.life = Behaviour::LifeState{}; }
    // Behaviours that the frame currently drives (enabled and not destroyed).
    static std::size_t liveBehaviourCount(const Engine& e) { return e.liveBehaviourCount(); }
};

}  // namespace kzc::engine
