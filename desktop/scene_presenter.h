// The window's picture of the engine: every UI object under a Canvas becomes an ObjectWidget at
// the place its rect gives, scaled to the window with the canvas's aspect kept (letterboxed), and
// every Camera gets a 3D view over its viewport. `sync` runs after each engine frame; the engine
// stays the only owner of state.
#pragma once

#include <QPointer>
#include <QWidget>
#include <unordered_map>

#include "desktop/canvas_layout.h"
#include "desktop/keyboard_focus.h"
#include "platform/engine/engine.h"

namespace kzc::desktop {

class ObjectWidget;
class ScrollViewport;
class SpectrumView;

class ScenePresenter : public QWidget {
  public:
    explicit ScenePresenter(engine::Engine& engine, QWidget* parent = nullptr);
    ~ScenePresenter() override;

    // Brings the widgets in step with the loaded scenes.
    void sync();
    // Paints everything again, the 3D views included, whether it changed or not.
    void repaintAll();
    // The widget that shows `object`, when there is one.
    ObjectWidget* widgetFor(const engine::Object* object) const;
    // The canvas area inside the window, in pixels.
    QRect canvasArea() const { return canvasArea_; }
    float scale() const { return scale_; }
    std::size_t widgetCount() const { return widgets_.size(); }
    std::vector<SpectrumView*> spectrumViews() const;
    // Esc: presses the closing button of the dialog on top; false when there is none.
    bool closeTopDialog();
    // Whether a click may reach `object`: not while a modal dialog it is not part of is on top
    // (the exit button excepted, which always quits at once).
    bool takesClick(const engine::Object& object) const;
    // Whether a page-wide dialog is on top now (Enter then belongs to it).
    bool modalOnTop() const;
    // Enter: presses the one button of the modal dialog on top, if it has only one.
    bool confirmTopDialog();

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    struct Entry {
        engine::ObjectRef ref;
        QPointer<ObjectWidget> widget;
        QPointer<ScrollViewport> viewport;  // for the content of a ScrollView
    };
    struct CameraEntry {
        engine::ObjectRef ref;
        QPointer<SpectrumView> view;
    };

    ObjectWidget* ensureWidget(engine::Object& object, QWidget* parent);
    // Each returns whether a shown control lies at or below the object.
    bool syncObject(engine::Object& object, QWidget* parent, const CanvasBox& box, bool root);
    bool syncChildren(engine::Object& object, ObjectWidget* widget, const CanvasBox& box);
    bool syncScrollView(engine::Object& object, ObjectWidget* widget, const CanvasBox& box);
    // Siblings draw in scene order, except where a nested canvas gives one a sorting order.
    void stackBySortingOrder(const engine::Object& object, QWidget& widget);
    // A part drawn over a sibling stays above that sibling's own children.
    void raiseOverHostParts(ObjectWidget& part);
    void syncCameras(const std::vector<engine::Object*>& canvasRoots);
    void sweep();
    static QRect pixels(const CanvasBox& box, float scale);

    engine::Engine& engine_;
    std::unordered_map<const engine::Object*, Entry> widgets_;
    std::unordered_map<const engine::Object*, CameraEntry> cameras_;
    QRect canvasArea_;
    float scale_ = 1;
    std::vector<FocusChain::Stop> focusStops_;
    FocusChain focusChain_;
    engine::ObjectRef topDialog_;
};

}  // namespace kzc::desktop
