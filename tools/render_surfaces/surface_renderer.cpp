/*
 * Renders the scene for one camera in three sweeps over the object tree: meshes, then lines, then
 * labels. renderCamera first builds a View from the camera's placement, its pixel viewport and its
 * orthographic size, and the draw helpers push world points through that View to get pixels and
 * depth. Object placements come from worldPlacement, which is recomputed for each object drawn.
 * The image carries the state between sweeps: its depth buffer is reset once per camera, before
 * the first sweep, so later sweeps meet the depths left by earlier ones.
 */
#include "surface_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/scene3d.h"
#include "transforms.h"

namespace kzc::render {

namespace {

using engine::Color;
using engine::Vec3;

float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Orthographic projection of world points into the camera's viewport.
struct View {
    Placement camera;
    Mat3 toCamera;  // inverse rotation
    PixelRect viewport;
    float halfHeight, halfWidth;  // world units
    float pixelsPerUnit;

    // Maps camera x from -halfWidth..halfWidth to x0..x1, and camera y from
    // -halfHeight..halfHeight to y1..y0, flipping because pixels run downwards. With a viewport
    // from 0 to 100 and halfWidth 5, v.x = 2.5 gives (0.5 + 1) / 2 * 100 = 75. Points outside the
    // view are not clipped here, so the viewport goes along to the image as the clip rectangle.
    // Depth stays in world units.
    ScreenPoint project(const Vec3& world) const {
        const Vec3 v = toCamera * (world - camera.origin);
        const float w = static_cast<float>(viewport.x1 - viewport.x0);
        const float h = static_cast<float>(viewport.y1 - viewport.y0);
        return {viewport.x0 + (v.x / halfWidth + 1) / 2 * w, viewport.y1 - (v.y / halfHeight + 1) / 2 * h,
                v.z};
    }
};

// Parent first, then children; an inactive or dying object hides its whole subtree, since the
// return comes before the recursion.
void visit(const engine::Object& o, const auto& fn) {
    if (!o.activeSelf() || o.pendingDestroy()) return;
    fn(o);
    for (const auto& c : o.children()) visit(*c, fn);
}

// The absolute value lights both sides of a surface alike, so triangle winding and normal sign
// don't matter. With ambient 0.55 and a dot product of 0.5, k = 0.55 + 0.45 * 0.5 = 0.775. The
// result is opaque whatever alpha came in.
Color shade(Color c, const Vec3& normal, const Vec3& light, float ambient) {
    const float lambert = std::abs(dot(normal, light));
    const float k = ambient + (1 - ambient) * lambert;
    return {c.r * k, c.g * k, c.b * k, 1};
}

void drawMesh(const engine::Object& o, const engine::Mesh& mesh, const View& view, RasterImage& image,
              const RenderOptions& options) {
    if (mesh.empty()) return;
    const Placement place = worldPlacement(o);
    const Vec3 light = engine::normalized(options.lightDirection);
    std::vector<ScreenPoint> points(mesh.vertices.size());
    std::vector<Color> colors(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        points[i] = view.project(place.apply(mesh.vertices[i]));
        const Color base = i < mesh.colors.size() ? mesh.colors[i] : Color{};
        // Normals use the pure rotation, since a scaled matrix would change their direction under
        // uneven scale. A vertex without a normal counts as facing world up.
        const Vec3 n =
            i < mesh.normals.size() ? engine::normalized(place.rotation * mesh.normals[i]) : Vec3{0, 1, 0};
        colors[i] = shade(base, n, light, options.ambient);
    }
    // An incomplete group of indices at the end is ignored, and a triangle naming a vertex that
    // doesn't exist is skipped without dropping the rest of the mesh.
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const auto a = static_cast<std::size_t>(mesh.triangles[t]);
        const auto b = static_cast<std::size_t>(mesh.triangles[t + 1]);
        const auto c = static_cast<std::size_t>(mesh.triangles[t + 2]);
        if (a >= points.size() || b >= points.size() || c >= points.size()) continue;
        const ScreenPoint p[3] = {points[a], points[b], points[c]};
        const Color col[3] = {colors[a], colors[b], colors[c]};
        image.triangle(view.viewport, p, col);
    }
}

void drawLine(const engine::Object& o, const engine::LineRenderer& line, const View& view,
              RasterImage& image) {
    const Placement place = worldPlacement(o);
    // The width scales with the zoom but has a floor of 1.2 pixels, so thin lines don't vanish in
    // small viewports.
    const float widthPx = std::max(1.2f, line.startWidth * view.pixelsPerUnit);
    for (std::size_t i = 0; i + 1 < line.positions.size(); ++i) {
        const Vec3 a = line.useWorldSpace ? line.positions[i] : place.apply(line.positions[i]);
        const Vec3 b = line.useWorldSpace ? line.positions[i + 1] : place.apply(line.positions[i + 1]);
        // Each segment gets one flat colour, taken at its start: five positions give factors 0,
        // 0.25, 0.5 and 0.75. The loop needs two positions to run, so the divisor is at least 1.
        const float f0 = static_cast<float>(i) / static_cast<float>(line.positions.size() - 1);
        const Color c{line.startColor.r + (line.endColor.r - line.startColor.r) * f0,
                      line.startColor.g + (line.endColor.g - line.startColor.g) * f0,
                      line.startColor.b + (line.endColor.b - line.startColor.b) * f0, line.startColor.a};
        // The bias is in world units, like the projected depth.
        image.line(view.viewport, view.project(a), view.project(b), widthPx, c, 0.02f);
    }
}

void drawLabel(const engine::Object& o, const engine::TextMesh& text, const View& view, RasterImage& image,
               const RenderOptions& options) {
    const ScreenPoint p = view.project(worldPlacement(o).origin);
    // The glyph pixel size is rounded to a whole number and kept at 1 or more. A characterSize of
    // 1 at 20 pixels per unit with the default option gives 20 * 1.6 / 7 * 2 = 9.14, so 9.
    const int scale = std::max(1, static_cast<int>(std::lround(text.characterSize * view.pixelsPerUnit *
                                                               options.labelPixelsPerUnit / 7 * 2)));
    image.text(view.viewport, p.x, p.y + 4, text.text, scale, text.color);
}

}  // namespace

// Rounds the edges rather than the size, so viewports that share an edge meet without a gap or
// overlap. At height 101, a lower half (y 0, height 0.5) gets rows 50 to 101 and the upper half
// rows 0 to 50.
PixelRect viewportPixels(const engine::Object& camera, int width, int height) {
    const auto* cam = camera.getComponent<engine::Camera>();
    const engine::Rect r = cam ? cam->rect : engine::Rect{0, 0, 1, 1};
    const int x0 = static_cast<int>(std::lround(r.x * width));
    const int x1 = static_cast<int>(std::lround((r.x + r.width) * width));
    const int y1 = height - static_cast<int>(std::lround(r.y * height));
    const int y0 = height - static_cast<int>(std::lround((r.y + r.height) * height));
    return {x0, y0, x1, y1};
}

void renderCamera(const engine::Object& camera, const std::vector<const engine::Object*>& roots,
                  RasterImage& image, const RenderOptions& options) {
    const auto* cam = camera.getComponent<engine::Camera>();
    if (!cam) return;
    View view;
    view.camera = worldPlacement(camera);
    // The camera's rotation excludes scale, so its transpose is its inverse.
    view.toCamera = view.camera.rotation.transposed();
    view.viewport = viewportPixels(camera, image.width(), image.height());
    const float w = static_cast<float>(view.viewport.x1 - view.viewport.x0);
    const float h = static_cast<float>(view.viewport.y1 - view.viewport.y0);
    view.halfHeight = cam->orthographicSize;
    // orthographicSize is half the visible height; the width follows from the viewport's aspect,
    // which keeps units square.
    view.halfWidth = cam->orthographicSize * w / h;
    view.pixelsPerUnit = h / (2 * cam->orthographicSize);
    image.clearDepth(view.viewport);
    if (cam->clear || cam->background.a > 0) image.fillRect(view.viewport, cam->background);

    // Surfaces first, then lines (depth-tested against them), labels on top.
    for (const auto* root : roots) {
        visit(*root, [&](const engine::Object& o) {
            if (auto* f = o.getComponent<engine::MeshFilter>(); f && f->mesh)
                drawMesh(o, *f->mesh, view, image, options);
        });
    }
    for (const auto* root : roots) {
        visit(*root, [&](const engine::Object& o) {
            if (auto* l = o.getComponent<engine::LineRenderer>()) drawLine(o, *l, view, image);
        });
    }
    for (const auto* root : roots) {
        visit(*root, [&](const engine::Object& o) {
            if (auto* t = o.getComponent<engine::TextMesh>()) drawLabel(o, *t, view, image, options);
        });
    }
}

}  // namespace kzc::render
