// kzc-render-surfaces: the two spectrum surfaces of a 140-second background phase, with their
// grid lines and time labels, drawn through the scene's two cameras as the 140-second view sets
// them, software rasterised into a PNG.
//   kzc-render-surfaces (--record FILE.kzi [--key KEY] | --simulate [--seed N]) --out FILE.png
//                       [--assets DIR] [--width W --height H] [--full]
// Exit codes: 0 done, 2 bad usage, 3 unreadable input, 4 the picture could not be written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "block_source.h"
#include "display/chart_drawing.h"
#include "display/grid_manager.h"
#include "display/register_components.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_loader.h"
#include "png_output.h"
#include "surface_renderer.h"

namespace {

using namespace kzc;

// The codes match those of kzc-record for the same outcomes; its 1, for layout faults, has no
// counterpart here.
enum Exit { kDone = 0, kUsage = 2, kBadInput = 3, kBadOutput = 4 };

// The usage text, on standard output when it was asked for, else after the reason on stderr.
int usage(const char* why) {
    // A null reason means help was asked for. The return value is kUsage even then, so the help
    // branch in main ignores it and returns kDone.
    if (why) std::fprintf(stderr, "kzc-render-surfaces: %s\n", why);
    std::fprintf(
        why ? stderr : stdout,
        "usage: kzc-render-surfaces (--record FILE.kzi [--key KEY] | --simulate [--seed N]) --out FILE.png\n"
        "                           [--assets DIR] [--width W --height H] [--full]\n"
        "Draws the two channels' spectrum surfaces of a stored record (or of a simulated measurement)\n"
        "as the window shows them, into a PNG picture (W x H default 1920x1080), cropped to the\n"
        "surfaces unless --full is given. --assets DIR: the scene files (default: the built-in ones).\n"
        "-h, --help prints this text. Exit codes: 0 done, 2 bad usage, 3 unreadable input,\n"
        "4 the picture could not be written.\n");
    return kUsage;
}

// The 140-second view: both cameras at the same local position in their rigs.
struct ViewSetting {
    // The two viewports have the same width, height and left edge and differ only in y. The right
    // camera's spans 0.15 to 0.45 and the left camera's starts at 0.45, so they meet without
    // overlapping. At 1920x1080 each is about 1536 by 324 pixels.
    engine::Vec3 cameraPosition{14, 16, -56.69f};
    float orthographicSize = 18;
    engine::Rect left{0.1f, 0.45f, 0.8f, 0.3f};
    engine::Rect right{0.1f, 0.15f, 0.8f, 0.3f};
};

// Both objects must carry a Camera component, because the pointer is used without a check.
// Position and size are shared, so the two surfaces are drawn at the same scale; only the viewport
// differs.
void applyView(engine::Object& leftCamera, engine::Object& rightCamera, const ViewSetting& v) {
    for (auto* o : {&leftCamera, &rightCamera}) {
        o->transform.localPosition = v.cameraPosition;
        o->getComponent<engine::Camera>()->orthographicSize = v.orthographicSize;
    }
    leftCamera.getComponent<engine::Camera>()->rect = v.left;
    rightCamera.getComponent<engine::Camera>()->rect = v.right;
}

}  // namespace

// Arguments are checked and the spectra obtained before the engine is created, so a wrong option
// or an unreadable record ends the run early. After that the order is fixed: build the world, set
// the cameras, fill the charts, run a frame, rasterise, write.
int main(int argc, char** argv) {
    std::string record, out, key = crypto::AESCrypto::KEY(), assets;
    bool simulate = false, full = false;
    // With a fixed default seed, --simulate draws the same measurement on repeated runs.
    std::uint64_t seed = 7;
    int width = 1920, height = 1080;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i as well, so the value is not read again as an option. Null means the option
        // was the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            usage(nullptr);
            return kDone;
        }
        if (arg == "--simulate") {
            simulate = true;
        } else if (arg == "--full") {
            full = true;
        } else if (arg == "--record" || arg == "--out" || arg == "--key" || arg == "--assets" ||
                   arg == "--seed" || arg == "--width" || arg == "--height") {
            // The next argument is taken whatever it looks like, even if it starts with dashes.
            if (!(v = value())) return usage((arg + " needs a value").c_str());
            if (arg == "--record") record = v;
            if (arg == "--out") out = v;
            if (arg == "--key") key = v;
            if (arg == "--assets") assets = v;
            // Text that is not a number becomes seed 0 without an error.
            if (arg == "--seed") seed = std::strtoull(v, nullptr, 10);
            // atoi turns non-numeric text into 0, which the size check below refuses.
            if (arg == "--width") width = std::atoi(v);
            if (arg == "--height") height = std::atoi(v);
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    // The two sides are equal when both sources are given or neither is, so this one test refuses
    // both cases.
    if (simulate == !record.empty()) return usage("give either --record FILE or --simulate");
    if (out.empty()) return usage("--out FILE.png is needed");
    // The upper limit also bounds memory: at 8192x8192 the colour buffer takes about 201 MB and
    // the depth buffer about 268 MB.
    if (width < 64 || height < 64 || width > 8192 || height > 8192)
        return usage("the picture size is out of range");

    render::Spectra spectra;
    if (simulate) {
        spectra = render::simulatedSpectra(seed);
    } else {
        auto loaded = render::spectraFromRecord(record, key);
        if (!loaded.ok()) {
            std::fprintf(stderr, "kzc-render-surfaces: %s\n", loaded.error().c_str());
            return kBadInput;
        }
        spectra = std::move(loaded.value());
    }

    kzc::Debug::setStderr(false);
    // The process id in the name keeps runs at the same time from sharing a folder. It is deleted
    // again once the picture has been written.
    const auto dataFolder =
        std::filesystem::temp_directory_path() / ("kzc-render-" + std::to_string(::getpid()));
    engine::EngineOptions options;
    options.dataFolder = dataFolder.string();
    options.assetsFolder = assets;
    engine::Engine engine(std::move(options));
    display::registerDisplayComponents(engine.registry());

    // The display's world of the "KZC" scene, on its own.
    engine::Scene part("SpectrumWorld", -1);
    engine::SceneLoader loader(engine, assets.empty() ? std::string(KZC_ASSETS_DIR) : assets);
    // The inline document holds a single object that includes the chart world, so the part's first
    // root is the whole world.
    auto doc = json::parse(R"({"objects": [{"include": "kzc/chart_world.json", "name": "World"}]})");
    if (!doc || !loader.buildFromJson(part, *doc)) {
        std::fprintf(stderr, "kzc-render-surfaces: the spectrum world does not load: %s\n",
                     loader.error().c_str());
        return kBadInput;
    }
    auto world = part.takeRoot(part.roots().front().get());
    // The raw pointer is taken before ownership moves to the engine, since world is empty
    // afterwards. The lookups below go through root.
    engine::Object* root = world.get();
    engine.attachRoot(std::move(world));
    engine.frame();

    auto* ch1 = root->find("Chart1")->getComponent<display::SurfaceChart>();
    auto* ch2 = root->find("Chart2")->getComponent<display::SurfaceChart>();
    auto* grid = root->find("GridManager")->getComponent<display::GridManager>();
    auto* labels = root->find("TimeGrid")->getComponent<display::TimeGrid>();
    engine::Object* leftCamera = root->find("LeftCameraRig/LeftCamera");
    engine::Object* rightCamera = root->find("RightCameraRig/RightCamera");
    // Null here means that a found object lacks its component or that a camera path matched
    // nothing, for example after a rename in the scene file.
    if (!ch1 || !ch2 || !grid || !labels || !leftCamera || !rightCamera) {
        std::fprintf(stderr,
                     "kzc-render-surfaces: the spectrum world lacks a chart, grid, label or camera object\n");
        return kBadInput;
    }
    applyView(*leftCamera, *rightCamera, ViewSetting{});
    // Both charts are initialised before the drawing call hands them data.
    ch1->Init();
    ch2->Init();
    display::ChartScratch scratch;
    display::drawSpectrumCharts({ch1, ch2, grid, labels}, spectra.ch1, spectra.ch2,
                                {0, display::kStoredChartEnd}, display::kStoredChartSeconds, 0, 0, scratch);
    // Runs after the charts have their data and before the renderer reads the objects.
    engine.frame();

    // The picture starts at the full window size even when it will be cropped, because the
    // viewports are fractions of that size.
    render::RasterImage image(width, height, engine::Color::rgb255(0xee, 0xf2, 0xf7));
    const std::vector<const engine::Object*> roots{root};
    for (engine::Object* camera : {leftCamera, rightCamera}) {
        render::PixelRect vp = render::viewportPixels(*camera, width, height);
        // The white frame the spectrum box lays under each surface.
        const int margin = height / 60;
        // fillRect ignores depth and paints over what is there, so the frame has to go down before
        // its surface. At height 1080 it reaches 18 pixels past the viewport, and parts outside
        // the image are clipped.
        image.fillRect({vp.x0 - margin, vp.y0 - margin, vp.x1 + margin, vp.y1 + margin},
                       engine::Color{1, 1, 1, 1});
        render::renderCamera(*camera, roots, image);
    }
    render::RasterImage picture = image;
    if (!full) {
        // The cut is the box around both viewports plus height / 30, at 1080 that is 36 pixels:
        // the 18 of white frame and 18 more of background. crop limits it to the image.
        const render::PixelRect a = render::viewportPixels(*leftCamera, width, height);
        const render::PixelRect b = render::viewportPixels(*rightCamera, width, height);
        const int m = height / 30;
        picture = image.crop({std::min(a.x0, b.x0) - m, std::min(a.y0, b.y0) - m, std::max(a.x1, b.x1) + m,
                              std::max(a.y1, b.y1) + m});
    }
    auto written = render::writePng(picture, out);
    // Cleanup comes before the write result is looked at, so it also happens when writing failed.
    // With the error_code form a folder that cannot be removed neither throws nor changes the exit
    // code.
    std::error_code ec;
    std::filesystem::remove_all(dataFolder, ec);
    if (!written.ok()) {
        std::fprintf(stderr, "kzc-render-surfaces: %s\n", written.error().c_str());
        return kBadOutput;
    }
    // The size printed is that of the written picture, after any cropping.
    std::printf("%s: %d × %d, spectra from %s (%s)\n", out.c_str(), picture.width(), picture.height(),
                simulate ? "a simulated measurement" : record.c_str(),
                spectra.nativeSpectrum ? "spectrum library" : "built-in spectrum");
    return kDone;
}
