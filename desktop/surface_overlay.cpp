/*
 * Paints text labels and rounded card corners on a transparent widget that covers its parent view.
 * The setters store what to show and request a repaint; paintEvent() draws the labels that touch
 * the view, records their visible boxes for the accessors, and paints the corners last so that
 * they also cover any text there.
 */
#include "desktop/surface_overlay.h"

#include <QPainter>
#include <QPainterPath>

#include "desktop/look.h"

namespace kzc::desktop {

// The width is estimated from the character count, not measured: three characters at size 12 give
// 12 * 5 = 60 by 19.2 pixels, while one character gives 36 and is raised to 40.
QRectF labelBox(const PlacedLabel& label) {
    const qreal w = std::max<qreal>(40, label.pixelSize * (label.text.size() + 2));
    return {label.anchor.x() - w / 2, label.anchor.y(), w, label.pixelSize * 1.6};
}

SpectrumOverlay::SpectrumOverlay(QWidget* view) : QWidget(view) {
    setObjectName(QStringLiteral("LabelOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void SpectrumOverlay::setLabels(std::vector<PlacedLabel> labels) {
    labels_ = std::move(labels);
    update();
}

void SpectrumOverlay::setCornerRadius(float pixels) {
    if (pixels == cornerRadius_) return;
    cornerRadius_ = pixels;
    update();
}

void SpectrumOverlay::paintCorners(QPainter& painter) const {
    // Only the corners the view shares with the card under it are rounded: where the view meets
    // another view or the card goes on, a notch of page colour would show.
    QWidget* view = parentWidget();
    QWidget* card = view ? view->parentWidget() : nullptr;
    if (cornerRadius_ <= 0 || !card) return;
    // The view's geometry is in the card's coordinates, so it compares directly with the card's
    // rect; one pixel of slack absorbs rounding.
    const QRect g = view->geometry();
    const QRect c = card->rect();
    const qreal r = cornerRadius_, d = 2 * cornerRadius_;
    const qreal w = width(), h = height();
    struct Corner {
        bool shared;
        QRectF square;
        QRectF circle;
    };
    const Corner corners[] = {
        {g.left() <= c.left() + 1 && g.top() <= c.top() + 1, {0, 0, r, r}, {0, 0, d, d}},
        {g.right() >= c.right() - 1 && g.top() <= c.top() + 1, {w - r, 0, r, r}, {w - d, 0, d, d}},
        {g.left() <= c.left() + 1 && g.bottom() >= c.bottom() - 1, {0, h - r, r, r}, {0, h - d, d, d}},
        {g.right() >= c.right() - 1 && g.bottom() >= c.bottom() - 1,
         {w - r, h - r, r, r},
         {w - d, h - d, d, d}},
    };
    for (const Corner& corner : corners) {
        if (!corner.shared) continue;
        QPainterPath square;
        square.addRect(corner.square);
        QPainterPath round;
        round.addEllipse(corner.circle);
        // Square minus circle leaves just the notch outside the arc: for r = 10, a 10 x 10 corner
        // less a circle of diameter 20.
        painter.fillPath(square.subtracted(round), look::kPage);
    }
}

void SpectrumOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect());
    painted_.clear();
    const QRectF inside(rect());
    for (const auto& label : labels_) {
        QRectF box = labelBox(label);
        // A label partly inside is still drawn, cut by the clip, and only its visible part is
        // recorded.
        if (!inside.intersects(box)) continue;
        painter.setFont(look::font(label.pixelSize));
        painter.setPen(label.colour);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, label.text);
        painted_.push_back(box.intersected(inside));
    }
    paintCorners(painter);
}

}  // namespace kzc::desktop
