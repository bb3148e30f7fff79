/*
 * Chooses text colours by their contrast with the background and builds the shared font.
 */
#include "desktop/look.h"

#include <algorithm>
#include <cmath>

namespace kzc::desktop::look {

namespace {

double luminance(const QColor& c) {
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

}  // namespace

QColor readableOn(const QColor& colour, const QColor& background) {
    const double bg = luminance(background);
    // Black on a background of luminance 0.3 differs by less than 0.35, so white is returned.
    // Colours at most about half opaque are replaced as well.
    if (colour.alpha() > 128 && std::abs(luminance(colour) - bg) >= 0.35) return colour;
    return bg > 0.5 ? kText : QColor(Qt::white);
}

QFont font(float pixelSize, bool bold) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setStyleHint(QFont::SansSerif);
    // Qt does not accept a pixel size of 0.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

}  // namespace kzc::desktop::look
