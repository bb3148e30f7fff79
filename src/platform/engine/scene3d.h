// 3D components: meshes with per-vertex colours and normals, collision shapes made from them,
// polylines, 3D text, orthographic cameras with viewports, colour gradients.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math_types.h"
#include "platform/engine/object.h"

namespace kzc::engine {

// Reuses its buffers: setting fewer or as many entries as before allocates nothing.
class Mesh {
  public:
    std::vector<Vec3> vertices;
    std::vector<int> triangles;
    std::vector<Color> colors;
    std::vector<Vec3> normals;
    void clear();
    void setVertices(std::span<const Vec3> v) { vertices.assign(v.begin(), v.end()); }
    void setTriangles(std::span<const int> t) { triangles.assign(t.begin(), t.end()); }
    void setColors(std::span<const Color> c) { colors.assign(c.begin(), c.end()); }
    // Smooth normals: each vertex the normalised sum of its triangles' face normals.
    void recalculateNormals();
    bool empty() const { return vertices.empty() || triangles.empty(); }
    // Bumped on every change, so a presenter uploads only new geometry.
    unsigned version = 0;
};

class MeshFilter : public ComponentOf<MeshFilter> {
  public:
    static constexpr const char* kTypeName = "MeshFilter";
    std::shared_ptr<Mesh> mesh;
    // A deep copy gets its own mesh.
    MeshFilter() = default;
    MeshFilter(const MeshFilter& o)
        : ComponentOf<MeshFilter>(o), mesh(o.mesh ? std::make_shared<Mesh>(*o.mesh) : nullptr) {}
    MeshFilter& operator=(const MeshFilter&) = delete;
};

// A collision shape made from a mesh: a copy of its triangles and their bounds.
class MeshCollider : public ComponentOf<MeshCollider> {
  public:
    static constexpr const char* kTypeName = "MeshCollider";
    std::vector<Vec3> vertices;
    std::vector<int> triangles;
    Vec3 boundsMin, boundsMax;
    void setShape(const Mesh& mesh);
    // setShape for a mesh whose triangles are those of the last setShape: only the vertices and
    // the bounds are taken again.
    void setVertices(const Mesh& mesh);
    // setVertices for a mesh whose vertices from `changedBefore` on are those the shape holds:
    // only the ones before it are copied, and the bounds of the rest are kept from the last time
    // they were read. The same shape and bounds as setVertices.
    void setVertices(const Mesh& mesh, std::size_t changedBefore);
    void clearShape();

  private:
    // The bounds of vertices[tailFrom_...] (NaN left out), when tailFrom_ is below the size.
    std::size_t tailFrom_ = static_cast<std::size_t>(-1);
    Vec3 tailMin_, tailMax_;
};

class LineRenderer : public ComponentOf<LineRenderer> {
  public:
    static constexpr const char* kTypeName = "LineRenderer";
    std::vector<Vec3> positions;
    float startWidth = 0.1f, endWidth = 0.1f;
    int numCornerVertices = 0, numCapVertices = 0;
    Color startColor, endColor;
    std::string material;
    bool useWorldSpace = true;
    void configure(const SceneData& data) override;
};

class TextMesh : public ComponentOf<TextMesh> {
  public:
    static constexpr const char* kTypeName = "TextMesh";
    std::string text;
    int tabSize = 4;
    Color color{0, 0, 0, 1};
    float characterSize = 1;
    int fontSize = 0;
    void configure(const SceneData& data) override;
};

class Camera : public ComponentOf<Camera> {
  public:
    static constexpr const char* kTypeName = "Camera";
    bool orthographic = true;
    float orthographicSize = 5;
    Rect rect{0, 0, 1, 1};  // viewport as fractions of the screen, origin lower left
    Color background{0, 0, 0, 0};
    bool clear = false;
    void configure(const SceneData& data) override;
};

class Gradient {
  public:
    struct Key {
        float time;
        Color color;
    };
    std::vector<Key> keys{{0, Color{0, 0, 1, 1}}, {1, Color{1, 0, 0, 1}}};
    // The colour at t (0-1), blended linearly between keys.
    Color evaluate(float t) const;
};

}  // namespace kzc::engine
