// A surface gradient sampled at evenly spaced points, so that colouring a vertex is one lookup
// instead of a search through the keys and a blend. A colour is the point at or below t: with
// 2048 points a gradient whose colour changes by at most 8 per unit of t (the charts' steepest
// stretch changes by 5.3) stays within one 8-bit step of the blend.
#pragma once

#include <array>
#include <vector>

#include "platform/engine/scene3d.h"

namespace kzc::display {

class GradientTable {
  public:
    static constexpr int kPoints = 2048;

    // Samples the gradient anew when its keys differ from the ones the table was made from.
    void follow(const engine::Gradient& gradient);
    // The colour at t, clamped to 0-1; the ends are the gradient's own end colours, and NaN gets
    // the last one, as the gradient gives it.
    engine::Color at(float t) const {
        const float clamped = t >= 0.f ? (t <= 1.f ? t : 1.f) : (t < 0.f ? 0.f : 1.f);
        return colors_[static_cast<std::size_t>(clamped * (kPoints - 1))];
    }

  private:
    bool sameKeys(const engine::Gradient& gradient) const;
    bool made_ = false;
    std::vector<engine::Gradient::Key> keys_;
    std::array<engine::Color, kPoints> colors_{};
};

}  // namespace kzc::display
