// What a spectrum view shows over its GL picture: the 3D time labels at their projected points
// and the card's rounded corners. A plain widget on top of the GL view, so that its text
// reaches both the screen and the window's grab (a painter inside paintGL reaches only the
// GL view's own framebuffer).
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace kzc::desktop {

struct PlacedLabel {
    QPointF anchor;  // the label's point in the view, in pixels; the text hangs below it
    QString text;
    QColor colour;
    float pixelSize = 12;
};

// The box a label's text takes: centred under its anchor.
QRectF labelBox(const PlacedLabel& label);

class SpectrumOverlay : public QWidget {
  public:
    explicit SpectrumOverlay(QWidget* view);

    void setLabels(std::vector<PlacedLabel> labels);
    void setCornerRadius(float pixels);
    // Labels whose text lay inside the view in the last paint, and their boxes.
    std::size_t paintedLabels() const { return painted_.size(); }
    const std::vector<QRectF>& paintedLabelBoxes() const { return painted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintCorners(QPainter& painter) const;
    std::vector<PlacedLabel> labels_;
    std::vector<QRectF> painted_;
    float cornerRadius_ = 0;
};

}  // namespace kzc::desktop
