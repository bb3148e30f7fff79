// Keeping a widget above its siblings without repainting it every frame: QWidget::raise() repaints
// a widget that is already the topmost one when a non-widget child (a shortcut, a layout) comes
// after it in its parent's list, and two widgets that each keep themselves on top of the other
// repaint both every frame.
#pragma once

#include <QWidget>

namespace kzc::desktop {

// Which siblings a widget has to stay above: by default every shown one.
using Covers = bool (*)(const QWidget& sibling);

// Whether no shown sibling widget that `covers` is stacked above `widget`.
bool onTopOfSiblings(const QWidget& widget, Covers covers = nullptr);
// Raises `widget` when such a sibling is stacked above it.
void keepOnTop(QWidget& widget, Covers covers = nullptr);

}  // namespace kzc::desktop
