/*
 * Implements the geometry, scene settings and colour blending of the 3D components. Mesh arrays
 * are edited in place and a version counter tells readers that they changed; a collider copies
 * from a mesh and does not follow its later edits. The configure methods pass each field's present
 * value as the fallback, so settings missing from the scene data keep their defaults.
 */
#include "platform/engine/scene3d.h"

#include <algorithm>

#include "platform/engine/scene_data.h"

namespace kzc::engine {

// Clearing vectors keeps their capacity, so refilling the mesh can reuse the memory.
void Mesh::clear() {
    vertices.clear();
    triangles.clear();
    colors.clear();
    normals.clear();
    ++version;
}

void Mesh::recalculateNormals() {
    normals.assign(vertices.size(), Vec3{0, 0, 0});
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        auto a = static_cast<std::size_t>(triangles[t]), b = static_cast<std::size_t>(triangles[t + 1]),
             c = static_cast<std::size_t>(triangles[t + 2]);
        // A triangle with an index outside the vertices is skipped; a negative index becomes a
        // huge size_t in the cast and is caught here too.
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Left unnormalised: the cross product's length is twice the triangle's area, so larger
        // triangles weigh more in the smoothed normal.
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

void MeshCollider::setVertices(const Mesh& mesh) {
    vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
    if (vertices.empty()) {
        boundsMin = boundsMax = {};
        return;
    }
    // Starts from a real vertex, since starting from zero would stretch the bounds to the origin.
    boundsMin = boundsMax = vertices.front();
    for (auto& v : vertices) {
        boundsMin = {std::min(boundsMin.x, v.x), std::min(boundsMin.y, v.y), std::min(boundsMin.z, v.z)};
        boundsMax = {std::max(boundsMax.x, v.x), std::max(boundsMax.y, v.y), std::max(boundsMax.z, v.z)};
    }
}

void MeshCollider::clearShape() {
    vertices.clear();
    triangles.clear();
    boundsMin = boundsMax = {};
}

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

// Keys must be in ascending time. Outside their range the nearest end colour holds, and no keys
// give a default Color.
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
