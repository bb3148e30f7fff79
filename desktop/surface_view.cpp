/*
 * Renders the engine's world objects as one camera sees them. gather() collects meshes, lines and
 * labels with their matrices; sync() reduces them to a key of numbers and, when that differs from
 * the last one, schedules a repaint and hands newly placed labels to the overlay. paintGL()
 * gathers again and draws surfaces first, then lines, through two shader programs that share one
 * vertex buffer. The GL objects live from initializeGL() to releaseGl(), which runs when the
 * context goes or the view is destroyed, whichever comes first.
 */
#include "desktop/surface_view.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <algorithm>
#include <functional>

#include "desktop/camera_projection.h"
#include "desktop/look.h"
#include "platform/engine/scene3d.h"
#include "platform/engine/ui.h"

namespace kzc::desktop {

namespace {

// Positions and normals arrive in world space, since paintGL() applies each model matrix on the
// CPU; that lets all meshes share one draw call.
const char* kSurfaceVertex = R"(
#version 120
uniform mat4 viewProjection;
attribute vec3 position;
attribute vec3 normal;
attribute vec4 colour;
varying vec4 vColour;
varying vec3 vNormal;
void main() {
    vColour = colour;
    vNormal = normal;
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

// Light along the normal gives 0.58 + 0.42 = 1.0 of the vertex colour, light across it 0.58. The
// rim adds at most 0.08, where the normal has no z part, and the sum is capped at 1.
const char* kSurfaceFragment = R"(
#version 120
uniform vec3 lightDirection;
varying vec4 vColour;
varying vec3 vNormal;
void main() {
    vec3 n = normalize(vNormal);
    // Lit from both sides: the surface is seen from above and, at its edges, from below.
    float diffuse = abs(dot(n, lightDirection));
    float rim = pow(1.0 - abs(n.z), 3.0) * 0.08;
    vec3 lit = vColour.rgb * (0.58 + 0.42 * diffuse) + vec3(rim);
    gl_FragColor = vec4(min(lit, vec3(1.0)), vColour.a);
}
)";

const char* kLineVertex = R"(
#version 120
uniform mat4 viewProjection;
attribute vec3 position;
attribute vec4 colour;
varying vec4 vColour;
void main() {
    vColour = colour;
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

const char* kLineFragment = R"(
#version 120
varying vec4 vColour;
void main() { gl_FragColor = vColour; }
)";

// The frame the view sits in: a white card with rounded corners on the page colour.
constexpr float kCardRadius = 10;

// An inactive object hides its whole subtree, even children that are active themselves. Parents
// are visited before their children.
void walkWorld(engine::Object& o, const std::function<void(engine::Object&)>& visit) {
    if (!o.activeSelf()) return;
    visit(o);
    for (auto& c : o.children()) walkWorld(*c, visit);
}

}  // namespace

// A snapshot for one call. It borrows raw pointers to engine components and meshes, so it must not
// be kept across frames, when the engine may have changed or removed them.
struct SpectrumView::Scene {
    struct MeshItem {
        const engine::Mesh* mesh;
        Mat4 model;
    };
    struct LineItem {
        const engine::LineRenderer* line;
        Mat4 model;
    };
    struct LabelItem {
        const engine::TextMesh* text;
        engine::Vec3 at;
    };
    std::vector<MeshItem> meshes;
    std::vector<LineItem> lines;
    std::vector<LabelItem> labels;
    Mat4 viewProjection;
};

SpectrumView::SpectrumView(engine::Engine& engine, engine::Object& cameraObject, QWidget* parent)
    : QOpenGLWidget(parent), engine_(engine), camera_(&cameraObject) {
    setObjectName(QString::fromStdString(cameraObject.name) + QStringLiteral("View"));
    QSurfaceFormat f = format();
    f.setSamples(4);  // smooth edges on the surfaces and the grid
    f.setDepthBufferSize(24);
    // The format must be set before the widget is first shown, because the context is created with
    // it.
    setFormat(f);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_ = new SpectrumOverlay(this);
}

SpectrumView::~SpectrumView() {
    // QOpenGLWidget's own destructor destroys the context after ours has run: by then nothing of
    // this view may be called.
    QObject::disconnect(contextGone_);
    releaseGl();
}

void SpectrumView::releaseGl() {
    // Makes a second call harmless: the context's signal and the destructor can both lead here.
    // Clearing the flag at the end matches initializeGL(), which sets it again for a new context.
    if (!glReady_) return;
    // GL objects can only be freed while their context is current, and neither caller guarantees
    // that.
    makeCurrent();
    vertices_.destroy();
    indices_.destroy();
    surfaceProgram_.reset();
    lineProgram_.reset();
    doneCurrent();
    glReady_ = false;
    ++glReleases_;
}

SpectrumView::Scene SpectrumView::gather() const {
    Scene s;
    engine::Object* camObject = camera_.get();
    auto* camera = camObject ? camObject->getComponent<engine::Camera>() : nullptr;
    // With the camera object or its component gone the lists stay empty, so paintGL() still clears
    // the view but draws nothing in it.
    if (!camera) return s;
    float aspect = height() > 0 ? static_cast<float>(width()) / static_cast<float>(height()) : 1.f;
    s.viewProjection = viewProjection(*camObject, *camera, aspect);
    for (engine::Scene* scene : engine_.loadedScenes()) {
        for (auto& root : scene->roots()) {
            // Canvas trees are the UI and are shown as widgets, not in the 3D view.
            if (root->getComponent<engine::Canvas>()) continue;
            walkWorld(*root, [&](engine::Object& o) {
                auto* mf = o.getComponent<engine::MeshFilter>();
                auto* lr = o.getComponent<engine::LineRenderer>();
                auto* tm = o.getComponent<engine::TextMesh>();
                if (!mf && !lr && !tm) return;
                Mat4 model = objectToWorld(o);
                if (mf && mf->mesh && !mf->mesh->empty()) s.meshes.push_back({mf->mesh.get(), model});
                // A line needs two points to have a segment. Positions already in world space must
                // not be moved by the object's matrix again.
                if (lr && lr->positions.size() >= 2)
                    s.lines.push_back({lr, lr->useWorldSpace ? Mat4{} : model});
                if (tm && !tm->text.empty()) s.labels.push_back({tm, model.transformPoint({0, 0, 0})});
            });
        }
    }
    return s;
}

// Flattens what affects the picture into floats, so that one vector comparison tells whether
// anything moved. View size and scale_ are included because label places and the corner radius
// depend on them.
std::vector<float> SpectrumView::sceneKey(const Scene& s) const {
    std::vector<float> key(s.viewProjection.m.begin(), s.viewProjection.m.end());
    key.push_back(static_cast<float>(width()));
    key.push_back(static_cast<float>(height()));
    key.push_back(scale_);
    for (const auto& m : s.meshes) {
        // The vertices themselves are not compared: an edit that keeps their number shows up here
        // only through the mesh's version.
        key.push_back(static_cast<float>(m.mesh->version));
        key.push_back(static_cast<float>(m.mesh->vertices.size()));
        // The matrix is column-major, so elements 12 to 14 are the translation.
        key.insert(key.end(), m.model.m.begin() + 12, m.model.m.begin() + 15);
    }
    for (const auto& l : s.lines) {
        const auto& p = l.line->positions;
        key.push_back(static_cast<float>(p.size()));
        key.insert(key.end(), {p.front().x, p.front().y, p.front().z, p.back().x, p.back().y, p.back().z});
    }
    for (const auto& t : s.labels) {
        // A float holds whole numbers exactly up to 2^24, so the hash is cut to 24 bits to survive
        // the conversion.
        key.push_back(static_cast<float>(std::hash<std::string>{}(t.text->text) & 0xffffff));
        key.insert(key.end(), {t.at.x, t.at.y, t.at.z});
    }
    return key;
}

void SpectrumView::sync() {
    Scene s = gather();
    std::vector<float> key = sceneKey(s);
    if (key == syncedKey_) return;
    syncedKey_ = std::move(key);
    // Only schedules the repaint. paintGL() runs later and gathers for itself, so it never uses
    // pointers from this call.
    update();
    overlay_->setGeometry(rect());
    overlay_->setCornerRadius(kCardRadius * scale_);
    overlay_->setLabels(placeLabels(s));
}

void SpectrumView::initializeGL() {
    // A view moved to another top-level window gets a new context: the old one's objects go with it.
    QObject::disconnect(contextGone_);
    contextGone_ =
        QObject::connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); });
    initializeOpenGLFunctions();
    surfaceProgram_ = std::make_unique<QOpenGLShaderProgram>();
    surfaceProgram_->addShaderFromSourceCode(QOpenGLShader::Vertex, kSurfaceVertex);
    surfaceProgram_->addShaderFromSourceCode(QOpenGLShader::Fragment, kSurfaceFragment);
    // Locations must be bound before link() to take effect. paintGL() relies on these numbers: 0
    // position, 1 normal, 2 colour.
    surfaceProgram_->bindAttributeLocation("position", 0);
    surfaceProgram_->bindAttributeLocation("normal", 1);
    surfaceProgram_->bindAttributeLocation("colour", 2);
    surfaceProgram_->link();
    lineProgram_ = std::make_unique<QOpenGLShaderProgram>();
    lineProgram_->addShaderFromSourceCode(QOpenGLShader::Vertex, kLineVertex);
    lineProgram_->addShaderFromSourceCode(QOpenGLShader::Fragment, kLineFragment);
    lineProgram_->bindAttributeLocation("position", 0);
    // Colour keeps location 2, as in the surface program; location 1 stays unused because lines
    // have no normal.
    lineProgram_->bindAttributeLocation("colour", 2);
    lineProgram_->link();
    vertices_.create();
    indices_.create();
    glReady_ = true;
    ++glBuilds_;
}

void SpectrumView::paintGL() {
    Scene s = gather();
    auto* camObject = camera_.get();
    auto* camera = camObject ? camObject->getComponent<engine::Camera>() : nullptr;
    // A background with zero alpha means none was chosen, and the card colour is used.
    // placeLabels() applies the same rule, so label colours are matched to what is really behind
    // them.
    QColor clear = camera && camera->background.a > 0 ? look::toQColor(camera->background) : look::kCard;
    glClearColor(clear.redF(), clear.greenF(), clear.blueF(), 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a grid line pass where its depth equals that of the surface drawn before
    // it.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Widget sizes are in logical pixels, the framebuffer is in device pixels: 400 x 300 at a
    // ratio of 1.5 needs a 600 x 450 viewport.
    const float dpr = static_cast<float>(devicePixelRatioF());
    glViewport(0, 0, static_cast<int>(width() * dpr), static_cast<int>(height() * dpr));
    QMatrix4x4 vp(s.viewProjection.m.data());
    vp = vp.transposed();  // QMatrix4x4 reads rows; ours is column-major
    drawnTriangles_ = 0;
    drawnSegments_ = 0;

    // Surfaces, pushed back a little so the grid on them stays visible.
    std::vector<float> verts;
    std::vector<GLuint> index;
    for (const auto& item : s.meshes) {
        const engine::Mesh& m = *item.mesh;
        // Ten floats make a vertex, and triangle indices count from their own mesh's start. After
        // a first mesh of 100 vertices (1000 floats) base is 100, so index 5 of the second mesh
        // becomes 105.
        GLuint base = static_cast<GLuint>(verts.size() / 10);
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
            engine::Vec3 p = item.model.transformPoint(m.vertices[i]);
            // Normals and colours may be shorter than the vertex list; the rest get an upward
            // normal and a plain blue.
            engine::Vec3 n = i < m.normals.size()
                                 ? engine::normalized(item.model.transformDirection(m.normals[i]))
                                 : engine::Vec3{0, 1, 0};
            engine::Color c = i < m.colors.size() ? m.colors[i] : engine::Color{0.3f, 0.5f, 0.9f, 1};
            // The layout is position at 0, normal at 3 and colour at 6. The attribute offsets and
            // the stride below must change with it.
            verts.insert(verts.end(), {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a});
        }
        for (int t : m.triangles) {
            // An index outside its own mesh would read another mesh's vertices or run past the
            // buffer.
            if (t >= 0 && static_cast<std::size_t>(t) < m.vertices.size())
                index.push_back(base + static_cast<GLuint>(t));
        }
    }
    // Keeps whole triangles only: 8 indices become 6.
    index.resize(index.size() / 3 * 3);
    // If the shaders failed to link, the surfaces are skipped and drawnTriangles_ stays 0; the
    // lines are checked separately.
    if (!index.empty() && surfaceProgram_->isLinked()) {
        surfaceProgram_->bind();
        surfaceProgram_->setUniformValue("viewProjection", vp);
        surfaceProgram_->setUniformValue("lightDirection", QVector3D(0.35f, 0.85f, -0.4f).normalized());
        vertices_.bind();
        vertices_.allocate(verts.data(), static_cast<int>(verts.size() * sizeof(float)));
        indices_.bind();
        indices_.allocate(index.data(), static_cast<int>(index.size() * sizeof(GLuint)));
        const int stride = 10 * sizeof(float);
        surfaceProgram_->enableAttributeArray(0);
        surfaceProgram_->enableAttributeArray(1);
        surfaceProgram_->enableAttributeArray(2);
        surfaceProgram_->setAttributeBuffer(0, GL_FLOAT, 0, 3, stride);
        surfaceProgram_->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, stride);
        surfaceProgram_->setAttributeBuffer(2, GL_FLOAT, 6 * sizeof(float), 4, stride);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Moves the filled triangles slightly away in depth, so that lines lying on them win the
        // depth test. It is switched off again right after the draw.
        glPolygonOffset(1.f, 1.f);
        // With an index buffer bound, the null pointer means offset 0 in that buffer.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index.size()), GL_UNSIGNED_INT, nullptr);
        glDisable(GL_POLYGON_OFFSET_FILL);
        surfaceProgram_->disableAttributeArray(0);
        surfaceProgram_->disableAttributeArray(1);
        surfaceProgram_->disableAttributeArray(2);
        indices_.release();
        vertices_.release();
        surfaceProgram_->release();
        drawnTriangles_ = index.size() / 3;
    }

    // Grid polylines: thin lines, each vertex coloured along the line's colour ramp.
    std::vector<float> lineData;
    for (const auto& item : s.lines) {
        const auto& pts = item.line->positions;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            // GL_LINES takes separate pairs, so inner points are written twice. Four points give 3
            // segments, 6 vertices and 60 floats, and 60 / 20 counts the 3 segments again.
            for (std::size_t k : {i, i + 1}) {
                // The ramp goes by point number, not by length: four points get 0, 1/3, 2/3 and 1.
                float t = pts.size() > 1 ? static_cast<float>(k) / static_cast<float>(pts.size() - 1) : 0.f;
                const auto& a = item.line->startColor;
                const auto& b = item.line->endColor;
                engine::Vec3 p = item.model.transformPoint(pts[k]);
                // The three zeros fill the unused normal slot, which keeps the stride and colour
                // offset of the surface layout.
                lineData.insert(lineData.end(),
                                {p.x, p.y, p.z, 0, 0, 0, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t,
                                 a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t});
            }
        }
    }
    if (!lineData.empty() && lineProgram_->isLinked()) {
        lineProgram_->bind();
        lineProgram_->setUniformValue("viewProjection", vp);
        vertices_.bind();
        // Replaces the surface vertices in the shared buffer, which is possible because their draw
        // call has already been issued.
        vertices_.allocate(lineData.data(), static_cast<int>(lineData.size() * sizeof(float)));
        const int stride = 10 * sizeof(float);
        lineProgram_->enableAttributeArray(0);
        lineProgram_->enableAttributeArray(2);
        lineProgram_->setAttributeBuffer(0, GL_FLOAT, 0, 3, stride);
        lineProgram_->setAttributeBuffer(2, GL_FLOAT, 6 * sizeof(float), 4, stride);
        glLineWidth(1.f);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lineData.size() / 10));
        lineProgram_->disableAttributeArray(0);
        lineProgram_->disableAttributeArray(2);
        vertices_.release();
        lineProgram_->release();
        drawnSegments_ = lineData.size() / 20;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

std::vector<PlacedLabel> SpectrumView::placeLabels(const Scene& s) const {
    std::vector<PlacedLabel> out;
    auto* camObject = camera_.get();
    auto* camera = camObject ? camObject->getComponent<engine::Camera>() : nullptr;
    if (!camera || width() <= 0 || height() <= 0) return out;
    const QColor background = camera->background.a > 0 ? look::toQColor(camera->background) : look::kCard;
    // Text height: the label's size in world units on screen, kept between legible and calm.
    const float pixelsPerUnit =
        static_cast<float>(height()) / (2.f * std::max(0.1f, camera->orthographicSize));
    for (const auto& label : s.labels) {
        engine::Vec3 ndc = s.viewProjection.transformPoint(label.at);
        // Anchors up to 20 percent beyond the edge are kept, as their text may still reach into
        // the view; the overlay drops those whose box lies fully outside. Depth gets no such
        // margin.
        if (ndc.x < -1.2f || ndc.x > 1.2f || ndc.y < -1.2f || ndc.y > 1.2f || ndc.z < -1.f || ndc.z > 1.f)
            continue;
        const auto& tm = *label.text;
        // A font size of zero or less counts as 14. With character size 1 that is 1.4 units, and
        // at 30 pixels per unit the text becomes 1.4 * 30 * 0.55 = 23.1 pixels, inside the limits
        // of 11 and 26.
        float unitsTall =
            std::max(1.f, tm.characterSize * static_cast<float>(tm.fontSize > 0 ? tm.fontSize : 14) * 0.1f);
        PlacedLabel p;
        // Maps -1..1 to pixels and flips y, which grows downwards in a widget: (0, 0.5) in a 400 x
        // 300 view lands at (200, 75).
        p.anchor = QPointF((ndc.x + 1) * 0.5 * width(), (1 - ndc.y) * 0.5 * height());
        p.text = QString::fromStdString(tm.text);
        p.colour = look::readableOn(look::toQColor(tm.color), background);
        p.pixelSize = std::clamp(unitsTall * pixelsPerUnit * 0.55f, 11.f, 26.f);
        out.push_back(std::move(p));
    }
    return out;
}

void SpectrumView::resizeEvent(QResizeEvent* event) {
    // The base class must see the event, since it resizes the framebuffer there.
    QOpenGLWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
    // Label positions depend on the view's size, so they are placed anew at once instead of
    // waiting for the next sync().
    overlay_->setLabels(placeLabels(gather()));
}

}  // namespace kzc::desktop
