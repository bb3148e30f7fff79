/*
 * Shows a headband's live figures as a pill in the title bar. Each sync reads the signal status,
 * hides the strip unless an enabled board is connected, and otherwise builds the text and fits the
 * strip to the scaled canvas. Painting works only from the text and lights stored by the last
 * sync, and splits that text at its four-space gaps to place the lights.
 */
#include "desktop/status_strip.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "desktop/look.h"

namespace kzc::desktop {
namespace {

// The scenes' title bar is 100 canvas units tall, its title at the left and its buttons from
// x = 1300 on; the strip sits in the free middle, so it covers none of the scene's controls (just
// below the bar lie the measurement's step tabs).
constexpr float kTitleBarHeight = 100;
constexpr float kStripLeft = 300;
constexpr float kStripWidth = 560;
constexpr float kStripHeight = 34;

// No light, or a value outside the enum, gives the neutral grey.
QColor lightColour(headband::Light light) {
    switch (light) {
        case headband::Light::Green:
            return QColor(0x3f, 0xa3, 0x4d);
        case headband::Light::Amber:
            return QColor(0xf0, 0xad, 0x4e);
        case headband::Light::Red:
            return QColor(0xd9, 0x53, 0x4f);
        case headband::Light::None:
            break;
    }
    return QColor(0x8a, 0x94, 0xa3);
}

}  // namespace

StatusStrip::StatusStrip(engine::Engine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    setObjectName(QStringLiteral("SignalStatusStrip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void StatusStrip::sync() {
    // The search runs again in each sync for as long as the reference yields no board.
    if (!board_) board_ = engine_.findComponent<headband::SignalStatus>();
    headband::SignalStatus* board = board_.get();
    const bool streaming = board && board->enabled && board->connected;
    if (!streaming) {
        if (isVisible()) hide();
        return;
    }
    // The runs of four spaces are the separators paintEvent splits at; changing them or the order
    // of the pieces moves the lights.
    const QString text = QStringLiteral("头带已连接  %1 包/秒  丢包 %2    A %3 µV    B %4 µV")
                             .arg(board->packetsPerSecond)
                             .arg(board->lossEvents)
                             .arg(board->levelMicrovolts[0], 0, 'f', 1)
                             .arg(board->levelMicrovolts[1], 0, 'f', 1);
    QWidget* window = parentWidget();
    // The canvas keeps its 16:9 aspect, centred in the window.
    const float scale =
        std::min(static_cast<float>(window->width()) / 1920.f, static_cast<float>(window->height()) / 1080.f);
    const int canvasLeft = static_cast<int>((window->width() - 1920 * scale) / 2);
    const int canvasTop = static_cast<int>((window->height() - 1080 * scale) / 2);
    // In a window of 960 by 640 the scale is 0.5 and the canvas top 50, so the strip lands at x
    // 150, y 66, since 16.5 is cut to 16.
    const QRect place(canvasLeft + static_cast<int>(kStripLeft * scale),
                      canvasTop + static_cast<int>((kTitleBarHeight - kStripHeight) / 2 * scale),
                      static_cast<int>(kStripWidth * scale), static_cast<int>(kStripHeight * scale));
    if (geometry() != place) setGeometry(place);
    // The text is compared after rounding, so a level change that leaves the first decimal alone
    // causes no repaint.
    if (text != text_ || lights_ != board->lights) {
        text_ = text;
        lights_ = board->lights;
        update();
    }
    if (!isVisible()) {
        show();
        // Raised only on appearing, so widgets raised later stay above it.
        raise();
    }
}

void StatusStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x27, 0x33, 220));
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QFont font = look::font(static_cast<float>(height()) * 0.5f);
    const QFontMetrics metrics(font);
    p.setFont(font);
    // The text in pieces, each channel's level followed by its light.
    const QStringList pieces = text_.split(QStringLiteral("    "));
    int x = height() / 2;
    const int d = height() / 2;
    for (int i = 0; i < pieces.size(); ++i) {
        // Set anew for each piece, because drawing a light switches the pen off.
        p.setPen(Qt::white);
        p.drawText(QRect(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, pieces[i]);
        x += metrics.horizontalAdvance(pieces[i]) + d / 2;
        // Piece 0 holds the counts; pieces 1 and 2 are channels A and B, which take lights 0 and
        // 1.
        if (i >= 1 && i <= 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(lightColour(lights_[static_cast<std::size_t>(i - 1)]));
            p.drawEllipse(QRect(x, (height() - d) / 2, d, d));
            x += d;
        }
        x += d;
    }
}

}  // namespace kzc::desktop
