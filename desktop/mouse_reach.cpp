#include "desktop/mouse_reach.h"

#include <QRegion>

#include "desktop/object_widget.h"

namespace kzc::desktop {

namespace {

// The boxes of the shown child widgets: where a see-through panel still takes clicks. The mask
// also clips painting, so every shown child counts, labels too.
QRegion childBoxes(const QWidget& widget) {
    QRegion region;
    for (QObject* child : widget.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isHidden()) region += w->geometry();
    }
    return region;
}

}  // namespace

void setMouseReach(ObjectWidget& widget, bool holdsControl) {
    if (widget.testAttribute(Qt::WA_TransparentForMouseEvents) == holdsControl)
        widget.setAttribute(Qt::WA_TransparentForMouseEvents, !holdsControl);
    bool seeThrough = holdsControl && widget.drawsNothing();
    QRegion mask = seeThrough ? childBoxes(widget) : QRegion();
    if (seeThrough && mask.isEmpty()) mask = QRegion(0, 0, 1, 1);  // an empty mask would mean "no mask"
    if (widget.mask() != mask) {
        if (mask.isEmpty()) {
            widget.clearMask();
        } else {
            widget.setMask(mask);
        }
    }
}

}  // namespace kzc::desktop
