// The keyboard's way through the window: Tab walks the shown controls (buttons, toggles, fields)
// in the order the scene lists them, kept inside the dialog on top when one is shown; Esc closes
// that dialog with its own closing button (the engine's click, as a mouse click would).
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/engine/object.h"

namespace kzc::desktop {

// A dialog by its scene name: "…Dialog", "…PopUp" or the login scene's message panel.
bool isDialog(const engine::Object& object);
// The dialog that is drawn last (on top) among the shown objects under `roots`, or null.
engine::Object* topDialog(const std::vector<engine::Object*>& roots);
// A dialog laid over the whole page (a child of the canvas itself, not a step of a window):
// while it is on top, nothing under it takes a click.
bool isModal(const engine::Object& dialog);
// Enter on `dialog`: presses its one shown button when it has only one (确定); a dialog that
// asks a choice takes no Enter. False when nothing was pressed.
bool confirmDialog(engine::Object& dialog);
// Presses the shown closing button (OK, close, no, later) of `dialog`; false when it has none.
bool closeDialog(engine::Object& dialog);

class FocusChain {
  public:
    struct Stop {
        engine::Object* object;
        QWidget* widget;  // the control's widget, or its text editor
    };
    // `stops`: the shown controls in scene order. Only those inside `scope` (when set) take focus.
    void apply(const std::vector<Stop>& stops, const engine::Object* scope);

  private:
    std::vector<QPointer<QWidget>> order_;
    std::vector<QPointer<QWidget>> outside_;
};

}  // namespace kzc::desktop
