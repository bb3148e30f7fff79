// A measurement scene on a virtual-clock engine: the measurement's own scene files with
// stand-ins around them, a headset stream fed one block per second of engine time while its
// gate is open, scripted scoring, and an audio output that notes each cue with the block count.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../engine/engine_fixture.h"
#include "../support/app_statics.h"
#include "headset/sample_stream.h"
#include "measurement/ble_data_manager.h"
#include "measurement/register_components.h"
#include "platform/base/debug_log.h"
#include "shell/kzc_manager.h"
#include "sound/sound_manager.h"
#include "standins.h"

namespace kzc::testing {

class CueLog : public engine::AudioOutput {
  public:
    struct Cue {
        std::string clip;
        int count;      // blocks stored when it started
        double at;      // engine time when it started
        double length;  // the clip's length in seconds
    };
    void started(const engine::AudioSource& source, const engine::AudioClip& clip) override {
        cues.push_back({clip.name, bdm ? bdm->count : -1, engine::Engine::current().time(), clip.length});
        (void)source;
    }
    void stopped(const engine::AudioSource& source) override {
        stoppedPlayers.push_back(source.gameObject().name);
    }
    int countOf(const std::string& clip) const {
        int n = 0;
        for (auto& c : cues) n += c.clip == clip;
        return n;
    }
    std::vector<Cue> cues;
    std::vector<std::string> stoppedPlayers;
    measurement::BLEDataManager* bdm = nullptr;
};

// One block of two channels as the stream queues it; band value j of block b is b + j / 100.
inline void queueBlock(headset::SampleStream& s, int block) {
    std::lock_guard lock(s.lockObject);
    for (int i = 0; i < 250; ++i) {
        s.Ch1Buffer.push(block + i * 1e-3);
        s.Ch2Buffer.push(-block - i * 1e-3);
    }
    for (int i = 0; i < 125; ++i) {
        s.Ch1FFTBuffer.push(block * 1000.0 + i);
        s.Ch2FFTBuffer.push(-block * 1000.0 - i);
    }
    for (int j = 0; j < 14; ++j) {
        s.Ch1BandBuffer.push(block + j / 100.0);
        s.Ch2BandBuffer.push(-(block + j / 100.0));
    }
}

class MeasurementScene : public AppStaticsTest {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        AppStaticsTest::SetUp();
        standins() = StandinLog{};
        verdict = 1;
        seenBand0.clear();
        seenTotalCount.clear();
        blocksSent_ = 0;
        nextBlockAt_ = 0;
        kzc::Debug::setStderr(false);
        const std::string root = freshFolder("measurement");
        fs::create_directories(root + "/assets/scenes");
        fs::create_symlink(std::string(KZC_SOURCE_DIR) + "/assets/scenes/kzc", root + "/assets/scenes/kzc");
        fs::copy_file(std::string(KZC_SOURCE_DIR) + "/tests/measurement/measure_scene.json",
                      root + "/assets/scenes/MeasureTest.json");
        std::ofstream(root + "/assets/scenes/scenes.json") << R"({"scenes": ["MeasureTest"]})";

        engine::EngineOptions o;
        o.dataFolder = root + "/data";
        o.assetsFolder = root + "/assets";
        o.resourceFolders = {KZC_RESOURCES_DIR};
        o.randomSeed = 7;
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        measurement::registerMeasurementComponents(engine_->registry());
        registerStandins(engine_->registry());
        cues_ = std::make_shared<CueLog>();
        engine_->audio().addOutput(cues_);

        ASSERT_TRUE(engine_->loadSceneNow("MeasureTest"));
        stream_ = std::make_unique<headset::SampleStream>(headset::SignalFunctions{});
        bdm_ = engine_->findComponent<measurement::BLEDataManager>();
        ASSERT_NE(bdm_, nullptr);
        bdm_->streamSource = stream_.get();
        engine_->frame();  // first run: buffers made

        cues_->bdm = bdm_;
        bdm_->scoring.alpha2ch = [this](double* b1, double* b2) { return decide(b1, b2); };
        bdm_->scoring.smr2ch = bdm_->scoring.alpha2ch;
        bdm_->scoring.betaLow2ch = bdm_->scoring.alpha2ch;
        bdm_->scoring.getScore = [this] { return lastScore_; };
    }

    void TearDown() override {
        engine_.reset();
        stream_.reset();
        AppStaticsTest::TearDown();
    }

    // Feeds one block per second of engine time while the stream's gate is open.
    void startHeadband() {
        engine_->addPump([this](double now) {
            auto* s = stream_.get();
            if (!s || s->DataCut) return;
            if (now >= nextBlockAt_) {
                queueBlock(*s, blocksSent_++);
                nextBlockAt_ = now + 1.0;
            }
        });
    }

    int decide(double* band1, double* /*band2*/) {
        seenBand0.push_back(band1[0]);
        seenTotalCount.push_back(bdm_->totalCount);
        lastScore_ = 1.0 + band1[0];
        return verdict;
    }

    headset::SampleStream& stream() { return *stream_; }
    std::string notice() const { return bdm_->noticeText ? bdm_->noticeText->text : ""; }

    std::unique_ptr<headset::SampleStream> stream_;
    std::unique_ptr<engine::Engine> engine_;
    std::shared_ptr<CueLog> cues_;
    measurement::BLEDataManager* bdm_ = nullptr;
    int verdict = 1;
    std::vector<double> seenBand0;
    std::vector<int> seenTotalCount;
    double lastScore_ = 0;
    int blocksSent_ = 0;
    double nextBlockAt_ = 0;
};

}  // namespace kzc::testing
