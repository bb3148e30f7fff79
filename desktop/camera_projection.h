// The 3D arithmetic of the spectrum views: object-to-world matrices composed through the
// parents (rotation order z, then x, then y, in degrees, left-handed with z forward), and the
// orthographic view-projection a Camera gives. Column-major 4 × 4, ready for OpenGL.
#pragma once

#include <array>

#include "platform/engine/math_types.h"
#include "platform/engine/object.h"

namespace kzc::engine {
class Camera;
}

namespace kzc::desktop {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    float& at(int row, int col) {
        return m[static_cast<std::size_t>(col) * 4 + static_cast<std::size_t>(row)];
    }
    float at(int row, int col) const {
        return m[static_cast<std::size_t>(col) * 4 + static_cast<std::size_t>(row)];
    }
    Mat4 operator*(const Mat4& o) const;
    engine::Vec3 transformPoint(const engine::Vec3& p) const;
    engine::Vec3 transformDirection(const engine::Vec3& d) const;
};

Mat4 localMatrix(const engine::Transform& t);
// The object's local matrix times every parent's.
Mat4 objectToWorld(const engine::Object& object);

// Unity-style camera planes: everything from 0.3 to 1000 units in front of the camera.
inline constexpr float kNearPlane = 0.3f;
inline constexpr float kFarPlane = 1000.f;

// World to clip space for a camera on `cameraObject`, whose viewport is `aspect` wide per unit
// of height; orthographicSize is half the view height.
Mat4 viewProjection(const engine::Object& cameraObject, const engine::Camera& camera, float aspect);

}  // namespace kzc::desktop
