/*
 * Feeds a chart made-up spectra, 31 values a second with the oldest second first, and checks the
 * mesh, colours and collision shape that come out. UpdateChart turns the data round, so the newest
 * second is column 0 and the highest bin is row 0. Rows are packed at the current width inside a
 * buffer of fixed size, so a narrower draw leaves older vertices behind it. The tests cover that
 * layout, input too short or too long, colouring, buffer reuse, and the mesh's life from Init to
 * DestroyMesh.
 */
#include "display/surface_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "display_world.h"

namespace kzc::display {
namespace {

using engine::Color;
using engine::Vec3;

// 31 values per second, oldest second first; value of (second, bin) chosen so that every vertex
// tells where it came from.
std::vector<double> spectra(int seconds) {
    std::vector<double> v;
    for (int s = 0; s < seconds; ++s) {
        // Second 2, bin 3 gives 0.53 and sits at index 2 × 31 + 3 = 65.
        for (int b = 0; b < 31; ++b) v.push_back(s * 0.25 + b * 0.01);
    }
    return v;
}

// Where row i, column x must lie when the input is spectra(seconds). Of 3 seconds, row 0 and
// column 0 show second 2, bin 30: 0.5 + 0.3 = 0.8, drawn at height 0.16. The sum is written just
// as in spectra, because the tests compare the floats exactly.
Vec3 expectedVertex(int seconds, int i, int x) {
    const double value = (seconds - 1 - x) * 0.25 + (30 - i) * 0.01;
    return {static_cast<float>(x), 0.2f * static_cast<float>(value), static_cast<float>(i)};
}

class SurfaceChartTest : public ::testing::Test {
  protected:
    // Must stay ahead of chart, which is bound to an object this world provides.
    testing::DisplayWorld w{"surface"};
    SurfaceChart& chart = *w.ch1;
};

TEST_F(SurfaceChartTest, FewerThanTwoSecondsLeaveTheSurfaceAsItWas) {
    chart.UpdateChart(spectra(3), 0, 0, 0);
    // These are copies, so they keep the three-second surface whatever the later calls do to the
    // mesh.
    const auto vertices = chart.mesh->vertices;
    const auto triangles = chart.mesh->triangles;
    const unsigned version = chart.mesh->version;
    // No data, one value short of a second, exactly one second, and one value short of two. The
    // unchanged version shows that the mesh was not even rewritten with the same contents.
    for (std::size_t count : {0u, 30u, 31u, 61u}) {
        SCOPED_TRACE(count);
        std::vector<double> few(count, 7.0);
        chart.UpdateChart(few, 0, 0, 0);
        EXPECT_EQ(chart.mesh->version, version);
        EXPECT_EQ(chart.mesh->vertices, vertices);
        EXPECT_EQ(chart.mesh->triangles, triangles);
        EXPECT_EQ(chart.columns(), 3);
    }
}

TEST_F(SurfaceChartTest, VertexLayoutAndTrianglesForEachWidth) {
    for (int seconds : {2, 3, 60, 140}) {
        SCOPED_TRACE(seconds);
        chart.UpdateChart(spectra(seconds), 0, 0, 0);
        const auto& m = *chart.mesh;
        // The vertex count stays at 31 × 141 for every width; only the number of triangles follows
        // the data. At 60 seconds that is 59 × 30 quads of two triangles, 10620 indexes.
        ASSERT_EQ(m.vertices.size(), 31u * 141u);
        ASSERT_EQ(m.triangles.size(), static_cast<std::size_t>(seconds - 1) * 30 * 6);
        for (int i : {0, 1, 15, 30}) {
            for (int x : {0, 1, seconds - 1}) {
                EXPECT_EQ(m.vertices[static_cast<std::size_t>(i * seconds + x)],
                          expectedVertex(seconds, i, x))
                    << "row " << i << " column " << x;
            }
        }
        // The first quad and the last one.
        const int c = seconds;
        // A step down one row adds the width c to the index. For c = 3 the first quad is 0, 3, 1
        // and 1, 3, 4.
        EXPECT_EQ(std::vector<int>(m.triangles.begin(), m.triangles.begin() + 6),
                  (std::vector<int>{0, c, 1, 1, c, c + 1}));
        // The last quad starts at row 29, column c - 2. For c = 3 that is vertex 88, and its far
        // corner, 92, is the last of the 93 drawn vertices.
        const int v = 29 * c + (c - 2);
        EXPECT_EQ(std::vector<int>(m.triangles.end() - 6, m.triangles.end()),
                  (std::vector<int>{v, v + c, v + 1, v + 1, v + c, v + c + 1}));
        EXPECT_EQ(m.colors.size(), m.vertices.size());
        EXPECT_EQ(m.normals.size(), m.vertices.size());
        auto* collider = chart.gameObject().getComponent<engine::MeshCollider>();
        EXPECT_EQ(collider->triangles, m.triangles);
        EXPECT_EQ(collider->vertices, m.vertices);
    }
}

// What is drawn equals the plain computation: the whole vertex buffer (older, wider surfaces'
// vertices left beyond the drawn ones), the grid's triangles, Mesh::recalculateNormals over all
// of it, the gradient for the drawn vertices, and a collision shape of the same mesh. The widths
// grow, shrink and repeat, over uneven heights.
TEST_F(SurfaceChartTest, DrawnSurfaceEqualsThePlainComputation) {
    chart.gradient.keys = {{0, Color{0, 0, 1, 1}}, {0.5f, Color{0, 1, 0, 1}}, {1, Color{1, 0, 0, 1}}};
    // All zeros, as the chart's own vertices are before the first draw.
    std::vector<Vec3> previous(31 * 141);
    int step = 0;
    for (int seconds : {140, 60, 60, 2, 141, 3, 3}) {
        SCOPED_TRACE(seconds);
        std::vector<double> values(static_cast<std::size_t>(seconds) * 31);
        // The step counter runs on from one draw to the next, so a repeated width still gets
        // different heights. Values stay from 0 to below 60, and those above 50 reach past the top
        // of the gradient.
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<double>((k * 7919 + static_cast<std::size_t>(step++) * 131) % 600) / 10.0;
        chart.UpdateChart(values, 0, 0, 0);
        const engine::Mesh& m = *chart.mesh;

        engine::Mesh plain;
        // Start from what the last draw left. After 140 columns, a draw of 60 overwrites vertices
        // 0 to 1859 and the rest must keep their old places.
        plain.vertices = previous;
        for (int i = 0; i < 31; ++i) {
            for (int x = 0; x < seconds; ++x) {
                const double v = values[static_cast<std::size_t>((seconds - 1 - x) * 31 + (30 - i))];
                plain.vertices[static_cast<std::size_t>(i * seconds + x)] = {
                    static_cast<float>(x), 0.2f * static_cast<float>(v), static_cast<float>(i)};
            }
        }
        for (int i = 0; i < 30; ++i) {
            for (int x = 0; x < seconds - 1; ++x) {
                const int v = i * seconds + x;
                plain.triangles.insert(plain.triangles.end(),
                                       {v, v + seconds, v + 1, v + 1, v + seconds, v + seconds + 1});
            }
        }
        plain.recalculateNormals();
        EXPECT_EQ(m.vertices, plain.vertices);
        EXPECT_EQ(m.triangles, plain.triangles);
        EXPECT_EQ(m.normals, plain.normals);
        ASSERT_EQ(m.colors.size(), plain.vertices.size());
        const std::size_t drawn = static_cast<std::size_t>(seconds) * 31;
        for (std::size_t k = 0; k < m.colors.size(); ++k) {
            const float t = std::clamp(
                (plain.vertices[k].y - chart.minHeight) / (chart.maxHeight - chart.minHeight), 0.f, 1.f);
            // Only vertices of this draw take a gradient colour; leftovers have a position but
            // stay transparent black.
            if (k >= drawn) {
                ASSERT_EQ(m.colors[k], (Color{0, 0, 0, 0})) << k;
                continue;
            }
            // Within one 8-bit step of the blend.
            const Color want = chart.gradient.evaluate(t);
            for (auto [got, wanted] : {std::pair{m.colors[k].r, want.r},
                                       {m.colors[k].g, want.g},
                                       {m.colors[k].b, want.b},
                                       {m.colors[k].a, want.a}})
                ASSERT_NEAR(got, wanted, 1.f / 255) << k;
        }
        engine::MeshCollider plainShape;
        plainShape.setShape(plain);
        auto* collider = chart.gameObject().getComponent<engine::MeshCollider>();
        EXPECT_EQ(collider->vertices, plainShape.vertices);
        EXPECT_EQ(collider->triangles, plainShape.triangles);
        EXPECT_EQ(collider->boundsMin, plainShape.boundsMin);
        EXPECT_EQ(collider->boundsMax, plainShape.boundsMax);
        // Carry on from the plain result, not the chart's buffer, so a wrong leftover vertex
        // cannot become the next round's expectation.
        previous = plain.vertices;
    }
}

TEST_F(SurfaceChartTest, ColoursFollowTheGradientBetweenMinAndMaxHeight) {
    const Color low{0, 0, 1, 1}, high{1, 0, 0, 1};
    chart.gradient.keys = {{0, low}, {1, high}};
    // Heights 0, 5, 10 and 12 (values 0, 25, 50, 60): ends, middle and beyond the end.
    std::vector<double> v;
    // Each value fills all 31 bins of one second, so every row has the same colours and row 0 is
    // enough to check.
    for (double value : {0.0, 25.0, 50.0, 60.0}) v.insert(v.end(), 31, value);
    chart.UpdateChart(v, 0, 0, 0);
    const auto& colors = chart.mesh->colors;
    // Column x holds second 3 - x.
    EXPECT_EQ(colors[3], low);
    EXPECT_NEAR(colors[2].r, 0.5f, 1.f / 255);
    EXPECT_NEAR(colors[2].b, 0.5f, 1.f / 255);
    EXPECT_EQ(colors[1], high);
    EXPECT_EQ(colors[0], high);
    // Entries past the drawn columns are a fresh colour array's, transparent black.
    EXPECT_EQ(colors[4 * 31], (Color{0, 0, 0, 0}));

    // With no span between the heights the position on the gradient would be a division by zero;
    // the whole drawn surface takes the lowest colour instead.
    chart.minHeight = chart.maxHeight = 10;
    chart.UpdateChart(v, 0, 0, 0);
    for (std::size_t k = 0; k < 4 * 31; ++k) ASSERT_EQ(chart.mesh->colors[k], low) << k;
}

TEST_F(SurfaceChartTest, RedrawsReuseEveryBuffer) {
    // The first draw is the widest of this test, so none of the later ones needs more room. An
    // unchanged data pointer means the vector was not reallocated, both in the chart's own arrays
    // and in the mesh's.
    chart.UpdateChart(spectra(140), 0, 0, 0);
    const auto* vertices = chart.vertices.data();
    const auto* triangles = chart.triangles.data();
    const auto* colors = chart.colors.data();
    const auto* meshVertices = chart.mesh->vertices.data();
    const auto* meshTriangles = chart.mesh->triangles.data();
    const auto* meshColors = chart.mesh->colors.data();
    const auto* meshNormals = chart.mesh->normals.data();
    for (int seconds : {60, 2, 140, 60}) {
        chart.UpdateChart(spectra(seconds), 0, 0, 0);
        EXPECT_EQ(chart.vertices.data(), vertices);
        EXPECT_EQ(chart.triangles.data(), triangles);
        EXPECT_EQ(chart.colors.data(), colors);
        EXPECT_EQ(chart.mesh->vertices.data(), meshVertices);
        EXPECT_EQ(chart.mesh->triangles.data(), meshTriangles);
        EXPECT_EQ(chart.mesh->colors.data(), meshColors);
        EXPECT_EQ(chart.mesh->normals.data(), meshNormals);
    }
}

TEST_F(SurfaceChartTest, LifecycleOfTheMesh) {
    // First run and Init attach a fresh empty mesh to the mesh holder; Init zeroes the vertices.
    auto* filter = chart.gameObject().getComponent<engine::MeshFilter>();
    EXPECT_EQ(filter->mesh, chart.mesh);
    EXPECT_TRUE(chart.mesh->empty());
    EXPECT_EQ(chart.zSize, 31);
    EXPECT_EQ(chart.vertices, std::vector<Vec3>(31 * 141));

    chart.UpdateChart(spectra(10), 0, 0, 0);
    chart.DestroyMesh();
    EXPECT_TRUE(chart.mesh->vertices.empty());
    EXPECT_TRUE(chart.mesh->triangles.empty());
    EXPECT_EQ(chart.vertices[0], expectedVertex(10, 0, 0));  // the chart's own vertices stay

    auto old = chart.mesh;
    // Init swaps in another mesh object, so the holder must be pointed at it too, or it would go
    // on holding the emptied one.
    chart.Init();
    EXPECT_NE(chart.mesh, old);
    EXPECT_EQ(filter->mesh, chart.mesh);
    EXPECT_EQ(chart.vertices[0], Vec3{});
}

TEST_F(SurfaceChartTest, MoreSecondsThanTheSurfaceHoldsDrawTheNewest) {
    // Columns stop at 141, so column 140 shows second 9 and the nine oldest seconds, 0 to 8, are
    // left out. The expected vertices still count from 150, since the newest second is 149.
    chart.UpdateChart(spectra(150), 0, 0, 0);
    EXPECT_EQ(chart.columns(), 141);
    EXPECT_EQ(chart.mesh->vertices[0], expectedVertex(150, 0, 0));
    EXPECT_EQ(chart.mesh->vertices[140], expectedVertex(150, 0, 140));
}

}  // namespace
}  // namespace kzc::display
