/*
 * Computes mesh normals, keeps collision shapes and their bounds, reads component settings from
 * scene data and blends gradient colours. A collider holds copies, so a later mesh edit reaches it
 * only through another setShape or setVertices call. The partial setVertices caches the bounds of
 * the unchanged tail together with its start index; a full copy or clearShape drops that cache.
 */
#include "platform/engine/scene3d.h"

#include <algorithm>
#include <limits>

#include "platform/engine/scene_data.h"

namespace kzc::engine {

void Mesh::clear() {
    vertices.clear();
    triangles.clear();
    colors.clear();
    normals.clear();
    ++version;
}

void Mesh::recalculateNormals() {
    normals.assign(vertices.size(), Vec3{0, 0, 0});
    // One or two left-over indices at the end form no triangle and are skipped.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        auto a = static_cast<std::size_t>(triangles[t]), b = static_cast<std::size_t>(triangles[t + 1]),
             c = static_cast<std::size_t>(triangles[t + 2]);
        // The cast turns a negative index into a huge one, so this test drops it too.
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Left unnormalised, the cross product is twice the triangle's area long, so larger faces
        // weigh more: a right angle with sides 2 and 3 adds a vector of length 6.
        Vec3 n = cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        normals[a] = normals[a] + n;
        normals[b] = normals[b] + n;
        normals[c] = normals[c] + n;
    }
    for (auto& n : normals) n = normalized(n);
    ++version;
}

void MeshCollider::setShape(const Mesh& mesh) {
    triangles.assign(mesh.triangles.begin(), mesh.triangles.end());
    setVertices(mesh);
}

namespace {

// Folds the bounds of `vertices` into min and max as a scan from the first vertex does: a value is
// taken when it is below (above) the bound so far, so NaN never is.
void widen(std::span<const Vec3> vertices, Vec3& min, Vec3& max) {
    Vec3 lo = min, hi = max;  // kept in registers through the loop
    for (const Vec3& v : vertices) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    min = lo;
    max = hi;
}

}  // namespace

void MeshCollider::setVertices(const Mesh& mesh) {
    vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
    // No split point that passes the range check in the partial version equals this value, so the
    // next partial call scans its tail afresh.
    tailFrom_ = static_cast<std::size_t>(-1);
    if (vertices.empty()) {
        boundsMin = boundsMax = {};
        return;
    }
    // Starting from a vertex instead of zero keeps the box from stretching to the origin.
    boundsMin = boundsMax = vertices.front();
    widen(vertices, boundsMin, boundsMax);
}

void MeshCollider::setVertices(const Mesh& mesh, std::size_t changedBefore) {
    const std::size_t size = mesh.vertices.size();
    // A different size, or a split that leaves one part empty, needs the full copy.
    if (vertices.size() != size || changedBefore == 0 || changedBefore >= size) return setVertices(mesh);
    std::copy_n(mesh.vertices.begin(), changedBefore, vertices.begin());
    // With 1000 vertices and a split at 100, the first call scans the 900 held ones; repeated
    // calls with 100 scan only the first 100.
    if (tailFrom_ != changedBefore) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Infinities are neutral in the merge below, so a tail of nothing but NaN leaves the
        // bounds as they are.
        tailMin_ = {inf, inf, inf};
        tailMax_ = {-inf, -inf, -inf};
        widen(std::span(vertices).subspan(changedBefore), tailMin_, tailMax_);
        tailFrom_ = changedBefore;
    }
    // The same start as in the full version: a NaN in the first vertex stays in the bounds either
    // way.
    boundsMin = boundsMax = vertices.front();
    widen(std::span(vertices).first(changedBefore), boundsMin, boundsMax);
    boundsMin = {std::min(boundsMin.x, tailMin_.x), std::min(boundsMin.y, tailMin_.y),
                 std::min(boundsMin.z, tailMin_.z)};
    boundsMax = {std::max(boundsMax.x, tailMax_.x), std::max(boundsMax.y, tailMax_.y),
                 std::max(boundsMax.z, tailMax_.z)};
}

void MeshCollider::clearShape() {
    vertices.clear();
    tailFrom_ = static_cast<std::size_t>(-1);
    triangles.clear();
    boundsMin = boundsMax = {};
}

// The current value is the fallback, so a missing key leaves the field as it was. Positions,
// corner and cap counts and useWorldSpace are not read from the data.
void LineRenderer::configure(const SceneData& d) {
    startWidth = d.number("startWidth", startWidth);
    endWidth = d.number("endWidth", endWidth);
    startColor = d.color("startColor", startColor);
    endColor = d.color("endColor", endColor);
    material = d.string("material", material);
}

void TextMesh::configure(const SceneData& d) {
    text = d.string("text", text);
    tabSize = d.integer("tabSize", tabSize);
    color = d.color("color", color);
    characterSize = d.number("characterSize", characterSize);
    fontSize = d.integer("fontSize", fontSize);
}

void Camera::configure(const SceneData& d) {
    orthographic = d.boolean("orthographic", orthographic);
    orthographicSize = d.number("orthographicSize", orthographicSize);
    rect = d.rect("rect", rect);
    background = d.color("background", background);
    clear = d.boolean("clear", clear);
}

// Keys must be in ascending time order, since the first key at or after t ends the segment.
// Outside the keys the nearest end colour holds.
Color Gradient::evaluate(float t) const {
    if (keys.empty()) return {};
    t = std::clamp(t, 0.f, 1.f);
    if (t <= keys.front().time) return keys.front().color;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            const Key& a = keys[i - 1];
            const Key& b = keys[i];
            float span = b.time - a.time;
            // With the default keys, t = 0.25 gives f = 0.25 and the colour (0.25, 0, 0.75, 1).
            float f = span > 0 ? (t - a.time) / span : 1;
            return {a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                    a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
        }
    }
    return keys.back().color;
}

}  // namespace kzc::engine
