/*
 * Turns engine pixel buffers into QImages on demand and keeps them per texture, so repeated draws
 * skip the conversion. A lookup first purges entries of dead textures, then refreshes the colour
 * form if needed and derives the grey form from it on first request. The returned reference points
 * into the map, so it holds only until a lookup made after that texture has gone.
 */
#include "desktop/texture_cache.h"

namespace kzc::desktop {

namespace {

QImage toImage(const engine::Texture& t) {
    if (t.width <= 0 || t.height <= 0 || t.rgba.size() < static_cast<std::size_t>(t.width) * t.height * 4)
        return {};
    QImage wrapped(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888);
    // The wrapper only borrows the texture's bytes; the deep copy lets the image outlive them.
    return wrapped.copy();
}

QImage toGrey(const QImage& colour) {
    QImage grey = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return grey;
}

}  // namespace

const QImage& TextureCache::image(const std::shared_ptr<engine::Texture>& texture, bool grey) {
    static const QImage none;
    if (!texture) return none;
    // Drop entries whose texture is gone, so a reused address never shows an old picture.
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.texture.expired() ? entries_.erase(it) : std::next(it);
    }
    Entry& e = entries_[texture.get()];
    // A new entry has an empty weak pointer and lands here. So does a texture whose conversion
    // gave a null image, which is therefore tried again at each lookup.
    if (e.texture.lock() != texture || e.colour.isNull()) {
        e.texture = texture;
        e.colour = toImage(*texture);
        e.grey = QImage();
    }
    if (!grey) return e.colour;
    if (e.grey.isNull() && !e.colour.isNull()) e.grey = toGrey(e.colour);
    return e.grey;
}

TextureCache& textureCache() {
    static TextureCache cache;
    return cache;
}

}  // namespace kzc::desktop
