#include "desktop/scroll_viewport.h"

#include <QWheelEvent>

namespace kzc::desktop {

void ScrollViewport::wheelEvent(QWheelEvent* e) {
    engine::Scrollbar* bar = bar_.get();
    if (!bar || range_ <= 0) return e->ignore();
    // One notch (120) moves the content about three rows' worth.
    float pixels = static_cast<float>(e->angleDelta().y()) / 120.f * 120.f;
    bar->setValue(bar->value + pixels / range_);
    e->accept();
}

}  // namespace kzc::desktop
