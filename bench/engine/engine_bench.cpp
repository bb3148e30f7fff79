// Idle frame and find-by-name over a scene of 2,000 objects. The reference for find is a bare
// hash-map lookup of the same name (what an index by name costs at least), measured in the same
// run; the bare walk of the tree shows what a search without an index costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

using namespace kzc::engine;

namespace {

class Spinner : public BehaviourOf<Spinner> {
  public:
    static constexpr const char* kTypeName = "Spinner";
    void Update() override { owner()->transform.localEulerAngles.y += 1; }
};

struct Fixture {
    std::unique_ptr<Engine> engine;
    Object* root = nullptr;
    Fixture() {
        EngineOptions o;
        o.dataFolder = (std::filesystem::temp_directory_path() / "kzc-bench-engine").string();
        engine = std::make_unique<Engine>(std::move(o));
        root = engine->createObject("Canvas");
        // 40 panels × 49 controls + a few behaviours, like a busy main scene.
        for (int p = 0; p < 40; ++p) {
            Object* panel = engine->createObject("Panel" + std::to_string(p), root);
            for (int c = 0; c < 49; ++c) {
                Object* ctl =
                    engine->createObject("Control" + std::to_string(p) + "_" + std::to_string(c), panel);
                ctl->addComponent<Text>().text = "label";
            }
        }
        for (int i = 0; i < 10; ++i)
            engine->createObject("Spin" + std::to_string(i), root)->addComponent<Spinner>();
        engine->frame();
    }
};

void BM_IdleFrame(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.engine->frame();
    state.counters["objects"] = 2000;
}
BENCHMARK(BM_IdleFrame);

void BM_FindByNameLast(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(f.engine->find("Control39_48"));
}
BENCHMARK(BM_FindByNameLast);

// Baseline: visiting every object once and comparing its name.
void BM_BareTreeWalk(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        int n = 0;
        for (auto& p : f.root->children())
            for (auto& c : p->children()) n += c->name.size() == 3;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareTreeWalk);

// Reference: one lookup in a plain hash map of every object by name.
void BM_BareHashLookup(benchmark::State& state) {
    Fixture f;
    std::unordered_map<std::string, Object*> byName;
    for (auto& p : f.root->children())
        for (auto& c : p->children()) byName.emplace(c->name, c.get());
    const std::string wanted = "Control39_48";
    for (auto _ : state) benchmark::DoNotOptimize(byName.find(wanted));
}
BENCHMARK(BM_BareHashLookup);

}  // namespace

BENCHMARK_MAIN();
