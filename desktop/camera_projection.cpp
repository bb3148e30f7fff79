/*
 * Builds the 4 × 4 matrices that carry points from an object's own space to the world and on to
 * clip space. localMatrix turns one transform into a matrix, objectToWorld chains these up through
 * the parents, and viewProjection inverts the camera's world pose and scales the result to the
 * view. Vectors are columns, so the right-hand factor of a product acts first.
 */
#include "desktop/camera_projection.h"

#include <cmath>
#include <numbers>

#include "platform/engine/scene3d.h"

namespace kzc::desktop {

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
            r.at(row, col) = s;
        }
    }
    return r;
}

// Affine matrices give w = 1 and skip the division. A w of 0 skips it too, and the point comes
// back undivided.
engine::Vec3 Mat4::transformPoint(const engine::Vec3& p) const {
    float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    if (w != 0 && w != 1) return {x / w, y / w, z / w};
    return {x, y, z};
}

// The translation column is left out, since moving an object does not turn its directions. Scale
// stays in the result, which is not normalised.
engine::Vec3 Mat4::transformDirection(const engine::Vec3& d) const {
    return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
            at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
            at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

namespace {

// i and j are the two axes that follow `axis` in cyclic order. Axis 1 (y) gives i = 2 and j = 0,
// so 90 degrees about y takes +z to +x.
Mat4 rotationAbout(int axis, float degrees) {
    float a = degrees * std::numbers::pi_v<float> / 180.f;
    float c = std::cos(a), s = std::sin(a);
    Mat4 r;
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.at(i, i) = c;
    r.at(i, j) = -s;
    r.at(j, i) = s;
    r.at(j, j) = c;
    return r;
}

}  // namespace

Mat4 localMatrix(const engine::Transform& t) {
    Mat4 translate;
    translate.at(0, 3) = t.localPosition.x;
    translate.at(1, 3) = t.localPosition.y;
    translate.at(2, 3) = t.localPosition.z;
    Mat4 rotate = rotationAbout(1, t.localEulerAngles.y) * rotationAbout(0, t.localEulerAngles.x) *
                  rotationAbout(2, t.localEulerAngles.z);
    Mat4 scale;
    scale.at(0, 0) = t.localScale.x;
    scale.at(1, 1) = t.localScale.y;
    scale.at(2, 2) = t.localScale.z;
    // Scale acts first, along the object's own axes, and translation last, so localPosition is
    // neither scaled nor turned by the object itself.
    return translate * rotate * scale;
}

Mat4 objectToWorld(const engine::Object& object) {
    Mat4 m = localMatrix(object.transform);
    for (const engine::Object* p = object.parent(); p; p = p->parent()) m = localMatrix(p->transform) * m;
    return m;
}

Mat4 viewProjection(const engine::Object& cameraObject, const engine::Camera& camera, float aspect) {
    Mat4 world = objectToWorld(cameraObject);
    // The camera's axes without scale: the view matrix is the inverse of a rigid motion.
    engine::Vec3 axes[3];
    for (int c = 0; c < 3; ++c)
        axes[c] = engine::normalized({world.at(0, c), world.at(1, c), world.at(2, c)});
    engine::Vec3 eye{world.at(0, 3), world.at(1, 3), world.at(2, 3)};
    Mat4 view;
    for (int r = 0; r < 3; ++r) {
        const auto& a = axes[r];
        view.at(r, 0) = a.x;
        view.at(r, 1) = a.y;
        view.at(r, 2) = a.z;
        // Minus the eye's distance along each axis, which puts the eye itself at the origin.
        view.at(r, 3) = -(a.x * eye.x + a.y * eye.y + a.z * eye.z);
    }
    // A size or aspect that is not positive falls back to 1, which keeps the divisions below
    // finite. A size of 5 with aspect 2 gives halfWidth 10, so x = 10 lands on the clip edge at 1.
    float halfHeight = camera.orthographicSize > 0 ? camera.orthographicSize : 1.f;
    float halfWidth = halfHeight * (aspect > 0 ? aspect : 1.f);
    Mat4 proj;
    proj.at(0, 0) = 1.f / halfWidth;
    proj.at(1, 1) = 1.f / halfHeight;
    // Depth runs from -1 at the near plane to 1 at the far plane, growing with the distance in
    // front of the camera.
    proj.at(2, 2) = 2.f / (kFarPlane - kNearPlane);
    proj.at(2, 3) = -(kFarPlane + kNearPlane) / (kFarPlane - kNearPlane);
    return proj * view;
}

}  // namespace kzc::desktop
