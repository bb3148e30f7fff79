// One channel's spectrum over time as a coloured surface: 31 rows (30 Hz at z = 0 down to 0 Hz
// at z = 30) by up to 141 time columns (x = 0 the newest second), height 0.2 × value.
//
// The vertex, index and colour buffers are sized once for 141 columns and reused by every
// redraw; the mesh's and the collision shape's vectors keep their capacity too, so a redraw
// allocates nothing.
#pragma once

#include <memory>
#include <vector>

#include "display/gradient_table.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene3d.h"

namespace kzc::display {

class SurfaceChart : public engine::BehaviourOf<SurfaceChart> {
  public:
    static constexpr const char* kTypeName = "SurfaceChart";
    static constexpr int kMaxColumns = 141;
    static constexpr int kRows = 31;

    int zSize = 31;
    std::shared_ptr<engine::Mesh> mesh;
    std::vector<engine::Vec3> vertices;
    std::vector<int> triangles;
    std::vector<engine::Color> colors;
    engine::Gradient gradient;
    float minHeight = 0;
    float maxHeight = 10;

    // Reads "gradient" ([{"time": 0, "color": "#rrggbb"}, ...]), "minHeight" and "maxHeight".
    void configure(const engine::SceneData& data) override;
    void Start() override;

    void Init();
    // yValue: 31 values per second, oldest second first, bin 0 first within a second. The three
    // times are accepted for the callers' sake; only yValue shapes the surface.
    void UpdateChart(const std::vector<double>& yValue, int scopeStartTime, int scopeEndTime, int endTime);
    void DestroyMesh();

    // Time columns drawn by the last UpdateChart (0 before the first).
    int columns() const { return columns_; }

  private:
    void attachNewMesh();
    void reserveBuffers();
    // normalisedBefore: the normals past it are known to be a zero sum's.
    void gridNormals(int cols, std::size_t normalisedBefore);
    int columns_ = 0;
    GradientTable colorTable_;
    std::vector<int> colourPoints_;  // the table's point for each drawn vertex
    // The entries the last redraw coloured and normalised; past them the colour array is black and
    // the mesh's normals are a zero sum's.
    std::size_t colouredBefore_ = 0;
    std::size_t normalsBefore_ = 0;
    // The redraw's scratch for the vertex normals, one component per array: the heights, the x
    // and z of each quad's two face normals (their y is 1), the sums and the normals.
    struct NormalScratch {
        std::vector<float> heights, firstX, firstZ, secondX, secondZ;
        std::vector<float> sumX, sumY, sumZ, normalX, normalY, normalZ;
        void reserve(std::size_t vertexCount, std::size_t quadCount);
        void size(std::size_t vertexCount, std::size_t quadCount);
    };
    NormalScratch normalScratch_;
    static void vertexSums(NormalScratch& s, std::size_t width);
    // The width, mesh (and its version) and collision shape the triangles were last made for and
    // handed to.
    int trianglesFor_ = 0;
    const engine::Mesh* trianglesMesh_ = nullptr;
    const engine::MeshCollider* trianglesCollider_ = nullptr;
    unsigned trianglesVersion_ = 0;
};

}  // namespace kzc::display
