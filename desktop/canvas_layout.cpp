/*
 * Converts anchored rects with y up into top-left boxes with y down, and answers layout questions
 * from those boxes. boxInParent is the basic step: layoutChildren takes sizes from it,
 * contentHeight measures what layoutChildren returns, and panelHolding adds the boxes up along the
 * tree to reach canvas coordinates.
 */
#include "desktop/canvas_layout.h"

#include <algorithm>

#include "platform/engine/ui.h"

namespace kzc::desktop {

CanvasBox boxInParent(const engine::Object& object, float parentWidth, float parentHeight) {
    if (!object.hasRect) return {0, 0, parentWidth, parentHeight};
    const auto& r = object.rect;
    const auto& p = object.transform.localPosition;
    // Anchors are fractions of the parent and offsets are canvas units: anchor 0.5 in a parent 200
    // wide with offset -30 puts the edge at 70.
    float left = r.anchorMin.x * parentWidth + r.offsetMin.x + p.x;
    float right = r.anchorMax.x * parentWidth + r.offsetMax.x + p.x;
    float bottomUp = r.anchorMin.y * parentHeight + r.offsetMin.y + p.y;
    float topUp = r.anchorMax.y * parentHeight + r.offsetMax.y + p.y;
    // Flips the y axis: a top edge 80 up in a parent 100 high gives y = 20. Edges that cross give
    // a size of 0, not a negative one.
    return {left, parentHeight - topUp, std::max(0.f, right - left), std::max(0.f, topUp - bottomUp)};
}

std::vector<CanvasBox> layoutChildren(const engine::Object& group, const CanvasBox& groupBox) {
    std::vector<CanvasBox> boxes(group.childCount());
    const auto* layout = group.getComponent<engine::LayoutGroup>();
    // Without a LayoutGroup hidden children get their boxes too, unlike in the list below.
    if (!layout) {
        for (std::size_t i = 0; i < boxes.size(); ++i)
            boxes[i] = boxInParent(*group.child(i), groupBox.width, groupBox.height);
        return boxes;
    }
    float cursor = layout->padding;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const engine::Object& c = *group.child(i);
        // The box stays empty and the cursor stays put, so the following children close the gap.
        if (!c.activeSelf()) continue;
        CanvasBox own = boxInParent(c, groupBox.width, groupBox.height);
        if (layout->vertical) {
            // A positive itemSize overrides the child's own height. With padding 10, spacing 5 and
            // itemSize 40 the children start at 10, 55 and 100.
            float h = layout->itemSize > 0 ? layout->itemSize : own.height;
            boxes[i] = {layout->padding, cursor, std::max(0.f, groupBox.width - 2 * layout->padding), h};
            cursor += h + layout->spacing;
        } else {
            float w = layout->itemSize > 0 ? layout->itemSize : own.width;
            boxes[i] = {cursor, layout->padding, w, std::max(0.f, groupBox.height - 2 * layout->padding)};
            cursor += w + layout->spacing;
        }
    }
    return boxes;
}

float contentHeight(const engine::Object& content, const CanvasBox& contentBox) {
    const auto* layout = content.getComponent<engine::LayoutGroup>();
    if (!layout || !layout->vertical) return contentBox.height;
    auto boxes = layoutChildren(content, contentBox);
    float extent = 0;
    for (const auto& b : boxes) extent = std::max(extent, b.bottom());
    // The boxes already include the top padding, so only the bottom one is added: a last box
    // ending at 140 with padding 10 gives 150.
    return extent > 0 ? extent + layout->padding : 0;
}

namespace {

bool holds(const CanvasBox& outer, const CanvasBox& inner) {
    // Lets edges that should coincide differ by up to half a canvas unit, as rounding in the
    // anchor arithmetic can cause.
    constexpr float kSlack = 0.5f;
    return outer.x <= inner.x + kSlack && outer.y <= inner.y + kSlack &&
           outer.x + outer.width >= inner.x + inner.width - kSlack &&
           outer.bottom() >= inner.bottom() - kSlack;
}

struct PanelSearch {
    const CanvasBox& area;
    PanelPlace best;
    int bestDepth = 0;

    void visit(const engine::Object& parent, const CanvasBox& parentBox, int depth) {
        for (std::size_t i = 0; i < parent.childCount(); ++i) {
            const engine::Object& c = *parent.child(i);
            CanvasBox own = boxInParent(c, parentBox.width, parentBox.height);
            own.x += parentBox.x;
            own.y += parentBox.y;
            // The whole subtree is dropped here, so a child reaching out beyond a parent that is
            // too small is not considered.
            if (!holds(own, area)) continue;
            if (c.getComponent<engine::Image>() && depth >= bestDepth) {
                bestDepth = depth;
                best.panel = &c;
                // A background without children of its own lends its parent as the host.
                bool lend = c.childCount() == 0 && depth > 1;
                // At depth 1 the parent is the canvas root, which is not lent as a host, so the
                // panel hosts the view itself.
                best.host = lend ? &parent : &c;
                best.hostBox = lend ? parentBox : own;
            }
            visit(c, own, depth + 1);
        }
    }
};

}  // namespace

PanelPlace panelHolding(const engine::Object& canvasRoot, const CanvasBox& area, float canvasWidth,
                        float canvasHeight) {
    PanelSearch search{area, {}, 0};
    search.visit(canvasRoot, CanvasBox{0, 0, canvasWidth, canvasHeight}, 1);
    return search.best;
}

float scrollOffset(float scrollValue, float contentHeightValue, float viewportHeight) {
    // Content 500 high in a viewport of 300 can move by 200, so a value of 0.25 gives an offset of
    // 150. Content that fits does not move.
    float range = std::max(0.f, contentHeightValue - viewportHeight);
    return (1.f - std::clamp(scrollValue, 0.f, 1.f)) * range;
}

}  // namespace kzc::desktop
