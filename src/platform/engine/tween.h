// Tweens: move an object's local position over time, advanced once per frame.
#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace kzc::engine {

class Tweens {
  public:
    // Moves the local y of `object` to `y` over `duration` seconds (ease out).
    void moveLocalY(Object* object, float y, double duration);
    void advance(double now);
    std::size_t running() const { return tweens_.size(); }

  private:
    struct Move {
        ObjectRef object;
        float from, to;
        double start, duration;
    };
    std::vector<Move> tweens_;
    double now_ = 0;
};

}  // namespace kzc::engine
