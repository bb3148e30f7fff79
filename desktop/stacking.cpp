#include "desktop/stacking.h"

namespace kzc::desktop {

bool onTopOfSiblings(const QWidget& widget, Covers covers) {
    const QWidget* parent = widget.parentWidget();
    if (!parent) return true;
    const QObjectList& siblings = parent->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        if (*it == &widget) return true;
        // A hidden widget covers nothing, and a window is not stacked among its parent's children.
        if (!(*it)->isWidgetType()) continue;
        const auto* sibling = static_cast<const QWidget*>(*it);
        if (sibling->isHidden() || sibling->isWindow()) continue;
        if (!covers || covers(*sibling)) return false;
    }
    return true;
}

void keepOnTop(QWidget& widget, Covers covers) {
    if (!onTopOfSiblings(widget, covers)) widget.raise();
}

}  // namespace kzc::desktop
