/*
 * Encodes an RGB raster as PNG in memory and writes the file only once the bytes are complete, so
 * an encoding failure leaves the target path untouched.
 */
#include "png_output.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "platform/engine/settings.h"

namespace kzc::render {

namespace {
// May be called several times for one picture, so it appends.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}
}  // namespace

Status writePng(const RasterImage& image, const std::string& path) {
    std::string bytes;
    // Three bytes per pixel, rows packed without padding.
    if (!stbi_write_png_to_func(append, &bytes, image.width(), image.height(), 3, image.rgb().data(),
                                image.width() * 3)) {
        return fail("the picture could not be encoded");
    }
    if (!engine::writeFileWhole(path, bytes)) return fail("cannot write " + path);
    return Ok{};
}

}  // namespace kzc::render
