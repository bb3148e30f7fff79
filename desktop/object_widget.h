// One widget per UI object: paints the object's Image, RawImage and Text, and turns a person's
// clicks, taps, typing and scrolling into the engine component calls. It keeps no state of its
// own beyond hover/press: every frame `sync` reads the components again.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "platform/engine/object.h"

namespace kzc::engine {
class InputField;
class Scrollbar;
}  // namespace kzc::engine

namespace kzc::desktop {

// What a widget drew last; a change asks for a repaint.
struct PaintKey {
    std::string text;
    const void* picture = nullptr;
    float r = 0, g = 0, b = 0, a = 0;
    float fill = 1, u = 0, v = 0, uw = 1, vh = 1, scroll = 1, handle = 0, scale = 0;
    bool on = false, enabled = true, grey = false;
    friend bool operator==(const PaintKey&, const PaintKey&) = default;
};

class ObjectWidget : public QWidget {
  public:
    ObjectWidget(engine::Object& object, QWidget* parent);

    engine::Object* object() const { return ref_.get(); }
    // Reads the components; `scale` is pixels per canvas unit.
    void sync(float scale);
    // The share of a scroll view its scroll bar's handle shows (0-1).
    void setHandleShare(float share) { handleShare_ = share; }
    // A button, toggle, scroll bar or input field: something a person works.
    bool isControl() const;
    // A button or toggle: pressed by a click, Space or Enter.
    bool pressable() const;
    // The text editor of an input field, else null.
    QWidget* editor() const;
    // Nothing of its own on screen (no picture, colour or text): clicks may pass through it.
    bool drawsNothing() const;
    // What a click does: Button::click() or Toggle::tap().
    void activate();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

  private:
    bool clickable() const;
    void paintImage(class QPainter& p, const engine::Object& o);
    void paintText(class QPainter& p, const engine::Object& o);
    void paintScrollbar(class QPainter& p, const engine::Scrollbar& s);
    void dragScrollbar(const QPoint& at);
    void makeEditor(const engine::InputField& field);
    void syncEditor(engine::InputField& field);
    void userTyped(const QString& text);
    PaintKey currentKey() const;

    engine::ObjectRef ref_;
    float scale_ = 1;
    float handleShare_ = 0.25f;
    bool hovered_ = false;
    bool pressed_ = false;
    PaintKey drawn_;
    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> block_;
    std::string engineText_;  // the field's text as last seen, to tell its changes from ours
};

}  // namespace kzc::desktop
