// A collision shape that takes only the redrawn vertices keeps the shape and bounds of one that
// takes them all, wherever the extremes (and NaN) sit and however the unchanged tail moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/engine/scene3d.h"

namespace kzc::engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bounds compared as a scan gives them: NaN where the scan keeps NaN.
void expectSameBounds(const MeshCollider& got, const MeshCollider& want) {
    auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (auto [g, w] : {std::pair{got.boundsMin, want.boundsMin}, {got.boundsMax, want.boundsMax}}) {
        EXPECT_TRUE(same(g.x, w.x) && same(g.y, w.y) && same(g.z, w.z))
            << g.x << "," << g.y << "," << g.z << " want " << w.x << "," << w.y << "," << w.z;
    }
}

TEST(MeshColliderTest, TakingOnlyTheChangedVerticesGivesTheWholeScansShapeAndBounds) {
    struct Step {
        const char* what;
        std::size_t changed;  // vertices from here on are as the shape holds them
        std::size_t at;       // the vertex set to `value` before the step
        Vec3 value;
    };
    // Ten vertices; each step changes one vertex before `changed` (or, for the tail cases, sets
    // the tail before the first partial take).
    const Step steps[] = {
        {"an extreme in the redrawn part", 4, 2, {-5, 9, 1}},
        {"the same split again", 4, 3, {0, 0, 0}},
        {"the split moves: the tail's first vertex is read", 6, 5, {1, 1, 1}},
        {"the front is NaN", 6, 0, {kNaN, 2, 2}},
        {"the front is a number again", 3, 0, {0, 0, 0}},
        {"the split moves back", 2, 1, {2, -7, 3}},
    };
    Mesh mesh;
    mesh.vertices = {{0, 0, 0},  {1, 1, 1},    {2, 2, 2}, {3, 3, 3}, {4, 4, 4},
                     {5, -8, 5}, {6, 6, kNaN}, {7, 7, 7}, {8, 8, 8}, {-9, 9, 20}};
    mesh.triangles = {0, 1, 2};
    MeshCollider partial;
    partial.setShape(mesh);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        mesh.vertices[step.at] = step.value;
        partial.setVertices(mesh, step.changed);
        MeshCollider whole;
        whole.setShape(mesh);
        ASSERT_EQ(partial.vertices.size(), whole.vertices.size());
        for (std::size_t k = 0; k < whole.vertices.size(); ++k) {
            const Vec3 a = partial.vertices[k], b = whole.vertices[k];
            EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << "vertex " << k;
        }
        expectSameBounds(partial, whole);
    }
    // The tail's first vertex holds the only extreme of its part.
    mesh.vertices.assign(10, Vec3{1, 1, 1});
    mesh.vertices[4] = {-3, 30, -3};
    partial.setShape(mesh);
    mesh.vertices[0] = {2, 2, 2};
    partial.setVertices(mesh, 4);
    MeshCollider whole;
    whole.setShape(mesh);
    expectSameBounds(partial, whole);
}

}  // namespace
}  // namespace kzc::engine
