#include "desktop/look.h"

#include <algorithm>

namespace kzc::desktop::look {

QFont font(float pixelSize, bool bold) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, static_cast<int>(pixelSize + 0.5f)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

}  // namespace kzc::desktop::look
