// Where UI objects go on the canvas: rects (anchors + offsets, y up) turned into boxes measured
// from the parent's top-left corner (y down) in canvas units, vertical lists and scroll offsets.
// No Qt here, so the arithmetic can be tested on its own.
#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace kzc::desktop {

// A box in canvas units from the parent's top-left corner, y down.
struct CanvasBox {
    float x = 0, y = 0, width = 0, height = 0;
    float bottom() const { return y + height; }
    friend bool operator==(const CanvasBox&, const CanvasBox&) = default;
};

// The object's box inside a parent of the given size: the rect's anchors and offsets plus the
// local position as a translation. An object without a rect fills its parent.
CanvasBox boxInParent(const engine::Object& object, float parentWidth, float parentHeight);

// The boxes of a LayoutGroup's children inside the group's box (index-aligned with the
// children; inactive children get an empty box and take no room).
std::vector<CanvasBox> layoutChildren(const engine::Object& group, const CanvasBox& groupBox);

// The height a LayoutGroup's active children take, padding included; the box's own height when
// the object has no LayoutGroup.
float contentHeight(const engine::Object& content, const CanvasBox& contentBox);

// Where a 3D view over `area` (a box on the canvas) belongs: `panel` is the innermost object
// with an Image whose box holds the whole area, searched through shown and hidden objects alike
// (at equal depth the later one, drawn on top, wins); `host` is the panel, or its parent when
// the panel is a bare background, and `hostBox` the host's box on the canvas. The view is shown
// only while the panel is. Both null when nothing holds the area.
struct PanelPlace {
    const engine::Object* panel = nullptr;
    const engine::Object* host = nullptr;
    CanvasBox hostBox;
};
PanelPlace panelHolding(const engine::Object& canvasRoot, const CanvasBox& area, float canvasWidth,
                        float canvasHeight);

// How far the content is moved up for a scroll value (1 = top, 0 = bottom).
float scrollOffset(float scrollValue, float contentHeight, float viewportHeight);

}  // namespace kzc::desktop
