/*
 * Finds dialogs by name and parent in the scene tree, presses their buttons through the engine,
 * and limits Qt's focus to the controls the caller lists. The tree walks skip an object that is
 * not active together with all below it, so hidden buttons and dialogs are not found. FocusChain
 * remembers the last lists it applied and touches the widgets only when they change.
 */
#include "desktop/keyboard_focus.h"

#include <array>
#include <string_view>

#include "platform/engine/ui.h"

namespace kzc::desktop {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool inside(const engine::Object* o, const engine::Object* scope) {
    for (; o; o = o->parent()) {
        if (o == scope) return true;
    }
    return false;
}

// Visits parents before children and siblings in order, overwriting `top` at each match, so the
// last match wins: a dialog nested in another beats the outer one.
void findTop(engine::Object& o, engine::Object*& top) {
    if (!o.activeSelf()) return;
    if (isDialog(o)) top = &o;
    for (auto& c : o.children()) findTop(*c, top);
}

engine::Button* closingButton(engine::Object& o) {
    static constexpr std::array<std::string_view, 4> kNames = {"OkButton", "CloseButton", "NoButton",
                                                               "LaterButton"};
    if (!o.activeSelf()) return nullptr;
    auto* b = o.getComponent<engine::Button>();
    // The order of the names gives no priority: the first matching object in scene order is taken,
    // so a NoButton listed before an OkButton wins.
    for (std::string_view n : kNames) {
        if (b && b->interactable && o.name == n) return b;
    }
    for (auto& c : o.children()) {
        if (engine::Button* found = closingButton(*c)) return found;
    }
    return nullptr;
}

}  // namespace

bool isDialog(const engine::Object& object) {
    return endsWith(object.name, "Dialog") || endsWith(object.name, "PopUp") || object.name == "MsgPanel";
}

bool isModal(const engine::Object& dialog) {
    const engine::Object* parent = dialog.parent();
    return isDialog(dialog) && parent && parent->getComponent<engine::Canvas>() != nullptr;
}

engine::Object* topDialog(const std::vector<engine::Object*>& roots) {
    engine::Object* top = nullptr;
    for (engine::Object* r : roots) findTop(*r, top);
    return top;
}

namespace {

void shownButtons(engine::Object& o, std::vector<engine::Button*>& out) {
    if (!o.activeSelf()) return;
    if (auto* b = o.getComponent<engine::Button>(); b && b->interactable) out.push_back(b);
    for (auto& c : o.children()) shownButtons(*c, out);
}

}  // namespace

bool confirmDialog(engine::Object& dialog) {
    std::vector<engine::Button*> buttons;
    shownButtons(dialog, buttons);
    // With no button or with two or more, nothing is pressed and the result is false.
    return buttons.size() == 1 && buttons.front()->click();
}

bool closeDialog(engine::Object& dialog) {
    engine::Button* b = closingButton(dialog);
    return b && b->click();
}

void FocusChain::apply(const std::vector<Stop>& stops, const engine::Object* scope) {
    std::vector<QPointer<QWidget>> order, outside;
    // Without a scope every stop goes into `order`; the scope object itself counts as inside.
    for (const Stop& s : stops) (scope && !inside(s.object, scope) ? outside : order).emplace_back(s.widget);
    // A widget destroyed since the last call reads as null in the stored lists, so they differ and
    // the chain is set up again.
    if (order == order_ && outside == outside_) return;
    for (auto& w : outside) {
        // Changing the policy does not take away focus a widget already has, so it is cleared
        // first.
        if (w->hasFocus()) w->clearFocus();
        w->setFocusPolicy(Qt::NoFocus);
    }
    for (auto& w : order) w->setFocusPolicy(Qt::StrongFocus);
    // Links neighbours in pairs: stops A, B, C give A to B, then B to C.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    order_ = std::move(order);
    outside_ = std::move(outside);
}

}  // namespace kzc::desktop
