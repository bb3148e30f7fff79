/*
 * Turns local position, Euler angles and scale into world placements by walking up the parents
 * recursively. Two matrices are carried side by side: one with scale for moving points, one
 * without for directions and for inverting by transposition. Nothing is cached, so a result
 * reflects the transforms at the time of the call.
 */
#include "transforms.h"

#include <cmath>
#include <numbers>

namespace kzc::render {

Mat3 Mat3::operator*(const Mat3& o) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        }
    }
    return r;
}

Mat3 Mat3::transposed() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    }
    return r;
}

// The rightmost factor acts first on a vector. A positive x angle of 90 degrees takes +y to +z.
Mat3 rotationOf(const engine::Vec3& e) {
    const float k = std::numbers::pi_v<float> / 180.f;
    const float cx = std::cos(e.x * k), sx = std::sin(e.x * k);
    const float cy = std::cos(e.y * k), sy = std::sin(e.y * k);
    const float cz = std::cos(e.z * k), sz = std::sin(e.z * k);
    Mat3 rx, ry, rz;
    rx.m[1][1] = cx, rx.m[1][2] = -sx, rx.m[2][1] = sx, rx.m[2][2] = cx;
    ry.m[0][0] = cy, ry.m[0][2] = sy, ry.m[2][0] = -sy, ry.m[2][2] = cy;
    rz.m[0][0] = cz, rz.m[0][1] = -sz, rz.m[1][0] = sz, rz.m[1][1] = cz;
    return ry * rx * rz;
}

Placement worldPlacement(const engine::Object& object) {
    Placement local;
    local.rotation = rotationOf(object.transform.localEulerAngles);
    Mat3 scale;
    scale.m[0][0] = object.transform.localScale.x;
    scale.m[1][1] = object.transform.localScale.y;
    scale.m[2][2] = object.transform.localScale.z;
    // Scale sits on the right, so it stretches along the object's own axes before the rotation.
    local.linear = local.rotation * scale;
    local.origin = object.transform.localPosition;
    if (!object.parent()) return local;
    const Placement parent = worldPlacement(*object.parent());
    Placement world;
    world.linear = parent.linear * local.linear;
    world.rotation = parent.rotation * local.rotation;
    // The parent's scale and rotation also act on the child's offset: under a parent scaled by 2,
    // a local x of 3 lands 6 from the parent's origin along its x axis.
    world.origin = parent.apply(local.origin);
    return world;
}

}  // namespace kzc::render
