/*
 * Moves objects along their local y: moveLocalY() records a move from the current height, and
 * advance() places the object for the given time and drops finished moves.
 */
#include "platform/engine/tween.h"

#include <algorithm>

#include "platform/engine/engine.h"

namespace kzc::engine {

void Tweens::moveLocalY(Object* object, float y, double duration) {
    if (!object) return;
    double now = Engine::current().time();
    // A new move replaces the object's running one, so two do not pull on the same y.
    std::erase_if(tweens_, [&](const Move& m) { return m.object.get() == object; });
    tweens_.push_back({ObjectRef(object), object->transform.localPosition.y, y, now, duration});
    if (duration <= 0) advance(now);
}

void Tweens::advance(double now) {
    now_ = now;
    for (auto& m : tweens_) {
        Object* o = m.object.get();
        if (!o) continue;
        double t = m.duration > 0 ? std::clamp((now - m.start) / m.duration, 0.0, 1.0) : 1.0;
        // From 0 to 100, half the time (t = 0.5) gives eased 0.75, so y is 75.
        double eased = 1 - (1 - t) * (1 - t);
        o->transform.localPosition.y = static_cast<float>(m.from + (m.to - m.from) * eased);
    }
    std::erase_if(tweens_, [&](const Move& m) { return !m.object || now >= m.start + m.duration; });
}

}  // namespace kzc::engine
