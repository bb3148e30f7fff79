// One camera's 3D view in OpenGL: the surfaces (meshes with per-vertex colours, lit from their
// normals), the grid polylines and the 3D time labels of the world, in the orthographic
// projection the camera gives. Repaints only when the geometry, the camera or the size changed.
#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <memory>
#include <vector>

#include "desktop/surface_overlay.h"
#include "platform/engine/engine.h"

namespace kzc::desktop {

class SpectrumView : public QOpenGLWidget, protected QOpenGLFunctions {
  public:
    SpectrumView(engine::Engine& engine, engine::Object& cameraObject, QWidget* parent);
    ~SpectrumView() override;

    void setScale(float pixelsPerCanvasUnit) { scale_ = pixelsPerCanvasUnit; }
    // Asks for a repaint when what the camera sees has changed.
    void sync();
    // Draws the scene again at the next paint, changed or not.
    void repaintScene() { update(); }
    // Triangles and line segments drawn by the last paint (for the window's tests).
    std::size_t drawnTriangles() const { return drawnTriangles_; }
    std::size_t drawnSegments() const { return drawnSegments_; }
    // Time labels painted inside the view by the last paint of its overlay, and their boxes in
    // the view's pixels.
    std::size_t paintedLabels() const { return overlay_->paintedLabels(); }
    const std::vector<QRectF>& paintedLabelBoxes() const { return overlay_->paintedLabelBoxes(); }
    // GL contexts this view has built its programs and buffers in (a new one each time the view
    // moves to another top-level window), and how many of those it has released again.
    int glBuilds() const { return glBuilds_; }
    int glReleases() const { return glReleases_; }

  protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Scene;
    Scene gather() const;
    std::vector<float> sceneKey(const Scene& s) const;
    std::vector<PlacedLabel> placeLabels(const Scene& s) const;
    // Frees the GL objects while their context is still current: on the context's
    // aboutToBeDestroyed and in the destructor. initializeGL builds them again in the next one.
    void releaseGl();

    engine::Engine& engine_;
    engine::ObjectRef camera_;
    float scale_ = 1;
    SpectrumOverlay* overlay_;      // a child, deleted with the view
    std::vector<float> syncedKey_;  // what the last repaint request was for
    std::unique_ptr<QOpenGLShaderProgram> surfaceProgram_;
    std::unique_ptr<QOpenGLShaderProgram> lineProgram_;
    QOpenGLBuffer vertices_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer indices_{QOpenGLBuffer::IndexBuffer};
    std::size_t drawnTriangles_ = 0;
    std::size_t drawnSegments_ = 0;
    bool glReady_ = false;
    QMetaObject::Connection contextGone_;
    int glBuilds_ = 0;
    int glReleases_ = 0;
};

}  // namespace kzc::desktop
