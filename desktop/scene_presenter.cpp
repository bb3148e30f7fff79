/*
 * Mirrors the engine's canvas trees as nested Qt widgets and lays the cameras' 3D views over them.
 * A sync first drops entries whose object or widget has gone, then walks down from the canvas
 * roots, making, moving and showing widgets and gathering focus stops on the way. The cameras
 * follow, because a view is parented to a panel widget that this walk must have made. Last come
 * the top dialog and the focus chain; the dialog is kept for the key and click queries that arrive
 * between syncs. Both maps are keyed by object address, so an entry counts only while its
 * reference still yields that object.
 */
#include "desktop/scene_presenter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "desktop/keyboard_focus.h"
#include "desktop/look.h"
#include "desktop/mouse_reach.h"
#include "desktop/object_widget.h"
#include "desktop/scroll_viewport.h"
#include "desktop/stacking.h"
#include "desktop/surface_view.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

namespace kzc::desktop {

namespace {

engine::Vec2 canvasSize(const engine::Object& root) {
    auto* c = root.getComponent<engine::Canvas>();
    return c ? c->referenceSize : engine::Vec2{1920, 1080};
}

// A toggle's check mark is shown only while the toggle is on.
bool shownBySelf(const engine::Object& o) {
    // Only the object's own flag matters here: a hidden parent already hides its child widgets,
    // and the walk does not go below a hidden object.
    if (!o.activeSelf()) return false;
    if (o.name == "Checkmark" && o.parent()) {
        if (auto* t = o.parent()->getComponent<engine::Toggle>()) return t->isOn();
    }
    return true;
}

// Inactive objects are collected too, so that syncCameras can hide the views of cameras that were
// switched off.
void collectCameras(engine::Object& o, std::vector<engine::Object*>& out) {
    if (o.getComponent<engine::Camera>()) out.push_back(&o);
    for (auto& c : o.children()) collectCameras(*c, out);
}

}  // namespace

ScenePresenter::ScenePresenter(engine::Engine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    setAutoFillBackground(false);
    // A quarter of 1920 by 1080, so at this size the scale is 0.25 and there are no bands.
    setMinimumSize(480, 270);
}

ScenePresenter::~ScenePresenter() = default;

// Rounds the edges, not the width, so that neighbouring boxes share an edge. At scale 0.5, boxes
// from 0 to 3 and from 3 to 6 become 0 to 2 and 2 to 3; rounding each width of 1.5 to 2 would make
// the second one end at 4.
QRect ScenePresenter::pixels(const CanvasBox& box, float scale) {
    int left = static_cast<int>(std::lround(box.x * scale));
    int top = static_cast<int>(std::lround(box.y * scale));
    int right = static_cast<int>(std::lround((box.x + box.width) * scale));
    int bottom = static_cast<int>(std::lround((box.y + box.height) * scale));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Null also when the address has passed to another object since the entry was made, or when Qt
// deleted the widget along with its parent.
ObjectWidget* ScenePresenter::widgetFor(const engine::Object* object) const {
    auto it = widgets_.find(object);
    if (it == widgets_.end() || it->second.ref.get() != object) return nullptr;
    return it->second.widget.data();
}

// The views come in the map's order, which is unspecified.
std::vector<SpectrumView*> ScenePresenter::spectrumViews() const {
    std::vector<SpectrumView*> out;
    for (const auto& [o, e] : cameras_) {
        if (e.ref.get() && e.view) out.push_back(e.view.data());
    }
    return out;
}

ObjectWidget* ScenePresenter::ensureWidget(engine::Object& object, QWidget* parent) {
    Entry& e = widgets_[&object];
    if (e.widget && e.ref.get() != &object) {
        // The address belongs to a new object now: the old widget goes.
        delete e.widget.data();
        e = Entry{};
    }
    // This also covers a widget that Qt deleted with its parent: the QPointer is null then, and a
    // new widget is made for the same object.
    if (!e.widget) {
        e.ref = engine::ObjectRef(&object);
        e.widget = new ObjectWidget(object, parent);
        e.widget->show();
    } else if (e.widget->parentWidget() != parent) {
        // setParent hides a widget, so it has to be shown again. An object changes parent here
        // when syncChildren finds a different host for it.
        e.widget->setParent(parent);
        e.widget->show();
    }
    return e.widget.data();
}

bool ScenePresenter::syncObject(engine::Object& object, QWidget* parent, const CanvasBox& box, bool root) {
    ObjectWidget* w = ensureWidget(object, parent);
    bool shown = shownBySelf(object);
    // isVisibleTo leaves out whether the parent itself is on screen, so a hidden ancestor does not
    // cause a needless setVisible in each sync.
    if (w->isVisibleTo(parent) != shown) w->setVisible(shown);
    // Nothing below a hidden object is synced and it adds no focus stops; its widgets keep their
    // last state until it is shown again.
    if (!shown) return false;
    // A root takes the canvas area, which carries the offset of the letterbox bands. Boxes further
    // down are relative to the parent widget and need no offset.
    QRect geometry = root ? canvasArea_ : pixels(box, scale_);
    if (w->geometry() != geometry) w->setGeometry(geometry);
    w->sync(scale_);
    // Pushed before the children are visited, so a parent comes ahead of its descendants in the
    // stops. An object that is pressable and has an editor adds two.
    if (w->pressable()) focusStops_.push_back({&object, w});
    if (QWidget* editor = w->editor()) focusStops_.push_back({&object, editor});
    bool holds = w->isControl();
    if (object.getComponent<engine::ScrollView>() && object.childCount() > 0) {
        syncScrollView(object, w, box);
        holds = true;  // the wheel turns the list anywhere over it
    } else {
        // The call stands left of the || so that the children are synced even when holds is
        // already true. The loops below keep the same order.
        holds = syncChildren(object, w, box) || holds;
    }
    setMouseReach(*w, holds);
    return holds;
}

bool ScenePresenter::syncChildren(engine::Object& object, ObjectWidget* widget, const CanvasBox& box) {
    auto boxes = layoutChildren(object, box);
    bool holds = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        engine::Object& child = *object.child(i);
        QWidget* parent = widget;
        CanvasBox childBox = boxes[i];
        // A part drawn over a sibling is drawn inside the sibling's widget: over it, and only
        // while it shows.
        const auto* canvas = child.getComponent<engine::Canvas>();
        // The box is moved into the sibling's coordinates: a part at x 300 over a sibling at x 100
        // gets x 200. A sibling later in the list has no widget in the first sync, so the part
        // starts on the common parent and ensureWidget moves it over in the next one.
        for (std::size_t j = 0; canvas && !canvas->drawnOver.empty() && j < boxes.size(); ++j) {
            ObjectWidget* under =
                object.child(j)->name == canvas->drawnOver ? widgetFor(object.child(j)) : nullptr;
            if (!under || j == i) continue;
            parent = under;
            childBox.x -= boxes[j].x;
            childBox.y -= boxes[j].y;
            break;
        }
        holds = syncObject(child, parent, childBox, false) || holds;
        if (parent != widget) raiseOverHostParts(*widgetFor(&child));
    }
    stackBySortingOrder(object, *widget);
    return holds;
}

// Qt stacks children in list order, later ones on top. Only widgets of the host object's own
// children count as being in the way; other parts drawn over the same host do not, so two such
// parts never raise themselves past each other in turn.
void ScenePresenter::raiseOverHostParts(ObjectWidget& part) {
    // The host makes the widgets of its own children only when it first shows, after this one.
    auto* host = dynamic_cast<ObjectWidget*>(part.parentWidget());
    if (!host || !host->object()) return;
    const QObjectList& siblings = host->children();
    for (qsizetype i = siblings.indexOf(&part) + 1; i < siblings.size(); ++i) {
        auto* later = dynamic_cast<ObjectWidget*>(siblings[i]);
        if (later && later->object() && later->object()->parent() == host->object()) {
            part.raise();
            return;
        }
    }
}

void ScenePresenter::stackBySortingOrder(const engine::Object& object, QWidget& widget) {
    struct Placed {
        int order;
        ObjectWidget* widget;
    };
    std::vector<Placed> placed;
    bool sorted = false;
    for (std::size_t i = 0; i < object.childCount(); ++i) {
        const engine::Object& child = *object.child(i);
        const auto* canvas = child.getComponent<engine::Canvas>();
        // A child without a canvas counts as order 0, so negative orders go below it and positive
        // ones above.
        const int order = canvas ? canvas->sortingOrder : 0;
        sorted = sorted || order != 0;
        ObjectWidget* w = widgetFor(&child);
        if (w && w->parentWidget() == &widget) placed.push_back({order, w});
    }
    if (!sorted || placed.empty()) return;  // scene order, as the widgets were made
    // The sort must be stable to keep scene order among equals: A, B, C with orders 0, 5, 0 become
    // A, C, B.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.order < b.order; });
    // Restacked only when it differs, so a steady page is not redrawn for it.
    std::vector<const QObject*> now;
    for (const QObject* c : widget.children()) {
        if (std::any_of(placed.begin(), placed.end(), [c](const Placed& p) { return p.widget == c; }))
            now.push_back(c);
    }
    bool inOrder = now.size() == placed.size();
    for (std::size_t i = 0; inOrder && i < now.size(); ++i) inOrder = now[i] == placed[i].widget;
    if (inOrder) return;
    // Raising from the lowest order up leaves the highest on top. It also lifts these widgets over
    // a 3D view in the same parent, which syncCameras, running later, puts back on top.
    for (const Placed& p : placed) p.widget->raise();
}

// Child 0 is the content and goes into a clipping viewport; the other children, such as a scroll
// bar, stay directly on the view's widget. The caller makes sure that there is a child 0.
bool ScenePresenter::syncScrollView(engine::Object& object, ObjectWidget* widget, const CanvasBox& box) {
    auto boxes = layoutChildren(object, box);
    engine::Object& content = *object.child(0);
    const CanvasBox& contentBox = boxes[0];
    Entry& e = widgets_[&object];
    if (!e.viewport) {
        e.viewport = new ScrollViewport(widget);
        e.viewport->lower();  // the content is the first child: under the view's other children
        e.viewport->show();
    }
    // The window reaches from the content's top to the bottom of the scroll view: with a box 600
    // high and content starting at 100 it is 500 high, and never negative.
    CanvasBox view{contentBox.x, contentBox.y, contentBox.width, std::max(0.f, box.height - contentBox.y)};
    QRect viewPixels = pixels(view, scale_);
    if (e.viewport->geometry() != viewPixels) e.viewport->setGeometry(viewPixels);

    auto* sv = object.getComponent<engine::ScrollView>();
    engine::Scrollbar* bar = sv ? sv->scrollbar.get() : nullptr;
    float fullHeight = contentHeight(content, contentBox);
    float offset = scrollOffset(bar ? bar->value : 1.f, fullHeight, view.height);
    e.viewport->setScroll(bar, std::max(0.f, fullHeight - view.height));
    // The viewport already stands at the content's x and y, so inside it only the scroll offset
    // remains: an offset of 200 puts the content at y -200.
    bool holds = syncObject(content, e.viewport.data(),
                            CanvasBox{0, -offset, contentBox.width, contentBox.height}, false);
    for (std::size_t i = 1; i < boxes.size(); ++i)
        holds = syncObject(*object.child(i), widget, boxes[i], false) || holds;
    if (bar) {
        // Done after the loop, which makes the bar's widget when the bar is one of these children.
        // A window of 500 over content 2000 high gives a share of 0.25.
        if (ObjectWidget* bw = widgetFor(bar->owner()))
            bw->setHandleShare(fullHeight > 0 ? view.height / fullHeight : 1.f);
    }
    return holds;
}

void ScenePresenter::syncCameras(const std::vector<engine::Object*>& canvasRoots) {
    std::vector<engine::Object*> cams;
    for (engine::Scene* s : engine_.loadedScenes()) {
        for (auto& r : s->roots()) {
            // Roots with a Canvas are skipped whole, so a camera below one gets no view.
            if (!r->getComponent<engine::Canvas>()) collectCameras(*r, cams);
        }
    }
    engine::Object* canvas = canvasRoots.empty() ? nullptr : canvasRoots.front();
    ObjectWidget* canvasWidget = canvas ? widgetFor(canvas) : nullptr;
    for (engine::Object* camObject : cams) {
        CameraEntry& e = cameras_[camObject];
        if (e.view && e.ref.get() != camObject) {
            delete e.view.data();
            e = CameraEntry{};
        }
        auto* camera = camObject->getComponent<engine::Camera>();
        engine::Vec2 size = canvas ? canvasSize(*canvas) : engine::Vec2{1920, 1080};
        CanvasBox vb{};
        if (camera) {
            // The camera's rect is in fractions with y counted from the bottom, while widgets
            // count from the top. With y 0.1 and height 0.5 on 1080 units, the top is 0.4 * 1080 =
            // 432.
            vb = {camera->rect.x * size.x, (1 - camera->rect.y - camera->rect.height) * size.y,
                  camera->rect.width * size.x, camera->rect.height * size.y};
        }
        // The view belongs to the panel it sits over: it is that panel's top child, so it shows
        // and hides with the panel, and the panels and dialogs drawn after it still cover it.
        PanelPlace place = canvas && camera ? panelHolding(*canvas, vb, size.x, size.y) : PanelPlace{};
        ObjectWidget* panelWidget = place.host ? widgetFor(place.host) : nullptr;
        QWidget* host = panelWidget ? static_cast<QWidget*>(panelWidget)
                                    : (canvasWidget ? static_cast<QWidget*>(canvasWidget) : this);
        if (!e.view) {
            e.ref = engine::ObjectRef(camObject);
            e.view = new SpectrumView(engine_, *camObject, host);
        } else if (e.view->parentWidget() != host) {
            // This hides the view; the visibility check below shows it again if it should be seen.
            e.view->setParent(host);
        }
        // Over a panel, the panel must be active and its host must have a widget; elsewhere a
        // canvas widget is enough. Without a canvas no view is shown.
        bool panelShown =
            place.panel ? place.panel->activeInHierarchy() && panelWidget : canvasWidget != nullptr;
        bool shown = camera && camObject->activeInHierarchy() && panelShown;
        if (e.view->isVisibleTo(host) != shown) e.view->setVisible(shown);
        if (!shown) continue;
        CanvasBox local{vb.x - place.hostBox.x, vb.y - place.hostBox.y, vb.width, vb.height};
        QRect g = pixels(local, scale_);
        if (e.view->geometry() != g) e.view->setGeometry(g);
        // Above the panel's own widgets; views that share a panel sit side by side.
        keepOnTop(*e.view, [](const QWidget& sibling) {
            return dynamic_cast<const SpectrumView*>(&sibling) == nullptr;
        });
        e.view->setScale(scale_);
        e.view->sync();
    }
}

// Deleting a widget takes its child widgets with it, which nulls their QPointers in other entries.
// Hence the test before each delete, and the second pass that also drops entries whose object
// lives on but whose widget is gone; the walk makes those anew.
void ScenePresenter::sweep() {
    for (auto& [o, e] : widgets_) {
        if (!e.ref.get() && e.widget) delete e.widget.data();
    }
    std::erase_if(widgets_, [](const auto& kv) { return !kv.second.ref.get() || !kv.second.widget; });
    for (auto& [o, e] : cameras_) {
        if (!e.ref.get() && e.view) delete e.view.data();
    }
    std::erase_if(cameras_, [](const auto& kv) { return !kv.second.ref.get() || !kv.second.view; });
}

void ScenePresenter::sync() {
    sweep();
    std::vector<engine::Object*> roots;
    for (engine::Scene* s : engine_.loadedScenes()) {
        for (auto& r : s->roots()) {
            if (r->getComponent<engine::Canvas>()) roots.push_back(r.get());
        }
    }
    // The stops hold plain object pointers, so they are gathered afresh in each sync and applied
    // before it ends.
    focusStops_.clear();
    for (engine::Object* root : roots) {
        engine::Vec2 size = canvasSize(*root);
        syncObject(*root, this, CanvasBox{0, 0, size.x, size.y}, true);
    }
    syncCameras(roots);
    engine::Object* dialog = topDialog(roots);
    topDialog_ = engine::ObjectRef(dialog);
    focusChain_.apply(focusStops_, dialog);
}

void ScenePresenter::repaintAll() {
    window()->update();
    for (SpectrumView* view : spectrumViews()) view->repaintScene();
}

// A dialog that is not modal blocks nothing. For a modal one, the object's parents are followed
// upwards until the dialog or the root is reached.
bool ScenePresenter::takesClick(const engine::Object& object) const {
    const engine::Object* dialog = topDialog_.get();
    if (!dialog || !dialog->activeInHierarchy() || !desktop::isModal(*dialog)) return true;
    if (object.name == "ExitButton") return true;
    for (const engine::Object* o = &object; o; o = o->parent()) {
        if (o == dialog) return true;
    }
    return false;
}

bool ScenePresenter::modalOnTop() const {
    const engine::Object* dialog = topDialog_.get();
    return dialog && dialog->activeInHierarchy() && desktop::isModal(*dialog);
}

bool ScenePresenter::confirmTopDialog() {
    engine::Object* dialog = topDialog_.get();
    // modalOnTop comes first because it also rules out a null dialog before the dereference.
    return modalOnTop() && confirmDialog(*dialog);
}

bool ScenePresenter::closeTopDialog() {
    engine::Object* dialog = topDialog_.get();
    // Unlike confirming, closing does not ask for a modal dialog; an active one is enough.
    return dialog && dialog->activeInHierarchy() && closeDialog(*dialog);
}

void ScenePresenter::resizeEvent(QResizeEvent*) {
    // Keep the canvas's aspect: the largest 16:9 area, centred.
    const float cw = 1920, ch = 1080;
    // The smaller ratio wins, so the whole canvas fits. A window of 960 by 640 gives 0.5 and an
    // area of 960 by 540 with its top at 50.
    scale_ = std::min(static_cast<float>(width()) / cw, static_cast<float>(height()) / ch);
    int w = static_cast<int>(std::lround(cw * scale_));
    int h = static_cast<int>(std::lround(ch * scale_));
    canvasArea_ = QRect((width() - w) / 2, (height() - h) / 2, w, h);
    // Child geometry depends on the scale, so it is brought up to date at once and not left for
    // the next frame.
    sync();
}

void ScenePresenter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), look::kPage);
}

}  // namespace kzc::desktop
