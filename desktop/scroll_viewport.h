// The clipping window of a ScrollView's content: the content moves inside it with the scroll
// bar's value, and the mouse wheel moves the scroll bar.
#pragma once

#include <QWidget>

#include "platform/engine/object.h"
#include "platform/engine/ui.h"

namespace kzc::desktop {

class ScrollViewport : public QWidget {
  public:
    explicit ScrollViewport(QWidget* parent) : QWidget(parent) {}
    // The scroll bar the wheel drives and how many pixels the content can move.
    void setScroll(engine::Scrollbar* bar, float rangePixels) {
        bar_ = bar;
        range_ = rangePixels;
    }

  protected:
    void wheelEvent(QWheelEvent* e) override;

  private:
    engine::Ref<engine::Scrollbar> bar_;
    float range_ = 0;
};

}  // namespace kzc::desktop
