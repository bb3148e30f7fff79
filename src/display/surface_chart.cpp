#include "display/surface_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene_data.h"

namespace kzc::display {

namespace {

constexpr std::size_t kVertexCapacity =
    static_cast<std::size_t>(SurfaceChart::kRows) * SurfaceChart::kMaxColumns;
// Two triangles for each of 140 × 30 cells, 25200 indices at full width.
constexpr std::size_t kIndexCapacity =
    static_cast<std::size_t>(SurfaceChart::kMaxColumns - 1) * (SurfaceChart::kRows - 1) * 6;

// "#rrggbb", "#rrggbbaa" or [r, g, b, a] in 0-1.
engine::Color colorOf(const json::Json& v, engine::Color fallback) {
    // A channel that is not a number takes the fallback's, but alpha becomes 1 when it is absent
    // or not a number.
    if (v.is_array() && v.size() >= 3) {
        auto at = [&](std::size_t i, float f) {
            return i < v.size() && v[i].is_number() ? v[i].get<float>() : f;
        };
        return {at(0, fallback.r), at(1, fallback.g), at(2, fallback.b), at(3, 1)};
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // Two hex digits starting at i, scaled to 0-1: "80" is 8 * 16 + 0 = 128, about 0.502.
        auto hex = [&](std::size_t i) {
            int n = 0;
            for (std::size_t k = i; k < i + 2; ++k) {
                const char c = s[k];
                n = n * 16 + (c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : c - 'A' + 10);
            }
            return static_cast<float>(n) / 255.f;
        };
        // The length checks keep hex inside the string: blue ends at index 6 and alpha at index 8.
        if (s.size() >= 7 && s[0] == '#') return {hex(1), hex(3), hex(5), s.size() >= 9 ? hex(7) : 1.f};
    }
    return fallback;
}

// The x and z of the two face normals of each quad of a grid of heights, `width` columns by
// kRows rows (the normals' y is 1).
// Triangle (v, v + width, v + 1): edges (0, below - here, 1) and (1, right - here, 0).
// Triangle (v + 1, v + width, v + width + 1): edges (-1, below - right, 1) and (0, across - right, 1).
void faceNormals(const float* __restrict h, std::size_t width, float* __restrict f0x, float* __restrict f0z,
                 float* __restrict f1x, float* __restrict f1z) {
    const std::size_t quadsPerRow = width - 1;
    for (std::size_t i = 0; i + 1 < SurfaceChart::kRows; ++i) {
        const float* here = h + i * width;
        const float* below = here + width;
        const std::size_t q = i * quadsPerRow;
        for (std::size_t x = 0; x < quadsPerRow; ++x) {
            const float b1 = below[x] - here[x], c1 = here[x + 1] - here[x];
            f0x[q + x] = b1 * 0.f - c1;
            f0z[q + x] = 0.f * c1 - b1;
            const float b2 = below[x] - here[x + 1], c2 = below[x + 1] - here[x + 1];
            f1x[q + x] = b2 - c2;
            f1z[q + x] = -c2 - b2 * 0.f;
        }
    }
}

// One row of sums for the vertices inside the grid, each with all six faces: quad (i-1, x-1)'s
// second, quad (i-1, x)'s first and second, quad (i, x-1)'s first and second, quad (i, x)'s first.
// `up` and `down` are the faces of the quad rows above and below the vertex row.
void insideSums(const float* __restrict upFirst, const float* __restrict upSecond,
                const float* __restrict downFirst, const float* __restrict downSecond,
                std::size_t quadsPerRow, float* __restrict sum) {
    for (std::size_t x = 1; x < quadsPerRow; ++x)
        sum[x] = 0.f + upSecond[x - 1] + upFirst[x] + upSecond[x] + downFirst[x - 1] + downSecond[x - 1] +
                 downFirst[x];
}

// engine::normalized, term by term.
void normalise(const float* __restrict sx, const float* __restrict sy, const float* __restrict sz,
               std::size_t count, float* __restrict nx, float* __restrict ny, float* __restrict nz) {
    for (std::size_t k = 0; k < count; ++k) {
        const float len = std::sqrt(sx[k] * sx[k] + sy[k] * sy[k] + sz[k] * sz[k]);
        const bool usable = len > 1e-12f;
        nx[k] = usable ? sx[k] / len : 0.f;
        ny[k] = usable ? sy[k] / len : 1.f;
        nz[k] = usable ? sz[k] / len : 0.f;
    }
}

// The gradient table's point for each vertex's height: t = (y - minHeight) / span, 0 when the
// two heights are equal.
void tablePoints(const engine::Vec3* __restrict vertices, std::size_t count, float minHeight, float span,
                 int* __restrict points) {
    if (span == 0) {
        std::fill_n(points, count, GradientTable::pointFor(0.f));
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        points[k] = GradientTable::pointFor((vertices[k].y - minHeight) / span);
}

}  // namespace

void SurfaceChart::configure(const engine::SceneData& d) {
    minHeight = d.number("minHeight", minHeight);
    maxHeight = d.number("maxHeight", maxHeight);
    const json::Json& j = d.json();
    // A missing or empty list leaves the gradient as it was.
    if (j.contains("gradient") && j["gradient"].is_array() && !j["gradient"].empty()) {
        gradient.keys.clear();
        for (const auto& key : j["gradient"]) {
            if (!key.is_object()) continue;
            const float time =
                key.contains("time") && key["time"].is_number() ? key["time"].get<float>() : 0.f;
            gradient.keys.push_back({time, colorOf(key.value("color", json::Json()), engine::Color{})});
        }
        // Stable, so keys with the same time keep their order from the scene data.
        std::stable_sort(gradient.keys.begin(), gradient.keys.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
    }
}

void SurfaceChart::Start() {
    zSize = kRows;
    attachNewMesh();
}

void SurfaceChart::Init() {
    kzc::CallTrace::note("SurfaceChart.Init " + gameObject().name);
    zSize = kRows;
    attachNewMesh();
    vertices.assign(kVertexCapacity, engine::Vec3{});
    reserveBuffers();
    columns_ = 0;
}

void SurfaceChart::attachNewMesh() {
    mesh = std::make_shared<engine::Mesh>();
    // No drawable chart has width 0, so the next UpdateChart makes the index list again, even if
    // the new mesh happened to lie at the remembered address.
    trianglesFor_ = 0;
    mesh->vertices.reserve(kVertexCapacity);
    mesh->colors.reserve(kVertexCapacity);
    mesh->normals.reserve(kVertexCapacity);
    mesh->triangles.reserve(kIndexCapacity);
    if (!owner()) return;
    auto* filter = gameObject().getComponent<engine::MeshFilter>();
    if (!filter) filter = &gameObject().addComponent<engine::MeshFilter>();
    filter->mesh = mesh;
}

void SurfaceChart::reserveBuffers() {
    if (vertices.size() < kVertexCapacity) vertices.resize(kVertexCapacity);
    triangles.reserve(kIndexCapacity);
    colors.reserve(kVertexCapacity);
    normalScratch_.reserve(kVertexCapacity, kIndexCapacity / 6);
    colourPoints_.reserve(kVertexCapacity);
}

void SurfaceChart::UpdateChart(const std::vector<double>& yValue, int, int, int) {
    const int rows = zSize > 0 ? zSize : kRows;
    const int available = static_cast<int>(yValue.size() / static_cast<std::size_t>(rows));
    if (available < 2) return;
    int cols = available;
    if (cols > kMaxColumns) {
        // More seconds than the surface holds: the newest ones are drawn.
        kzc::Debug::log("SurfaceChart: " + std::to_string(available) + " seconds given, the newest " +
                        std::to_string(kMaxColumns) + " are drawn");
        cols = kMaxColumns;
    }
    if (rows != kRows) return;  // the surface is made for 31 frequency rows
    if (!mesh) attachNewMesh();
    reserveBuffers();

    // Vertex (i, x): bin 30 - i of the second x seconds before the newest.
    const double* newest = yValue.data() + static_cast<std::size_t>(available - 1) * kRows;
    for (int i = 0; i < kRows; ++i) {
        engine::Vec3* row = vertices.data() + static_cast<std::size_t>(i) * cols;
        for (int x = 0; x < cols; ++x) {
            const double v = newest[-static_cast<std::ptrdiff_t>(x) * kRows + (kRows - 1 - i)];
            row[x] = {static_cast<float>(x), 0.2f * static_cast<float>(v), static_cast<float>(i)};
        }
    }

    // The triangles depend on the width alone: made (and handed to the mesh and the collision
    // shape) only when it changed.
    const bool newTriangles = cols != trianglesFor_ || mesh.get() != trianglesMesh_ ||
                              mesh->version != trianglesVersion_ ||
                              mesh->triangles.size() != triangles.size();
    if (newTriangles) {
        triangles.resize(static_cast<std::size_t>(cols - 1) * (kRows - 1) * 6);
        int* t = triangles.data();
        for (int i = 0; i < kRows - 1; ++i) {
            for (int x = 0; x < cols - 1; ++x) {
                const int v = i * cols + x;
                t[0] = v;
                t[1] = v + cols;
                t[2] = v + 1;
                t[3] = v + 1;
                t[4] = v + cols;
                t[5] = v + cols + 1;
                t += 6;
            }
        }
    }

    // A fresh colour array: the first cols × 31 from the gradient, the rest transparent black.
    // Beyond what the last redraw drew the array is black already.
    if (colors.size() != vertices.size()) {
        colors.resize(vertices.size());
        colouredBefore_ = colors.size();
    }
    colorTable_.follow(gradient);
    const float span = maxHeight - minHeight;
    const std::size_t drawn = static_cast<std::size_t>(cols) * kRows;
    // The table's points first, several at a time, then the colours.
    colourPoints_.resize(drawn);
    tablePoints(vertices.data(), drawn, minHeight, span, colourPoints_.data());
    for (std::size_t k = 0; k < drawn; ++k) colors[k] = colorTable_.point(colourPoints_[k]);
    const std::size_t recoloured = std::max(drawn, std::min(colouredBefore_, colors.size()));
    std::fill(colors.begin() + static_cast<std::ptrdiff_t>(drawn),
              colors.begin() + static_cast<std::ptrdiff_t>(recoloured), engine::Color{0, 0, 0, 0});
    colouredBefore_ = drawn;
    columns_ = cols;

    // The mesh as this chart left it at its last redraw holds the chart's buffers: then only the
    // drawn vertices and the recoloured colours are copied again.
    const bool meshAsLeft = mesh.get() == trianglesMesh_ && mesh->version == trianglesVersion_ &&
                            mesh->vertices.size() == vertices.size() &&
                            mesh->colors.size() == colors.size() && mesh->normals.size() == vertices.size();
    if (meshAsLeft) {
        std::copy_n(vertices.begin(), drawn, mesh->vertices.begin());
        std::copy_n(colors.begin(), recoloured, mesh->colors.begin());
    } else {
        mesh->vertices.assign(vertices.begin(), vertices.end());
        mesh->colors.assign(colors.begin(), colors.end());
    }
    if (newTriangles) mesh->triangles.assign(triangles.begin(), triangles.end());
    ++mesh->version;
    if (owner()) {
        auto* collider = gameObject().getComponent<engine::MeshCollider>();
        if (!collider) collider = &gameObject().addComponent<engine::MeshCollider>();
        if (newTriangles || collider != trianglesCollider_ ||
            collider->triangles.size() != triangles.size()) {
            collider->setShape(*mesh);
        } else {
            collider->setVertices(*mesh, meshAsLeft ? drawn : mesh->vertices.size());
        }
        trianglesCollider_ = collider;
    }
    gridNormals(cols, meshAsLeft ? normalsBefore_ : std::numeric_limits<std::size_t>::max());
    normalsBefore_ = drawn;
    trianglesFor_ = cols;
    trianglesMesh_ = mesh.get();
    trianglesVersion_ = mesh->version;
}

// Mesh::recalculateNormals for this grid, with the same sums in the same order (so the same
// values), without reading the index list: only the drawn vertices are summed and normalised; the
// others, in no triangle, get the normal of a zero sum. The grid's x and z steps are whole numbers,
// so each face normal's cross product reduces to the height differences (its y is always 1); the
// products with 0 that remain keep a NaN or infinite height spreading as the full product would.
// The face normals are made once per quad, then each vertex adds its (up to six) faces in the
// order the triangle list names them: quad (i-1, x-1), (i-1, x), (i, x-1), (i, x), the first
// triangle before the second. Heights, faces and sums are kept one component per array, so that
// the compiler works on several vertices at a time.
void SurfaceChart::gridNormals(int cols, std::size_t normalisedBefore) {
    std::vector<engine::Vec3>& normals = mesh->normals;
    const auto width = static_cast<std::size_t>(cols);
    const std::size_t drawn = width * kRows;
    normals.resize(mesh->vertices.size());
    NormalScratch& s = normalScratch_;
    s.size(drawn, (kRows - 1) * (width - 1));
    const engine::Vec3* p = mesh->vertices.data();
    for (std::size_t k = 0; k < drawn; ++k) s.heights[k] = p[k].y;
    faceNormals(s.heights.data(), width, s.firstX.data(), s.firstZ.data(), s.secondX.data(),
                s.secondZ.data());
    vertexSums(s, width);
    normalise(s.sumX.data(), s.sumY.data(), s.sumZ.data(), drawn, s.normalX.data(), s.normalY.data(),
              s.normalZ.data());
    engine::Vec3* n = normals.data();
    for (std::size_t k = 0; k < drawn; ++k) n[k] = {s.normalX[k], s.normalY[k], s.normalZ[k]};

    // Past the vertices normalised last time the normals are those of a zero sum already.
    const std::size_t refilled = std::max(drawn, std::min(normalisedBefore, normals.size()));
    std::fill(normals.begin() + static_cast<std::ptrdiff_t>(drawn),
              normals.begin() + static_cast<std::ptrdiff_t>(refilled),
              engine::normalized(engine::Vec3{0, 0, 0}));
    ++mesh->version;
}

// The face sums of every drawn vertex, in the triangle list's order (see gridNormals).
void SurfaceChart::vertexSums(NormalScratch& s, std::size_t width) {
    const std::size_t quadsPerRow = width - 1;
    const float* f0x = s.firstX.data();
    const float* f0z = s.firstZ.data();
    const float* f1x = s.secondX.data();
    const float* f1z = s.secondZ.data();
    // Any vertex, with the faces it has.
    auto edgeVertex = [&](std::size_t i, std::size_t x) {
        float ax = 0, ay = 0, az = 0;
        auto add = [&](const float* fx, const float* fz, std::size_t qi, std::size_t qx) {
            const std::size_t q = qi * quadsPerRow + qx;
            ax = ax + fx[q];
            ay = ay + 1.f;
            az = az + fz[q];
        };
        if (i > 0 && x > 0) add(f1x, f1z, i - 1, x - 1);
        if (i > 0 && x < quadsPerRow) {
            add(f0x, f0z, i - 1, x);
            add(f1x, f1z, i - 1, x);
        }
        if (i + 1 < kRows && x > 0) {
            add(f0x, f0z, i, x - 1);
            add(f1x, f1z, i, x - 1);
        }
        if (i + 1 < kRows && x < quadsPerRow) add(f0x, f0z, i, x);
        const std::size_t v = i * width + x;
        s.sumX[v] = ax;
        s.sumY[v] = ay;
        s.sumZ[v] = az;
    };
    for (std::size_t i = 0; i < kRows; ++i) {
        if (i == 0 || i + 1 == kRows) {
            for (std::size_t x = 0; x < width; ++x) edgeVertex(i, x);
            continue;
        }
        const std::size_t up = (i - 1) * quadsPerRow, down = i * quadsPerRow, row = i * width;
        insideSums(f0x + up, f1x + up, f0x + down, f1x + down, quadsPerRow, s.sumX.data() + row);
        insideSums(f0z + up, f1z + up, f0z + down, f1z + down, quadsPerRow, s.sumZ.data() + row);
        std::fill_n(s.sumY.begin() + static_cast<std::ptrdiff_t>(row), width, 6.f);
        edgeVertex(i, 0);
        edgeVertex(i, quadsPerRow);
    }
}

void SurfaceChart::NormalScratch::reserve(std::size_t vertexCount, std::size_t quadCount) {
    for (auto* v : {&heights, &sumX, &sumY, &sumZ, &normalX, &normalY, &normalZ}) v->reserve(vertexCount);
    for (auto* v : {&firstX, &firstZ, &secondX, &secondZ}) v->reserve(quadCount);
}

void SurfaceChart::NormalScratch::size(std::size_t vertexCount, std::size_t quadCount) {
    for (auto* v : {&heights, &sumX, &sumY, &sumZ, &normalX, &normalY, &normalZ}) v->resize(vertexCount);
    for (auto* v : {&firstX, &firstZ, &secondX, &secondZ}) v->resize(quadCount);
}

void SurfaceChart::DestroyMesh() {
    if (mesh) mesh->clear();
    columns_ = 0;
    // Forgetting the width makes the next UpdateChart hand over the index list again, even when
    // the number of columns is the same.
    trianglesFor_ = 0;
}

}  // namespace kzc::display
