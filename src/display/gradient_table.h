// A surface gradient sampled at evenly spaced points, so that colouring a vertex is one lookup
// instead of a search through the keys and a blend. A colour is the point nearest t: with 1024
// points (16 KiB, which stays in the first-level cache beside a redraw's buffers) a gradient whose
// colour changes by at most 8 per unit of t (the charts' steepest stretch changes by 5.3) stays
// within half a point's step, 8 × 0.5 / 1023, of the blend: within one 8-bit step.
#pragma once

#include <array>
#include <vector>

#include "platform/engine/scene3d.h"

namespace kzc::display {

class GradientTable {
  public:
    static constexpr int kPoints = 1024;

    // Samples the gradient anew when its keys differ from the ones the table was made from.
    void follow(const engine::Gradient& gradient);
    // The point for t, clamped to 0-1; the ends are the gradient's own end colours, and NaN gets
    // the last one, as the gradient gives it. Branch-free, so that a loop over many t computes
    // several at a time.
    static int pointFor(float t) {
        const float clamped = t >= 0.f ? (t <= 1.f ? t : 1.f) : (t < 0.f ? 0.f : 1.f);
        // Never negative: adding a half and truncating rounds to the nearest point.
        const float nearest = clamped * static_cast<float>(kPoints - 1) + 0.5f;
        return static_cast<int>(nearest);  // NOLINT(bugprone-incorrect-roundings)
    }
    const engine::Color& point(int index) const { return colors_[static_cast<std::size_t>(index)]; }
    engine::Color at(float t) const { return point(pointFor(t)); }

  private:
    bool sameKeys(const engine::Gradient& gradient) const;
    bool made_ = false;
    std::vector<engine::Gradient::Key> keys_;
    std::array<engine::Color, kPoints> colors_{};
};

}  // namespace kzc::display
