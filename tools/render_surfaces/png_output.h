// Writes a picture as PNG, whole (temporary file, then rename).
#pragma once

#include <string>

#include "platform/base/result.h"
#include "raster_image.h"

namespace kzc::render {

Status writePng(const RasterImage& image, const std::string& path);

}  // namespace kzc::render
