// Canvas placement and the camera arithmetic, without a window.
#include <gtest/gtest.h>

#include "desktop/camera_projection.h"
#include "desktop/canvas_layout.h"
#include "desktop/look.h"
#include "platform/engine/object.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

namespace kzc::desktop {
namespace {

TEST(CanvasLayout, RectsBecomeTopDownBoxesInTheParent) {
    struct Case {
        const char* what;
        engine::RectLayout rect;
        engine::Vec3 position;
        CanvasBox expected;
    };
    // "box": [left, top, width, height] is stored as top-left anchors with y-up offsets.
    const Case cases[] = {
        {"box", {{0, 1}, {0, 1}, {60, -224}, {540, -160}}, {}, {60, 160, 480, 64}},
        {"fill", {{0, 0}, {1, 1}, {0, 0}, {0, 0}}, {}, {0, 0, 600, 400}},
        {"stretched with margins", {{0.1f, 0.5f}, {0.9f, 0.88f}, {4, 2}, {-4, -2}}, {}, {64, 50, 472, 148}},
        {"moved by its local position (y up)",
         {{0, 1}, {0, 1}, {0, -50}, {100, 0}},
         {10, 20, 0},
         {10, -20, 100, 50}},
        {"inverted offsets do not give a negative size",
         {{0, 0}, {0, 0}, {50, 50}, {10, 10}},
         {},
         {50, 390, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Object o("o");
        o.hasRect = true;
        o.rect = c.rect;
        o.transform.localPosition = c.position;
        EXPECT_EQ(boxInParent(o, 600, 400), c.expected);
    }
    engine::Object noRect("plain");
    EXPECT_EQ(boxInParent(noRect, 600, 400), (CanvasBox{0, 0, 600, 400}));
}

TEST(CanvasLayout, VerticalListSkipsInactiveRowsAndScrollsWithinItsRange) {
    auto list = std::make_shared<engine::Object>("List");
    auto& layout = list->addComponent<engine::LayoutGroup>();
    layout.spacing = 4;
    layout.padding = 10;
    layout.itemSize = 50;
    std::vector<std::shared_ptr<engine::Object>> rows;
    for (int i = 0; i < 4; ++i) {
        auto row = std::make_shared<engine::Object>("Row" + std::to_string(i));
        row->hasRect = true;
        row->rect = {{0, 1}, {0, 1}, {0, -30}, {200, 0}};
        rows.push_back(row);
    }
    for (auto& r : rows) r->setParent(list.get());
    ASSERT_EQ(list->childCount(), 4u);
    list->child(1)->setActive(false);
    auto boxes = layoutChildren(*list, {0, 0, 300, 1000});
    EXPECT_EQ(boxes[0], (CanvasBox{10, 10, 280, 50}));
    EXPECT_EQ(boxes[1], (CanvasBox{}));  // inactive: takes no room
    EXPECT_EQ(boxes[2], (CanvasBox{10, 64, 280, 50}));
    EXPECT_EQ(boxes[3], (CanvasBox{10, 118, 280, 50}));
    EXPECT_FLOAT_EQ(contentHeight(*list, {0, 0, 300, 1000}), 178);

    EXPECT_FLOAT_EQ(scrollOffset(1, 178, 100), 0);   // top
    EXPECT_FLOAT_EQ(scrollOffset(0, 178, 100), 78);  // bottom
    EXPECT_FLOAT_EQ(scrollOffset(0.5f, 178, 100), 39);
    EXPECT_FLOAT_EQ(scrollOffset(-3, 178, 100), 78);  // clamped
    EXPECT_FLOAT_EQ(scrollOffset(0, 80, 100), 0);     // content fits: nothing to scroll
}

// A canvas child placed by a box from the parent's top-left corner, y down.
std::shared_ptr<engine::Object> boxed(const char* name, engine::Object* parent, CanvasBox b,
                                      float parentHeight, bool image) {
    auto o = std::make_shared<engine::Object>(name);
    o->hasRect = true;
    o->rect = {{0, 0}, {0, 0}, {b.x, parentHeight - b.bottom()}, {b.x + b.width, parentHeight - b.y}};
    if (image) o->addComponent<engine::Image>();
    if (parent) o->setParent(parent);
    return o;
}

TEST(CanvasLayout, AViewBelongsToTheInnermostPaintedPanelUnderIt) {
    // A full-screen main page and, after it, a hidden measurement page whose spectrum box (a
    // background without children) holds the view; a text-only overlay of the same size comes
    // later and must not win, nor must a page card that misses part of the view.
    auto canvas = std::make_shared<engine::Object>("Canvas");
    auto main = boxed("Main", canvas.get(), {0, 0, 1920, 1080}, 1080, true);
    auto card = boxed("Card", main.get(), {780, 230, 1000, 720}, 1080, true);
    auto measure = boxed("Measure", canvas.get(), {0, 0, 1920, 1080}, 1080, false);
    measure->setActive(false);
    auto box = boxed("Box", measure.get(), {0, 167, 1920, 853}, 1080, false);
    auto background = boxed("Background", box.get(), {0, 0, 1920, 853}, 853, true);
    auto frame = boxed("Frame", box.get(), {192, 90, 1536, 330}, 853, true);
    auto labels = boxed("Labels", measure.get(), {0, 167, 1920, 853}, 1080, false);
    boxed("Text", labels.get(), {40, 110, 140, 36}, 853, false);

    const CanvasBox view{192, 270, 1536, 324};
    PanelPlace place = panelHolding(*canvas, view, 1920, 1080);
    EXPECT_EQ(place.panel, background.get());
    EXPECT_EQ(place.host, box.get());  // a bare background lends its parent
    EXPECT_EQ(place.hostBox, (CanvasBox{0, 167, 1920, 853}));

    // Inside the frame's bounds the frame is the innermost painted panel and hosts the view.
    place = panelHolding(*canvas, {300, 300, 100, 100}, 1920, 1080);
    EXPECT_EQ(place.panel, frame.get());
    EXPECT_EQ(place.host, box.get());

    // Nothing holds a view that leaves the canvas.
    EXPECT_EQ(panelHolding(*canvas, {-10, 0, 100, 100}, 1920, 1080).panel, nullptr);
}

TEST(CameraProjection, RigAndCameraComposeIntoTheOrthographicView) {
    // The spectrum camera: a rig tilted 25° down, the camera offset inside it.
    auto rig = std::make_shared<engine::Object>("Rig");
    rig->transform.localPosition = {56, -5.66f, 0};
    rig->transform.localEulerAngles = {25, 0, 0};
    auto cam = std::make_shared<engine::Object>("Camera");
    cam->transform.localPosition = {14, 16, -56.69f};
    cam->setParent(rig.get());
    auto& camera = cam->addComponent<engine::Camera>();
    camera.orthographicSize = 18;

    Mat4 world = objectToWorld(*cam);
    engine::Vec3 eye = world.transformPoint({0, 0, 0});
    engine::Vec3 forward = world.transformDirection({0, 0, 1});
    engine::Vec3 up = world.transformDirection({0, 1, 0});
    // Pitching down by 25°: forward leans to -y.
    EXPECT_NEAR(forward.y, -std::sin(25 * 3.14159265f / 180), 1e-5);
    EXPECT_NEAR(forward.z, std::cos(25 * 3.14159265f / 180), 1e-5);

    const float aspect = 4;
    Mat4 vp = viewProjection(*cam, camera, aspect);
    auto ndc = [&](engine::Vec3 p) { return vp.transformPoint(p); };
    engine::Vec3 ahead = eye + forward * 50;
    EXPECT_NEAR(ndc(ahead).x, 0, 1e-4);
    EXPECT_NEAR(ndc(ahead).y, 0, 1e-4);
    EXPECT_NEAR(ndc(ahead + up * 18).y, 1, 1e-4);                                   // half the view height
    EXPECT_NEAR(ndc(ahead + world.transformDirection({1, 0, 0}) * 72).x, 1, 1e-4);  // 18 × aspect
    EXPECT_LT(ndc(eye + forward * 10).z, ndc(eye + forward * 500).z);               // nearer is smaller depth
    EXPECT_GT(ndc(eye + forward * 2000).z, 1);                                      // past the far plane
}

TEST(Look, LabelColoursStayReadableOnTheViewBackground) {
    const QColor black(0, 0, 0), white(255, 255, 255), night(0x10, 0x14, 0x1c);
    struct Case {
        QColor colour, background, expected;
    } cases[] = {
        {black, white, black},                     // the scene's black on the white card
        {black, night, white},                     // black on a dark view would vanish
        {white, white, look::kText},               // white on white
        {QColor(0, 0, 0, 0), white, look::kText},  // an unset (transparent) colour
        {QColor(0xf4, 0xd0, 0x3f), night, QColor(0xf4, 0xd0, 0x3f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(look::readableOn(c.colour, c.background), c.expected)
            << c.colour.name().toStdString() << " on " << c.background.name().toStdString();
    }
}

}  // namespace
}  // namespace kzc::desktop
