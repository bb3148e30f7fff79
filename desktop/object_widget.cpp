/*
 * Mirrors one engine object on screen and feeds a person's input back to it. Data comes down
 * through sync(), which stores the scale, brings the text editor in line with its field and asks
 * for a repaint when currentKey() differs from drawn_, the key paintEvent() recorded. Input goes
 * up through activate(), dragScrollbar() and userTyped(), and the next sync() shows what the
 * engine made of it. Hover, press and focus are not in the key, so their handlers call update()
 * themselves. ref_ can yield null, so code that runs after construction tests the object before
 * using it.
 */
#include "desktop/object_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "desktop/look.h"
#include "desktop/scene_presenter.h"
#include "desktop/texture_cache.h"
#include "platform/base/step_phrases.h"
#include "platform/engine/ui.h"

namespace kzc::desktop {

namespace {

const engine::Toggle* toggleOf(const engine::Object& o) {
    return o.getComponent<engine::Toggle>();
}

// Averages each channel and leaves alpha alone, so a clear face stays clear. A red of 0.2 on a
// page red of 0.8 gives 0.5.
QColor dimmed(QColor c) {
    // A control that cannot be used: its colour halfway to the page.
    return QColor::fromRgbF((c.redF() + look::kPage.redF()) / 2, (c.greenF() + look::kPage.greenF()) / 2,
                            (c.blueF() + look::kPage.blueF()) / 2, c.alphaF());
}

// Values other than "center" and "right" fall back to the left.
Qt::Alignment alignmentOf(const std::string& a) {
    if (a == "center") return Qt::AlignHCenter;
    if (a == "right") return Qt::AlignRight;
    return Qt::AlignLeft;
}

}  // namespace

ObjectWidget::ObjectWidget(engine::Object& object, QWidget* parent) : QWidget(parent), ref_(&object) {
    setObjectName(QString::fromStdString(object.name));
    // Which widgets the mouse reaches is the presenter's choice (see mouse_reach.h): it knows
    // which panels hold controls.
    if (object.getComponent<engine::Button>() || object.getComponent<engine::Toggle>()) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // StrongFocus accepts focus from Tab as well as from a click; without it keyPressEvent()
        // and the focus ring would never come into play.
        setFocusPolicy(Qt::StrongFocus);
    }
    if (auto* field = object.getComponent<engine::InputField>()) makeEditor(*field);
}

// Makes either line_ or block_ and leaves the other null, which is how syncEditor(), resizeEvent()
// and editor() tell the two kinds apart. It reads the name through ref_ without a null test, so it
// belongs in the constructor, where the object is known to exist.
void ObjectWidget::makeEditor(const engine::InputField& field) {
    const QString style = QStringLiteral(
        "background: transparent; border: none; color: #1d2733;"
        " selection-background-color: #2f6fdf;");
    if (field.multiLine) {
        block_ = new QPlainTextEdit(this);
        block_->setStyleSheet(style);
        block_->setFrameShape(QFrame::NoFrame);
        block_->setPlaceholderText(QString::fromStdString(field.placeholder));
        // textChanged also fires when the program sets the text, hence the signal blocker around
        // setPlainText() in syncEditor().
        connect(block_, &QPlainTextEdit::textChanged, this, [this] {
            if (block_) userTyped(block_->toPlainText());
        });
    } else {
        line_ = new QLineEdit(this);
        line_->setStyleSheet(style);
        line_->setFrame(false);
        line_->setPlaceholderText(QString::fromStdString(field.placeholder));
        if (field.password) line_->setEchoMode(QLineEdit::Password);
        // textEdited fires for a person's edits only, so the setText() in syncEditor() does not
        // come back here as typing.
        connect(line_, &QLineEdit::textEdited, this, [this](const QString& t) { userTyped(t); });
        // Enter in the password field is a click on the login button beside it, as the pointer
        // gives it (refused while that button is not interactable).
        if (field.password)
            connect(line_, &QLineEdit::returnPressed, this, [this] {
                engine::Object* o = ref_.get();
                engine::Object* panel = o ? o->parent() : nullptr;
                engine::Object* login = panel ? panel->findDeep("LoginButton") : nullptr;
                if (auto* b = login ? login->getComponent<engine::Button>() : nullptr) b->click();
            });
    }
    QWidget* editor = line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(block_);
    editor->setAttribute(Qt::WA_InputMethodEnabled, true);
    editor->setObjectName(QString::fromStdString(ref_.get()->name) + QStringLiteral("Editor"));
}

// Offers the whole new text to the engine, not just the last key. The engine may store something
// else, so engineText_ takes what the field holds afterwards, and the next syncEditor() corrects
// the editor if the two differ.
void ObjectWidget::userTyped(const QString& text) {
    engine::Object* o = ref_.get();
    auto* field = o ? o->getComponent<engine::InputField>() : nullptr;
    if (!field) return;
    std::string typed = text.toStdString();
    if (typed == field->text) return;
    field->type(typed);
    engineText_ = field->text;
}

void ObjectWidget::syncEditor(engine::InputField& field) {
    bool editable = !field.readOnly && field.interactable;
    if (line_) {
        line_->setReadOnly(!editable);
        line_->setEchoMode(field.password ? QLineEdit::Password : QLineEdit::Normal);
        // The second test is the one that catches a refused edit: userTyped() has already put the
        // engine's text into engineText_, so the first test sees no change there.
        if (field.text != engineText_ || line_->text().toStdString() != field.text) {
            // The engine changed the text (or refused ours): show the engine's.
            if (line_->text().toStdString() != field.text) {
                // Example: the field holds "12" and a refused "a" is typed after the 1. The line
                // shows "1a2" with the cursor at 2, and 2 - (3 - 2) = 1 puts it back behind the 1.
                const QString engineText = QString::fromStdString(field.text);
                // A refused character leaves the cursor where it was typed.
                const int cursor =
                    line_->cursorPosition() - static_cast<int>(line_->text().size() - engineText.size());
                // setText() moves the cursor to the end, so the old position has to be read before
                // this call.
                line_->setText(engineText);
                // A text to read (an address) shows from its start.
                if (!editable)
                    line_->setCursorPosition(0);
                else if (line_->hasFocus())
                    line_->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(engineText.size())));
            }
            engineText_ = field.text;
        }
        line_->setFont(look::font(26 * scale_));
    }
    if (block_) {
        block_->setReadOnly(!editable);
        // Written only on a difference, because setPlainText() resets the cursor and the undo
        // history, and this runs on each sync().
        if (block_->toPlainText().toStdString() != field.text) {
            QSignalBlocker quiet(block_);
            block_->setPlainText(QString::fromStdString(field.text));
        }
        engineText_ = field.text;
        block_->setFont(look::font(24 * scale_));
    }
}

// The side margin is 16 canvas units: at scale 0.5 a line editor keeps 8 pixels free left and
// right, a block editor 4 on all sides. The event is never read, so sync() can pass null.
void ObjectWidget::resizeEvent(QResizeEvent*) {
    int pad = static_cast<int>(16 * scale_);
    QRect inner = rect().adjusted(pad, 0, -pad, 0);
    if (line_) line_->setGeometry(inner);
    if (block_) block_->setGeometry(rect().adjusted(pad / 2, pad / 2, -pad / 2, -pad / 2));
}

// Gathers the component values that sync() compares; a change that leaves the key equal brings no
// repaint from there. Pictures are compared by address, not by content. Without an object the key
// keeps its defaults.
PaintKey ObjectWidget::currentKey() const {
    PaintKey k;
    engine::Object* o = ref_.get();
    if (!o) return k;
    k.scale = scale_;
    if (auto* t = o->getComponent<engine::Text>()) {
        k.text = t->text;
        k.r = t->color.r, k.g = t->color.g, k.b = t->color.b, k.a = t->color.a;
    }
    if (auto* img = o->getComponent<engine::Image>()) {
        k.picture = img->sprite.get();
        k.r += img->color.r * 3, k.g += img->color.g * 3, k.b += img->color.b * 3, k.a += img->color.a * 3;
        k.fill = img->filled ? img->fillAmount : 1;
    }
    if (auto* raw = o->getComponent<engine::RawImage>()) {
        k.picture = raw->texture.get();
        k.u = raw->uvRect.x, k.v = raw->uvRect.y, k.uw = raw->uvRect.width, k.vh = raw->uvRect.height;
        k.grey = raw->grayscale;
        k.a += raw->color.a * 7;
    }
    if (auto* b = o->getComponent<engine::Button>()) k.enabled = b->interactable;
    if (auto* t = toggleOf(*o)) k.on = t->isOn(), k.enabled = t->interactable;
    // setHandleShare() only stores its value; having it in the key is what gets the bar redrawn at
    // the next sync().
    if (auto* s = o->getComponent<engine::Scrollbar>()) k.scroll = s->value, k.handle = handleShare_;
    return k;
}

// scale_ must be stored first: the editor fonts, the margins and the key are all worked out from
// it.
void ObjectWidget::sync(float scale) {
    engine::Object* o = ref_.get();
    if (!o) return;
    bool rescaled = scale != scale_;
    scale_ = scale;
    if (auto* field = o->getComponent<engine::InputField>()) syncEditor(*field);
    // A new scale changes the editor's margins even when the widget's size stays the same, and
    // then Qt sends no resize event.
    if (rescaled) resizeEvent(nullptr);
    PaintKey k = currentKey();
    if (!(k == drawn_)) update();
}

bool ObjectWidget::isControl() const {
    engine::Object* o = ref_.get();
    return o && (o->getComponent<engine::Button>() || o->getComponent<engine::Toggle>() ||
                 o->getComponent<engine::Scrollbar>() || o->getComponent<engine::InputField>());
}

// Ignores interactable, unlike clickable(): a disabled button can still hold the focus, show the
// ring and consume the key, while the engine refuses the press.
bool ObjectWidget::pressable() const {
    engine::Object* o = ref_.get();
    return o && (o->getComponent<engine::Button>() || o->getComponent<engine::Toggle>());
}

QWidget* ObjectWidget::editor() const {
    if (line_) return line_.data();
    return block_.data();
}

// Controls count as drawing even when they have no picture, so they are not masked. An Image
// without a sprite and with alpha 0 counts as nothing, but one with a sprite counts as something
// at any alpha. A lost object gives false, which also means no mask.
bool ObjectWidget::drawsNothing() const {
    engine::Object* o = ref_.get();
    if (!o || isControl()) return false;
    if (auto* img = o->getComponent<engine::Image>(); img && (img->sprite || img->color.a > 0)) return false;
    if (auto* raw = o->getComponent<engine::RawImage>(); raw && raw->texture) return false;
    if (auto* t = o->getComponent<engine::Text>(); t && !t->text.empty()) return false;
    return true;
}

void ObjectWidget::activate() {
    engine::Object* o = ref_.get();
    if (!o) return;
    // Under a modal dialog nothing takes a click.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest presenter above decides, and the climb stops there. With no presenter among
        // the parents the click goes ahead.
        if (auto* presenter = dynamic_cast<ScenePresenter*>(w)) {
            if (!presenter->takesClick(*o)) return;
            break;
        }
    }
    // The engine decides: click() and tap() refuse when not interactable or not shown.
    if (auto* b = o->getComponent<engine::Button>()) {
        b->click();
    } else if (auto* t = o->getComponent<engine::Toggle>()) {
        t->tap();
    }
}

bool ObjectWidget::clickable() const {
    engine::Object* o = ref_.get();
    if (!o) return false;
    if (auto* b = o->getComponent<engine::Button>()) return b->interactable;
    if (auto* t = toggleOf(*o)) return t->interactable;
    return false;
}

void ObjectWidget::paintEvent(QPaintEvent*) {
    engine::Object* o = ref_.get();
    // Recorded before the null test and the drawing, so that sync() compares against the state
    // this paint shows.
    drawn_ = currentKey();
    if (!o) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painted from back to front: picture, scroll bar handle, text, then the focus ring over them
    // all.
    paintImage(p, *o);
    if (auto* s = o->getComponent<engine::Scrollbar>()) paintScrollbar(p, *s);
    paintText(p, *o);
    if (hasFocus() && pressable()) {
        // The keyboard's place: a ring inside the control's edge.
        p.setPen(QPen(look::kPrimary, std::max(2.0, 3.0 * scale_), Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        double inset = std::max(2.0, 3.0 * scale_);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8 * scale_, 8 * scale_);
    }
}

void ObjectWidget::paintImage(QPainter& p, const engine::Object& o) {
    const QRectF area = rect();
    const auto* toggle = toggleOf(o);
    if (const auto* img = o.getComponent<engine::Image>()) {
        QRectF box = area;
        // Width 200 with fillAmount 0.25 gives a box 50 wide; an empty bar ends the method on the
        // next line.
        if (img->filled) box.setWidth(area.width() * img->fillAmount);  // a horizontal bar
        if (box.width() <= 0) return;
        // Capped at half the shorter side, beyond which the corners would overlap: a 50 by 20 box
        // with a scaled radius of 16 gets 10, fully round ends.
        float radius = std::min<float>(img->cornerRadius * scale_,
                                       static_cast<float>(std::min(box.width(), area.height()) / 2));
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        QColor c = look::toQColor(img->color);
        if (!clickable() && (o.getComponent<engine::Button>() || toggle)) c = dimmed(c);
        // With a "Checkmark" object below it the toggle paints as a plain image, and the mark is
        // left to that object.
        if (toggle && !o.findDeep("Checkmark")) {
            // A toggle drawn by its own image: filled with a tick when on, an outline when off.
            if (toggle->isOn()) {
                p.fillPath(shape, c);
                QPen tick(Qt::white, std::max(2.0, area.height() * 0.12), Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin);
                p.setPen(tick);
                // The points are shares of the widget's size: at 50 by 50 they are (13.5, 26),
                // (22, 34) and (37, 17).
                const QPointF pts[3] = {
                    {area.left() + area.width() * 0.27, area.top() + area.height() * 0.52},
                    {area.left() + area.width() * 0.44, area.top() + area.height() * 0.68},
                    {area.left() + area.width() * 0.74, area.top() + area.height() * 0.34}};
                p.drawPolyline(pts, 3);
            } else {
                p.fillPath(shape, Qt::white);
                p.setPen(QPen(look::kBorder, std::max(1.5, 2.0 * scale_)));
                p.drawPath(shape);
            }
            return;
        }
        if (img->sprite) {
            const QImage& pic = textureCache().image(img->sprite, false);
            // The picture is laid over the full area and clipped to the shape, so a part-filled
            // bar uncovers it instead of squeezing it. Save and restore keep the clip and opacity
            // away from what is painted next.
            p.save();
            p.setClipPath(shape);
            p.setOpacity(img->color.a);
            p.drawImage(area, pic);
            p.restore();
        } else if (c.alpha() > 0) {
            p.fillPath(shape, c);
        }
        // Hover and press on a button: a soft shade over its face.
        if (o.getComponent<engine::Button>() && clickable() && (hovered_ || pressed_)) {
            // A white shade would not show on a light face, so only faces darker than 0.6 get it
            // and the others get blue.
            bool dark = c.lightnessF() < 0.6;
            QColor shade =
                dark ? QColor(255, 255, 255, pressed_ ? 40 : 28) : QColor(47, 111, 223, pressed_ ? 46 : 22);
            QPainterPath face;
            face.addRoundedRect(area, radius, radius);
            p.fillPath(face, shade);
        }
    } else if (o.getComponent<engine::Button>() && clickable() && (hovered_ || pressed_)) {
        // A text-only button (a link): a light wash on hover.
        QPainterPath face;
        face.addRoundedRect(area, 8 * scale_, 8 * scale_);
        p.fillPath(face, QColor(47, 111, 223, pressed_ ? 40 : 18));
    }
    if (const auto* raw = o.getComponent<engine::RawImage>()) {
        if (!raw->texture) return;
        // Example for the flip below: uvRect y 0 and height 0.25 on a picture of 200 rows start at
        // row (1 - 0 - 0.25) * 200 = 150, the lowest quarter.
        const QImage& pic = textureCache().image(raw->texture, raw->grayscale);
        if (pic.isNull()) return;
        // uvRect has its origin at the lower left; image rows run from the top.
        QRectF source(raw->uvRect.x * pic.width(), (1 - raw->uvRect.y - raw->uvRect.height) * pic.height(),
                      raw->uvRect.width * pic.width(), raw->uvRect.height * pic.height());
        p.setOpacity(raw->color.a);
        p.drawImage(area, pic, source);
        // The same painter goes on to the text and the focus ring, which would otherwise inherit
        // this opacity.
        p.setOpacity(1);
    }
}

void ObjectWidget::paintText(QPainter& p, const engine::Object& o) {
    const auto* t = o.getComponent<engine::Text>();
    if (!t || t->text.empty()) return;
    p.setFont(look::font(t->fontSize * scale_, t->bold));
    p.setPen(look::toQColor(t->color));
    // A step code of the analysis panel keeps its code and gets its plain words beside it.
    p.drawText(rect(), static_cast<int>(alignmentOf(t->alignment) | Qt::AlignVCenter | Qt::TextWordWrap),
               QString::fromStdString(withStepPhrase(t->text)));
}

void ObjectWidget::paintScrollbar(QPainter& p, const engine::Scrollbar& s) {
    bool vertical = height() >= width();
    // The lower limit keeps a handle for very long content. At a full share there is nothing to
    // scroll, so no handle is drawn.
    float share = std::clamp(handleShare_, 0.08f, 1.f);
    if (share >= 1.f) return;
    QRectF track = rect();
    QRectF handle;
    if (vertical) {
        // Value 1 is the top: on a 200 pixel track with share 0.25 the handle is 50 long and
        // starts at 0 for value 1, at 150 for value 0.
        double len = track.height() * share;
        double top = (1 - s.value) * (track.height() - len);
        handle = QRectF(track.left(), top, track.width(), len);
    } else {
        double len = track.width() * share;
        handle = QRectF(s.value * (track.width() - len), track.top(), len, track.height());
    }
    double r = std::min(handle.width(), handle.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(pressed_ ? look::kPrimary : QColor(0x9a, 0xa8, 0xba));
    p.drawRoundedRect(handle, r, r);
}

void ObjectWidget::dragScrollbar(const QPoint& at) {
    engine::Object* o = ref_.get();
    auto* s = o ? o->getComponent<engine::Scrollbar>() : nullptr;
    if (!s) return;
    // The same test as in paintScrollbar(), so a square bar is vertical in both. At height 200 a
    // pointer at y 50 gives 0.75. The max() guards against dividing by zero.
    if (height() >= width()) {
        s->setValue(1.f - static_cast<float>(at.y()) / std::max(1, height()));
    } else {
        s->setValue(static_cast<float>(at.x()) / std::max(1, width()));
    }
    update();
}

void ObjectWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // A scroll bar jumps to the pressed point at once and follows the pointer while pressed_
    // holds; a button or toggle waits for the release.
    pressed_ = true;
    engine::Object* o = ref_.get();
    if (o && o->getComponent<engine::Scrollbar>()) dragScrollbar(e->position().toPoint());
    update();
}

void ObjectWidget::mouseMoveEvent(QMouseEvent* e) {
    engine::Object* o = ref_.get();
    if (pressed_ && o && o->getComponent<engine::Scrollbar>()) dragScrollbar(e->position().toPoint());
}

void ObjectWidget::mouseReleaseEvent(QMouseEvent* e) {
    // Only a release that follows a press still on record counts, and it must land inside the
    // widget: dragging off a button before letting go cancels the click.
    if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    update();
    engine::Object* o = ref_.get();
    if (!o || !rect().contains(e->position().toPoint())) return;
    activate();
}

void ObjectWidget::keyPressEvent(QKeyEvent* e) {
    bool press = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Auto-repeat is turned away so that a held key presses once. Other keys go to the base class,
    // which leaves them for the parent.
    if (!press || !pressable() || e->isAutoRepeat()) return QWidget::keyPressEvent(e);
    activate();
    e->accept();
}

void ObjectWidget::focusInEvent(QFocusEvent* e) {
    update();
    QWidget::focusInEvent(e);
}

void ObjectWidget::focusOutEvent(QFocusEvent* e) {
    update();
    QWidget::focusOutEvent(e);
}

void ObjectWidget::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ObjectWidget::leaveEvent(QEvent*) {
    hovered_ = false;
    // Forgetting the press means that a release arriving later activates nothing.
    pressed_ = false;
    update();
}

}  // namespace kzc::desktop
