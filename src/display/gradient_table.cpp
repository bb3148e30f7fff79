/*
 * Resamples the colour table only when the gradient's keys differ from those it was last built
 * from.
 */
#include "display/gradient_table.h"

namespace kzc::display {

bool GradientTable::sameKeys(const engine::Gradient& gradient) const {
    // Without made_, a gradient with no keys would match the initially empty keys_ and never be
    // sampled.
    if (!made_ || gradient.keys.size() != keys_.size()) return false;
    for (std::size_t k = 0; k < keys_.size(); ++k)
        if (gradient.keys[k].time != keys_[k].time || !(gradient.keys[k].color == keys_[k].color))
            return false;
    return true;
}

void GradientTable::follow(const engine::Gradient& gradient) {
    if (sameKeys(gradient)) return;
    keys_ = gradient.keys;
    // Dividing by 1023 puts the last point at exactly t = 1, matching pointFor's scaling.
    for (int i = 0; i < kPoints; ++i)
        colors_[static_cast<std::size_t>(i)] =
            gradient.evaluate(static_cast<float>(i) / static_cast<float>(kPoints - 1));
    made_ = true;
}

}  // namespace kzc::display
