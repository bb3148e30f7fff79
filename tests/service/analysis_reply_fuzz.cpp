// Feeds arbitrary replies (end state, status code, body) to the analysis panel's completion
// handlers of both paths.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fuzz_input.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "service/analysis_request.h"
#include "service/register_components.h"
#include "shell/kzc_manager.h"

using namespace kzc;

namespace {

// A minimal scene: the real panel file is included, next to a small error dialog with a Message
// text, which starts inactive.
constexpr const char* kScene = R"({"objects": [
  {"name": "Canvas", "children": [
    {"include": "kzc/analysis_panel.json", "name": "AnalysisRequestDialog", "active": true},
    {"name": "ErrorMsgDialog", "active": false, "children": [
      {"name": "Shade"}, {"name": "Box", "children": [{"name": "Message", "components": [{"type": "Text"}]}]}]}
  ]}
]})";

// Builds the engine on the first call and returns the same panel afterwards, so state left by one
// input is still there for the next. The engine owns the panel.
service::AnalysisRequest* panel() {
    static std::unique_ptr<engine::Engine> engine;
    static service::AnalysisRequest* ar = nullptr;
    if (!engine) {
        kzc::Debug::setStderr(false);
        namespace fs = std::filesystem;
        fs::path base = fs::temp_directory_path() / "kzc-analysis-fuzz";
        fs::create_directories(base / "assets/scenes/kzc");
        fs::copy_file(fs::path(KZC_ASSETS_DIR) / "scenes/kzc/analysis_panel.json",
                      base / "assets/scenes/kzc/analysis_panel.json", fs::copy_options::overwrite_existing);
        // Each unnamed stream closes at the end of its statement, so both files are fully written
        // before the engine reads them.
        std::ofstream(base / "assets/scenes/Fuzz.json") << kScene;
        std::ofstream(base / "assets/scenes/scenes.json") << R"({"scenes": ["Fuzz"]})";
        engine::EngineOptions o;
        o.dataFolder = (base / "data").string();
        o.assetsFolder = (base / "assets").string();
        engine = std::make_unique<engine::Engine>(std::move(o));
        // Must come before the scene is loaded, since scene files name their components by type.
        service::registerServiceComponents(engine->registry());
        // Aborting makes a broken setup show up as a crash, where returning would leave the fuzzer
        // running on nothing.
        if (!engine->loadSceneNow("Fuzz")) std::abort();
        engine->frame();
        ar = engine->findComponent<service::AnalysisRequest>();
        if (!ar) std::abort();
        shell::KZCManager::savePath = (base / "data" / "fuzz.kzi").string();
    }
    return ar;
}

}  // namespace

// The lowest bit of the last byte picks the handler: an input ending in "1" (0x31) goes to the
// file-open path, one ending in "0" to the other, as does an empty input. The frame loop stops
// after 200 frames, so a step that does not finish cannot hang the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* ar = panel();
    auto in = service_fuzz::splitInput(data, size);
    // Null stands for a request that ended without a reply. Otherwise it points into in, which
    // outlives the handler call.
    const http::Response* reply = in.hasReply ? &in.response : nullptr;
    if (size > 0 && (data[size - 1] & 1)) {
        ar->OnUploadFinished_FileOpen(in.completion, reply);
    } else {
        ar->OnUploadFinished(in.completion, reply);
    }
    // A started result step runs to its end before the next input.
    for (int i = 0; i < 200 && !ar->resultStep().done(); ++i) engine::Engine::current().frame();
    return 0;
}
