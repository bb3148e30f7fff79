// The GL view's resources follow its context: built in initializeGL, released when that context
// goes (the view moved to another top-level window, or the window closed), built again in the next.
#include <QApplication>
#include <QOpenGLContext>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "desktop/surface_view.h"
#include "platform/engine/scene3d.h"
#include "window_fixture.h"

namespace kzc::desktop::test {
namespace {

// A function static, because a Qt message handler is a plain function and can't capture a list
// from the test.
std::vector<std::string>& glWarnings() {
    static std::vector<std::string> lines;
    return lines;
}

// Keeps non-debug messages that mention OpenGL in any letter case. The rest are dropped, not
// passed on to the previous handler.
void keepGlWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && text.contains(QStringLiteral("OpenGL"), Qt::CaseInsensitive))
        glWarnings().push_back(text.toStdString());
}

TEST(SpectrumViewContext, MovingToAnotherWindowRebuildsInTheNewContextAndReleasesTheOld) {
    qtApp();
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("gl-view"));
    engine::Object* camera = engine->createObject("ViewCamera");
    camera->addComponent<engine::Camera>();
    engine::Object* surface = engine->createObject("Surface");
    surface->transform.localPosition = {0, 0, 5};
    auto mesh = std::make_shared<engine::Mesh>();
    std::vector<engine::Vec3> quad{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Two triangles sharing the 0-2 diagonal, hence the 2 expected from drawnTriangles() in both
    // windows.
    std::vector<int> triangles{0, 1, 2, 0, 2, 3};
    mesh->setVertices(quad);
    mesh->setTriangles(triangles);
    mesh->recalculateNormals();
    surface->addComponent<engine::MeshFilter>().mesh = mesh;

    QtMessageHandler previous = qInstallMessageHandler(keepGlWarnings);
    auto first = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(first.get());
    auto* view = new SpectrumView(*engine, *camera, first.get());
    layout->addWidget(view);
    first->resize(320, 240);
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    // Renders at once, so the counters below don't depend on when the event loop paints.
    view->grabFramebuffer();
    EXPECT_EQ(view->drawnTriangles(), 2u);
    EXPECT_EQ(view->glBuilds(), 1);

    QWidget second;
    auto* layout2 = new QVBoxLayout(&second);
    layout2->addWidget(view);  // reparents the view: a new top-level, a new context
    second.resize(320, 240);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    // The view now belongs to `second`, so destroying the first window leaves it alive. Before the
    // move, this would have deleted the view with its parent.
    first.reset();
    view->grabFramebuffer();
    EXPECT_EQ(view->drawnTriangles(), 2u) << "the view draws again in the new context";
    EXPECT_EQ(view->glBuilds(), 2);
    // Two builds against one release: the second context is still in use here.
    EXPECT_EQ(view->glReleases(), 1) << "the first context's objects were released while it lived";

    // Deleted while the handler is still installed, so warnings from the last release are caught
    // too. Deleting the view also takes it out of `second`, which then won't delete it again at
    // the end of scope.
    delete view;
    qInstallMessageHandler(previous);
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(glWarnings().empty()) << glWarnings().front();
}

}  // namespace
}  // namespace kzc::desktop::test
