/*
 * Draws triangles, lines, rectangles and digits into an 8-bit RGB buffer with a float depth per
 * pixel, where smaller means nearer. Triangles test and write depth, lines only test it, and
 * rectangles and text ignore it, so surfaces must be drawn before the lines they should hide, and
 * text after whatever it should cover. Drawing ends in blend, which does no bounds check; the
 * callers clip to the image first.
 */
#include "raster_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kzc::render {

namespace {

// Clamping first keeps the rounded value within 0 to 255; 0.5 becomes 128.
std::uint8_t byteOf(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

// 5×7 glyphs, one row per byte, the top row first, bit 4 the leftmost pixel.
constexpr std::array<std::array<std::uint8_t, 7>, 12> kGlyphs{{
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e},  // 0
    {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},  // 1
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f},  // 2
    {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},  // 3
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02},  // 4
    {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},  // 5
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e},  // 6
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e},  // 8
    {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},  // 9
    {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c},  // .
}};

int glyphIndex(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch == '-') return 10;
    if (ch == '.') return 11;
    return -1;
}

}  // namespace

// Depth starts at infinity, so the first finite depth at a pixel passes. The background is blended
// over black, so an alpha below 1 darkens it. Widening to size_t before multiplying keeps large
// sizes from overflowing int.
RasterImage::RasterImage(int width, int height, engine::Color background)
    : width_(width),
      height_(height),
      rgb_(static_cast<std::size_t>(width) * height * 3),
      depth_(static_cast<std::size_t>(width) * height, std::numeric_limits<float>::infinity()) {
    fillRect({0, 0, width, height}, background);
}

// x1 and y1 are exclusive, and a rectangle that is inverted or wholly outside the image draws
// nothing.
void RasterImage::fillRect(const PixelRect& r, engine::Color c) {
    for (int y = std::max(0, r.y0); y < std::min(height_, r.y1); ++y) {
        for (int x = std::max(0, r.x0); x < std::min(width_, r.x1); ++x) blend(x, y, c, c.a);
    }
}

// Keeps the colours, so later shapes in this area cover the old picture whatever its depth was.
void RasterImage::clearDepth(const PixelRect& r) {
    for (int y = std::max(0, r.y0); y < std::min(height_, r.y1); ++y) {
        for (int x = std::max(0, r.x0); x < std::min(width_, r.x1); ++x) {
            depth_[static_cast<std::size_t>(y) * width_ + x] = std::numeric_limits<float>::infinity();
        }
    }
}

// Only coverage decides the mix; c.a is not read, so callers that want transparency pass it in.
// Black at coverage 0.25 over white gives 0.75 * 255, stored as 191.
void RasterImage::blend(int x, int y, engine::Color c, float coverage) {
    std::uint8_t* px = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    const float a = std::clamp(coverage, 0.f, 1.f);
    px[0] = byteOf(px[0] / 255.f * (1 - a) + c.r * a);
    px[1] = byteOf(px[1] / 255.f * (1 - a) + c.g * a);
    px[2] = byteOf(px[2] / 255.f * (1 - a) + c.b * a);
}

void RasterImage::triangle(const PixelRect& clip, const ScreenPoint (&p)[3], const engine::Color (&c)[3]) {
    // Twice the signed area, its sign given by the winding. Dividing by it below makes the weights
    // of inside points positive either way. Near zero the triangle is a sliver and the division
    // would blow up.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (std::abs(area) < 1e-12f) return;
    const int x0 = std::max({clip.x0, 0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x})))});
    const int x1 =
        std::min({clip.x1, width_, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))) + 1});
    const int y0 = std::max({clip.y0, 0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y})))});
    const int y1 =
        std::min({clip.y1, height_, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))) + 1});
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Pixels are sampled at their centres. For corners (0,0), (4,0), (0,4) the first
            // pixel's centre is (0.5, 0.5), the area term is 16 and the weights are 0.75, 0.125
            // and 0.125.
            const float px = x + 0.5f, py = y + 0.5f;
            // Barycentric weights from the edge functions; either winding is drawn.
            float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
            float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
            float w2 = 1 - w0 - w1;
            // A hair of overlap keeps shared edges free of cracks.
            if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f) continue;
            const float d = w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth;
            float& zb = depth_[static_cast<std::size_t>(y) * width_ + x];
            // At equal depth the earlier triangle stays, which also settles pixels that two
            // neighbours both claim along a shared edge.
            if (d >= zb) continue;
            zb = d;
            const engine::Color col{w0 * c[0].r + w1 * c[1].r + w2 * c[2].r,
                                    w0 * c[0].g + w1 * c[1].g + w2 * c[2].g,
                                    w0 * c[0].b + w1 * c[1].b + w2 * c[2].b, 1};
            blend(x, y, col, 1);
        }
    }
}

// Shades each pixel by its distance to the segment, which gives soft edges and round ends. Depth
// is tested but not stored, so crossing lines blend with each other.
void RasterImage::line(const PixelRect& clip, ScreenPoint a, ScreenPoint b, float widthPx, engine::Color c,
                       float depthBias) {
    const float half = std::max(widthPx, 1.f) / 2;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // The box is widened by half the width plus one pixel to hold the soft edge.
    const int x0 = std::max({clip.x0, 0, static_cast<int>(std::floor(std::min(a.x, b.x) - half - 1))});
    const int x1 = std::min({clip.x1, width_, static_cast<int>(std::ceil(std::max(a.x, b.x) + half + 1))});
    const int y0 = std::max({clip.y0, 0, static_cast<int>(std::floor(std::min(a.y, b.y) - half - 1))});
    const int y1 = std::min({clip.y1, height_, static_cast<int>(std::ceil(std::max(a.y, b.y) + half + 1))});
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // A segment of zero length would divide by zero; t = 0 turns it into a dot at a.
            float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
            t = std::clamp(t, 0.f, 1.f);
            const float ex = a.x + t * dx - px, ey = a.y + t * dy - py;
            const float dist = std::sqrt(ex * ex + ey * ey);
            // Full inside, fading over one pixel: for width 2, distance 0.5 gives 1, distance 1
            // gives 0.5 and distance 1.5 gives 0.
            const float coverage = std::clamp(half + 0.5f - dist, 0.f, 1.f);
            if (coverage <= 0) continue;
            // The bias pulls the line nearer, so one lying on a surface is not hidden by it.
            const float d = a.depth + t * (b.depth - a.depth) - depthBias;
            if (d >= depth_[static_cast<std::size_t>(y) * width_ + x]) continue;
            blend(x, y, c, coverage * c.a);
        }
    }
}

// x is the centre of the text and y its top edge. A character without a glyph leaves a gap of
// normal width.
void RasterImage::text(const PixelRect& clip, float x, float y, std::string_view s, int scale,
                       engine::Color c) {
    // Five columns plus one of spacing. The last spacing is left off the total: "140" at scale 2
    // is 3 * 12 - 2 = 34 pixels wide and starts 17 left of x.
    const int advance = 6 * scale;
    const int total = static_cast<int>(s.size()) * advance - scale;
    int left = static_cast<int>(std::lround(x)) - total / 2;
    const int top = static_cast<int>(std::lround(y));
    for (char ch : s) {
        const int g = glyphIndex(ch);
        if (g >= 0) {
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (!(kGlyphs[static_cast<std::size_t>(g)][static_cast<std::size_t>(row)] &
                          (0x10 >> col)))
                        continue;
                    // Each glyph pixel becomes a square of scale by scale, cut to clip here and to
                    // the image in fillRect.
                    fillRect({std::max(clip.x0, left + col * scale), std::max(clip.y0, top + row * scale),
                              std::min(clip.x1, left + (col + 1) * scale),
                              std::min(clip.y1, top + (row + 1) * scale)},
                             c);
                }
            }
        }
        left += advance;
    }
}

// Clamping the far edges against the near ones keeps the size from going negative, so a rectangle
// outside the image gives an empty picture. Depth is not carried over; the copy starts with it
// cleared.
RasterImage RasterImage::crop(const PixelRect& r) const {
    const int x0 = std::clamp(r.x0, 0, width_), x1 = std::clamp(r.x1, x0, width_);
    const int y0 = std::clamp(r.y0, 0, height_), y1 = std::clamp(r.y1, y0, height_);
    RasterImage out(x1 - x0, y1 - y0, engine::Color{});
    for (int y = y0; y < y1; ++y) {
        std::copy_n(&rgb_[(static_cast<std::size_t>(y) * width_ + x0) * 3],
                    static_cast<std::size_t>(x1 - x0) * 3,
                    &out.rgb_[static_cast<std::size_t>(y - y0) * out.width_ * 3]);
    }
    return out;
}

}  // namespace kzc::render
