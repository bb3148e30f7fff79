// Which widgets a click can land on. Qt skips a widget flagged transparent for the mouse together
// with all its children, so that flag goes only on widgets that hold no control anywhere below
// them. A panel that holds controls but draws nothing of its own (a full-window container, say)
// is masked to its children's boxes: elsewhere the click goes on to what lies under it.
#pragma once

namespace kzc::desktop {

class ObjectWidget;

// `holdsControl`: the widget is a control or a shown control lies somewhere below it.
void setMouseReach(ObjectWidget& widget, bool holdsControl);

}  // namespace kzc::desktop
