// Engine textures as Qt images, converted once per texture (and once more for the grey form).
#pragma once

#include <QImage>
#include <map>
#include <memory>

#include "platform/engine/resources.h"

namespace kzc::desktop {

class TextureCache {
  public:
    const QImage& image(const std::shared_ptr<engine::Texture>& texture, bool grey);

  private:
    struct Entry {
        std::weak_ptr<engine::Texture> texture;
        QImage colour;
        QImage grey;
    };
    std::map<const engine::Texture*, Entry> entries_;
};

TextureCache& textureCache();

}  // namespace kzc::desktop
