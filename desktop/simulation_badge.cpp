#include "desktop/simulation_badge.h"

#include <QPainter>
#include <algorithm>

#include "desktop/look.h"
#include "desktop/stacking.h"

namespace kzc::desktop {
namespace {

// In the title bar's free middle, right of the signal strip (x 300 to 860) and left of the
// scene's buttons (from x = 1300), in canvas units.
constexpr float kTitleBarHeight = 100;
constexpr float kBadgeLeft = 880;
constexpr float kBadgeWidth = 400;
constexpr float kBadgeHeight = 44;

}  // namespace

SimulationBadge::SimulationBadge(engine::Engine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    setObjectName(QStringLiteral("SimulationBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void SimulationBadge::sync() {
    if (!board_) board_ = engine_.findComponent<headset::SignalStatusBoard>();
    const headset::SignalStatusBoard* board = board_.get();
    if (!board || !board->simulatedHeadset) {
        if (isVisible()) hide();
        return;
    }
    const QWidget* window = parentWidget();
    // The canvas keeps its 16:9 aspect, centred in the window.
    const float scale =
        std::min(static_cast<float>(window->width()) / 1920.f, static_cast<float>(window->height()) / 1080.f);
    const int canvasLeft = static_cast<int>((window->width() - 1920 * scale) / 2);
    const int canvasTop = static_cast<int>((window->height() - 1080 * scale) / 2);
    const QRect place(canvasLeft + static_cast<int>(kBadgeLeft * scale),
                      canvasTop + static_cast<int>((kTitleBarHeight - kBadgeHeight) / 2 * scale),
                      static_cast<int>(kBadgeWidth * scale), static_cast<int>(kBadgeHeight * scale));
    if (geometry() != place) setGeometry(place);
    if (!isVisible()) show();
    // Above everything the presenter shows, dialogs included.
    keepOnTop(*this);
}

void SimulationBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawRoundedRect(rect(), height() / 4.0, height() / 4.0);
    p.setFont(look::font(static_cast<float>(height()) * 0.5f));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(kText));
}

}  // namespace kzc::desktop
