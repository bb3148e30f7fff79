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

// How far the content is moved up for a scroll value (1 = top, 0 = bottom).
float scrollOffset(float scrollValue, float contentHeight, float viewportHeight);

}  // namespace kzc::desktop
