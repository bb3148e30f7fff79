/*
 * Fills UI components from scene data and turns user actions into state changes and events. The
 * configure methods pass a member's present value as the fallback, so a key left out keeps it, and
 * they write state without invoking events. The user actions click, tap and type first check that
 * the component is interactable and its object active, and return false when refused. setIsOn and
 * setValue skip those checks, so code can change a control the user cannot.
 */
#include "platform/engine/ui.h"

#include <algorithm>

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_data.h"

namespace kzc::engine {

void Canvas::configure(const SceneData& d) {
    referenceSize = d.vec2("referenceSize", referenceSize);
    sortingOrder = d.integer("sortingOrder", sortingOrder);
    drawnOver = d.string("drawnOver", drawnOver);
}

void Text::configure(const SceneData& d) {
    text = d.string("text", text);
    color = d.color("color", color);
    fontSize = d.number("fontSize", fontSize);
    alignment = d.string("alignment", alignment);
    bold = d.boolean("bold", bold);
}

void Image::configure(const SceneData& d) {
    color = d.color("color", color);
    // The sprite is read without a fallback, so the check keeps a path and texture set earlier
    // when the key is absent.
    if (d.has("sprite")) {
        spritePath = d.string("sprite");
        sprite = d.texture("sprite");
    }
    filled = d.boolean("filled", filled);
    // Goes through the setter to be clamped: 1.4 is stored as 1.
    setFillAmount(d.number("fillAmount", fillAmount));
    cornerRadius = d.number("cornerRadius", cornerRadius);
}

void RawImage::configure(const SceneData& d) {
    color = d.color("color", color);
    if (d.has("texture")) texture = d.texture("texture");
    uvRect = d.rect("uvRect", uvRect);
    grayscale = d.boolean("grayscale", grayscale);
}

bool Button::click() {
    if (!interactable || !owner() || !owner()->activeInHierarchy()) return false;
    onClick.invoke();
    return true;
}

void Button::configure(const SceneData& d) {
    interactable = d.boolean("interactable", interactable);
    d.bind("onClick", onClick);
}

void ToggleGroup::configure(const SceneData& d) {
    allowSwitchOff = d.boolean("allowSwitchOff", allowSwitchOff);
}

void Toggle::setIsOn(bool on) {
    // Setting the same state again calls no listeners.
    if (on == isOn_) return;
    // Set before the walk, so listeners of the toggles being switched off already see this one on.
    // With A lit and B switched on, A's listeners hear false first, then B's hear true.
    isOn_ = on;
    if (on && group && owner()) {
        // Switch the other toggles of the group off.
        Scene* s = owner()->scene();
        // A std::function because the lambda calls itself for the children. The walk covers the
        // whole scene, as members of a group need not be siblings.
        std::function<void(Object&)> walk = [&](Object& o) {
            for (auto& c : o.components()) {
                auto* t = dynamic_cast<Toggle*>(c.get());
                // The nested call passes false, so it starts no walk of its own.
                if (t && t != this && t->group.get() == group.get()) t->setIsOn(false);
            }
            for (auto& ch : o.children()) walk(*ch);
        };
        if (s) {
            for (auto& r : s->roots()) walk(*r);
        }
    }
    onValueChanged.invoke(on);
}

bool Toggle::tap() {
    if (!interactable || !owner() || !owner()->activeInHierarchy()) return false;
    // True means the tap was accepted, even though the lit toggle stays on.
    if (isOn_ && group && !group->allowSwitchOff) return true;
    setIsOn(!isOn_);
    return true;
}

void Toggle::configure(const SceneData& d) {
    // Written directly rather than through setIsOn, so loading does not switch off other toggles
    // of the group.
    isOn_ = d.boolean("isOn", isOn_);
    interactable = d.boolean("interactable", interactable);
    if (d.has("group")) group = d.component<ToggleGroup>("group");
    d.bind("onValueChanged", onValueChanged);
}

std::string InputField::admitted(const std::string& typed) const {
    std::string t = typed;
    // Line breaks go before the content check, which sees "abcd" for a typed "ab\ncd".
    if (!multiLine) std::erase_if(t, [](char c) { return c == '\n' || c == '\r'; });
    return content.admitted(t);
}

bool InputField::type(const std::string& typed) {
    if (readOnly || !interactable || !owner() || !owner()->activeInHierarchy()) return false;
    // The typed text replaces the old one rather than being appended. One call stands for a
    // complete edit, so both events follow, even when the text comes out unchanged.
    text = admitted(typed);
    onValueChanged.invoke(text);
    onEndEdit.invoke(text);
    return true;
}

std::string InputField::fieldName() const {
    return owner() ? owner()->name : std::string("?");
}

void InputField::configure(const SceneData& d) {
    text = d.string("text", text);
    placeholder = d.string("placeholder", placeholder);
    readOnly = d.boolean("readOnly", readOnly);
    interactable = d.boolean("interactable", interactable);
    multiLine = d.boolean("multiLine", multiLine);
    password = d.boolean("password", password);
    if (d.has("contentType")) {
        const std::string name = d.string("contentType");
        // An unknown name is logged and the present content type stays.
        if (auto type = contentTypeNamed(name)) {
            content.type = *type;
        } else {
            Debug::logError("Scene data: input field " + fieldName() + " names an unknown content type \"" +
                            name + "\"");
        }
    }
    if (d.has("characterValidation")) {
        const std::string name = d.string("characterValidation");
        if (auto validation = characterValidationNamed(name)) {
            content.customValidation = *validation;
        } else {
            Debug::logError("Scene data: input field " + fieldName() +
                            " names an unknown character validation \"" + name + "\"");
        }
    }
    content.allowedCharacters = d.string("allowedCharacters", content.allowedCharacters);
    content.characterLimit = d.integer("characterLimit", content.characterLimit);
    // Comes after the content type is read: a type that hides its text turns password on even
    // where the settings say false.
    if (content.hidesText()) password = true;
}

void Scrollbar::setValue(float v) {
    // 1.3 becomes 1, and listeners get the clamped value. Unlike Toggle::setIsOn, this invokes the
    // event even when nothing changed.
    value = std::clamp(v, 0.f, 1.f);
    onValueChanged.invoke(value);
}

void Scrollbar::configure(const SceneData& d) {
    value = d.number("value", value);
}

void LayoutGroup::configure(const SceneData& d) {
    // The present direction is turned into its word to serve as the fallback. A word other than
    // "vertical" gives a horizontal layout.
    vertical = d.string("direction", vertical ? "vertical" : "horizontal") == "vertical";
    spacing = d.number("spacing", spacing);
    padding = d.number("padding", padding);
    itemSize = d.number("itemSize", itemSize);
}

void ScrollView::configure(const SceneData& d) {
    // With the key present but its path naming no object, component() gives null and the view has
    // no scrollbar.
    if (d.has("scrollbar")) scrollbar = d.component<Scrollbar>("scrollbar");
}

}  // namespace kzc::engine
