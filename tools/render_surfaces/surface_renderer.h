// Draws what one camera of the scene sees into its viewport of the picture: the surfaces
// (per-vertex colours lit by the normals), the grid lines and the 3D text labels.
#pragma once

#include <vector>

#include "platform/engine/object.h"
#include "raster_image.h"

namespace kzc::render {

struct RenderOptions {
    engine::Vec3 lightDirection{-0.35f, 0.85f, -0.4f};  // towards the light
    float ambient = 0.55f;
    float labelPixelsPerUnit = 1.6f;  // label glyph pixel size per unit of characterSize × view scale
};

// The viewport of a camera in pixels (y down).
PixelRect viewportPixels(const engine::Object& camera, int width, int height);

void renderCamera(const engine::Object& camera, const std::vector<const engine::Object*>& roots,
                  RasterImage& image, const RenderOptions& options = {});

}  // namespace kzc::render
