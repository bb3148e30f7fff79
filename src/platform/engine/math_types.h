// Small value types shared by the engine's components.
#pragma once

#include <cmath>

namespace kzc::engine {

struct Vec2 {
    float x = 0, y = 0;
    // Compares the floats exactly, with no tolerance for rounding.
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
};

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    // Order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the two flips the
    // sign.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 normalized(const Vec3& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to have a usable direction becomes (0, 1, 0), which avoids a division by
    // zero; (3, 0, 4) gives (0.6, 0, 0.8).
    return len > 1e-12f ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0, 1, 0};
}

// RGBA, each 0-1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
    // Alpha is 1 and nothing is clamped: 51 becomes 0.2, and 510 becomes 2.
    static Color rgb255(int r, int g, int b) { return {r / 255.f, g / 255.f, b / 255.f, 1.f}; }
};

// x, y, width, height; origin at the lower left.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kzc::engine
