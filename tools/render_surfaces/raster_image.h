// A small software rasteriser: an RGB picture with a depth buffer, filled triangles with
// interpolated colours, anti-aliased thick lines and a 5×7 digit font.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/engine/math_types.h"

namespace kzc::render {

// A point in pixels (y down) with its depth (larger is farther).
struct ScreenPoint {
    float x, y, depth;
};

struct PixelRect {
    int x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

class RasterImage {
  public:
    RasterImage(int width, int height, engine::Color background);
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& rgb() const { return rgb_; }

    void fillRect(const PixelRect& r, engine::Color c);
    // Resets the depth buffer inside r (each camera draws its own viewport).
    void clearDepth(const PixelRect& r);
    void triangle(const PixelRect& clip, const ScreenPoint (&p)[3], const engine::Color (&c)[3]);
    // depthBias moves the line towards the viewer so that lines lying on a surface stay visible.
    void line(const PixelRect& clip, ScreenPoint a, ScreenPoint b, float widthPx, engine::Color c,
              float depthBias);
    // Digits (and '-', '.') centred on x with their top at y; glyph pixels are `scale` wide.
    void text(const PixelRect& clip, float x, float y, std::string_view s, int scale, engine::Color c);

    // A copy of the r part of the picture.
    RasterImage crop(const PixelRect& r) const;

  private:
    void blend(int x, int y, engine::Color c, float coverage);
    int width_, height_;
    std::vector<std::uint8_t> rgb_;
    std::vector<float> depth_;
};

}  // namespace kzc::render
