// World placement of scene objects: each object's local position, Euler rotation (degrees;
// applied about z, then x, then y, the y axis up and z forward into the screen) and scale,
// composed up the parent chain.
#pragma once

#include "platform/engine/math_types.h"
#include "platform/engine/object.h"

namespace kzc::render {

struct Mat3 {
    float m[3][3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    engine::Vec3 operator*(const engine::Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Mat3 operator*(const Mat3& o) const;
    Mat3 transposed() const;
};

Mat3 rotationOf(const engine::Vec3& eulerDegrees);

// p_world = linear * p_local + origin.
struct Placement {
    Mat3 linear;    // rotation and scale
    Mat3 rotation;  // rotation only
    engine::Vec3 origin;
    engine::Vec3 apply(const engine::Vec3& p) const { return linear * p + origin; }
};

Placement worldPlacement(const engine::Object& object);

}  // namespace kzc::render
