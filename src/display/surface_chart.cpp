#include "display/surface_chart.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene_data.h"

namespace kzc::display {

namespace {

constexpr std::size_t kVertexCapacity =
    static_cast<std::size_t>(SurfaceChart::kRows) * SurfaceChart::kMaxColumns;
constexpr std::size_t kIndexCapacity =
    static_cast<std::size_t>(SurfaceChart::kMaxColumns - 1) * (SurfaceChart::kRows - 1) * 6;

// "#rrggbb", "#rrggbbaa" or [r, g, b, a] in 0-1.
engine::Color colorOf(const json::Json& v, engine::Color fallback) {
    if (v.is_array() && v.size() >= 3) {
        auto at = [&](std::size_t i, float f) {
            return i < v.size() && v[i].is_number() ? v[i].get<float>() : f;
        };
        return {at(0, fallback.r), at(1, fallback.g), at(2, fallback.b), at(3, 1)};
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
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
        if (s.size() >= 7 && s[0] == '#') return {hex(1), hex(3), hex(5), s.size() >= 9 ? hex(7) : 1.f};
    }
    return fallback;
}

}  // namespace

void SurfaceChart::configure(const engine::SceneData& d) {
    minHeight = d.number("minHeight", minHeight);
    maxHeight = d.number("maxHeight", maxHeight);
    const json::Json& j = d.json();
    if (j.contains("gradient") && j["gradient"].is_array() && !j["gradient"].empty()) {
        gradient.keys.clear();
        for (const auto& key : j["gradient"]) {
            if (!key.is_object()) continue;
            const float time =
                key.contains("time") && key["time"].is_number() ? key["time"].get<float>() : 0.f;
            gradient.keys.push_back({time, colorOf(key.value("color", json::Json()), engine::Color{})});
        }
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
    faces_.reserve(static_cast<std::size_t>(kIndexCapacity) / 3);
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
    for (std::size_t k = 0; k < drawn; ++k)
        colors[k] = colorTable_.at(span != 0 ? (vertices[k].y - minHeight) / span : 0.f);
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
            collider->setVertices(*mesh);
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
// so each face normal's cross product reduces to the height differences; the products with 0 that
// remain keep a NaN or infinite height spreading as the full product would. The face normals are
// made once per quad, then each vertex adds its (up to six) faces in the order the triangle list
// names them: quad (i-1, x-1), (i-1, x), (i, x-1), (i, x), the first triangle before the second.
void SurfaceChart::gridNormals(int cols, std::size_t normalisedBefore) {
    std::vector<engine::Vec3>& normals = mesh->normals;
    const std::size_t drawn = static_cast<std::size_t>(cols) * kRows;
    normals.resize(mesh->vertices.size());
    const engine::Vec3* p = mesh->vertices.data();
    const auto width = static_cast<std::size_t>(cols);
    const std::size_t quadsPerRow = width - 1;
    faces_.resize((kRows - 1) * quadsPerRow * 2);
    engine::Vec3* face = faces_.data();
    for (std::size_t i = 0; i + 1 < kRows; ++i) {
        for (std::size_t x = 0; x < quadsPerRow; ++x, face += 2) {
            const std::size_t v = i * width + x;
            const float here = p[v].y, right = p[v + 1].y, below = p[v + width].y,
                        across = p[v + width + 1].y;
            // Triangle (v, v + width, v + 1): edges (0, below - here, 1) and (1, right - here, 0).
            const float b1 = below - here, c1 = right - here;
            face[0] = {b1 * 0.f - c1, 1.f, 0.f * c1 - b1};
            // Triangle (v + 1, v + width, v + width + 1): edges (-1, below - right, 1) and
            // (0, across - right, 1).
            const float b2 = below - right, c2 = across - right;
            face[1] = {b2 - c2, 1.f, -c2 - b2 * 0.f};
        }
    }
    const engine::Vec3* faces = faces_.data();
    auto first = [&](std::size_t i, std::size_t x) { return faces[(i * quadsPerRow + x) * 2]; };
    auto second = [&](std::size_t i, std::size_t x) { return faces[(i * quadsPerRow + x) * 2 + 1]; };
    engine::Vec3* n = normals.data();
    for (std::size_t i = 0; i < kRows; ++i) {
        for (std::size_t x = 0; x < width; ++x) {
            engine::Vec3 sum{0, 0, 0};
            if (i > 0 && x > 0) sum = sum + second(i - 1, x - 1);
            if (i > 0 && x < quadsPerRow) sum = sum + first(i - 1, x) + second(i - 1, x);
            if (i + 1 < kRows && x > 0) sum = sum + first(i, x - 1) + second(i, x - 1);
            if (i + 1 < kRows && x < quadsPerRow) sum = sum + first(i, x);
            n[i * width + x] = engine::normalized(sum);
        }
    }
    // Past the vertices normalised last time the normals are those of a zero sum already.
    const std::size_t refilled = std::max(drawn, std::min(normalisedBefore, normals.size()));
    std::fill(normals.begin() + static_cast<std::ptrdiff_t>(drawn),
              normals.begin() + static_cast<std::ptrdiff_t>(refilled),
              engine::normalized(engine::Vec3{0, 0, 0}));
    ++mesh->version;
}

void SurfaceChart::DestroyMesh() {
    if (mesh) mesh->clear();
    columns_ = 0;
    trianglesFor_ = 0;
}

}  // namespace kzc::display
