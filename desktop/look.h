// The window's shared look: the font and the colours that are not in the scene data.
#pragma once

#include <QColor>
#include <QFont>

#include "platform/engine/math_types.h"

namespace kzc::desktop::look {

inline const QColor kPage{0xee, 0xf2, 0xf7};     // page background, also the letterbox
inline const QColor kPrimary{0x2f, 0x6f, 0xdf};  // primary colour
inline const QColor kText{0x1d, 0x27, 0x33};
inline const QColor kMuted{0x5b, 0x6b, 0x7d};
inline const QColor kBorder{0xc9, 0xd3, 0xe0};
inline const QColor kCard{0xff, 0xff, 0xff};

inline QColor toQColor(const engine::Color& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

// `colour` when it stands out on `background`, otherwise the page's text colour or white,
// whichever reads better there (a black label on a dark view would vanish).
QColor readableOn(const QColor& colour, const QColor& background);

// Noto Sans CJK for every text, sized in pixels.
QFont font(float pixelSize, bool bold = false);

}  // namespace kzc::desktop::look
