// UI components. They hold state only; the presenter (window) or the scripted operator (headless)
// reads them and sends user actions back through the same members a person's action would use.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/event.h"
#include "platform/engine/input_content.h"
#include "platform/engine/math_types.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"

namespace kzc::engine {

// The root of a UI tree: the canvas size that rects are laid out in.
class Canvas : public ComponentOf<Canvas> {
  public:
    static constexpr const char* kTypeName = "Canvas";
    Vec2 referenceSize{1920, 1080};
    // On a canvas nested in another: where its object draws among its siblings (lower first,
    // equal in scene order), and the sibling it is drawn over as a part of (empty: none), so
    // that it shows only while that sibling shows. The scene order of the children stays.
    int sortingOrder = 0;
    std::string drawnOver;
    void configure(const SceneData& data) override;
};

class Text : public ComponentOf<Text> {
  public:
    static constexpr const char* kTypeName = "Text";
    std::string text;
    Color color{0.1f, 0.1f, 0.1f, 1};
    float fontSize = 28;
    std::string alignment = "left";  // left, center, right
    bool bold = false;
    void configure(const SceneData& data) override;
};

class Image : public ComponentOf<Image> {
  public:
    static constexpr const char* kTypeName = "Image";
    Color color;
    std::shared_ptr<Texture> sprite;
    std::string spritePath;
    bool filled = false;
    float fillAmount = 1;  // kept within 0-1
    float cornerRadius = 0;
    void setFillAmount(float f) { fillAmount = f < 0 ? 0 : f > 1 ? 1 : f; }
    void configure(const SceneData& data) override;
};

class RawImage : public ComponentOf<RawImage> {
  public:
    static constexpr const char* kTypeName = "RawImage";
    Color color;
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};  // texture coordinates, origin lower left
    bool grayscale = false;   // drawn grey (the backdrop of the picture task)
    void configure(const SceneData& data) override;
};

class Button : public ComponentOf<Button> {
  public:
    static constexpr const char* kTypeName = "Button";
    Event<> onClick;
    bool interactable = true;
    // A person's click: ignored while not interactable or not visible.
    bool click();
    void configure(const SceneData& data) override;
};

class ToggleGroup : public ComponentOf<ToggleGroup> {
  public:
    static constexpr const char* kTypeName = "ToggleGroup";
    bool allowSwitchOff = false;
    void configure(const SceneData& data) override;
};

class Toggle : public ComponentOf<Toggle> {
  public:
    static constexpr const char* kTypeName = "Toggle";
    Ref<ToggleGroup> group;
    Event<bool> onValueChanged;
    bool interactable = true;

    bool isOn() const { return isOn_; }
    // Sets the state; in a group, switching one on switches the others off.
    void setIsOn(bool on);
    // A person's tap: in a group without switch-off, tapping the lit toggle changes nothing.
    bool tap();
    void configure(const SceneData& data) override;

  private:
    bool isOn_ = false;
};

class InputField : public ComponentOf<InputField> {
  public:
    static constexpr const char* kTypeName = "InputField";
    std::string text;
    std::string placeholder;
    bool readOnly = false;
    bool interactable = true;
    bool multiLine = false;
    bool password = false;
    // What typing may put in: the content type's character check and the character limit.
    InputContent content;
    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    // What the field keeps of a typed text: a single-line field drops line breaks, and the
    // characters its content refuses are dropped.
    std::string admitted(const std::string& typed) const;
    // A person's typing: refused when read-only; otherwise the text becomes what is admitted.
    bool type(const std::string& typed);
    void configure(const SceneData& data) override;

  private:
    std::string fieldName() const;
};

class Scrollbar : public ComponentOf<Scrollbar> {
  public:
    static constexpr const char* kTypeName = "Scrollbar";
    float value = 1;  // 1 = top
    Event<float> onValueChanged;
    void setValue(float v);
    void configure(const SceneData& data) override;
};

// Lays its children out one after another (the presenter reads it).
class LayoutGroup : public ComponentOf<LayoutGroup> {
  public:
    static constexpr const char* kTypeName = "LayoutGroup";
    bool vertical = true;
    float spacing = 8;
    float padding = 8;
    float itemSize = 0;  // 0: each child's own size
    void configure(const SceneData& data) override;
};

// A scroll area: its content is the first child.
class ScrollView : public ComponentOf<ScrollView> {
  public:
    static constexpr const char* kTypeName = "ScrollView";
    Ref<Scrollbar> scrollbar;
    void configure(const SceneData& data) override;
};

}  // namespace kzc::engine
