// One ordered trace of what the controllers did, for tests that pin a scripted sequence: the
// operations they note (platform/base/call_trace.h), every debug line ("log ..."), and every
// clip started ("cue ..."), each with the engine time it happened at.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/call_trace.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

namespace kzc::testing {

class CallRecording {
  public:
    struct Entry {
        double at;
        std::string what;
    };

    // Starts recording on `engine`; its audio output notes cues (leave `withCues` off where a
    // test has no use for them).
    explicit CallRecording(engine::Engine& engine, bool withCues = true)
        : engine_(engine), sink_(std::make_shared<Sink>(*this)) {
        kzc::CallTrace::setRecorder([this](std::string_view call) { add(std::string(call)); });
        kzc::Debug::addSink(sink_);
        if (withCues) {
            cues_ = std::make_shared<Cues>(*this);
            engine.audio().addOutput(cues_);
        }
    }
    ~CallRecording() {
        kzc::CallTrace::setRecorder(nullptr);
        kzc::Debug::removeSink(sink_);
        if (cues_) cues_->owner = nullptr;
    }
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    // Clips not to note (the feedback bell of every scored block, say).
    void ignoreCue(std::string clip) { ignoredCues_.push_back(std::move(clip)); }

    std::vector<Entry> entries;

    std::vector<std::string> whats() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.what);
        return out;
    }

  private:
    struct Sink : kzc::LogSink {
        explicit Sink(CallRecording& r) : owner(r) {}
        void write(kzc::LogLevel, std::string_view line) override { owner.add("log " + std::string(line)); }
        CallRecording& owner;
    };
    struct Cues : engine::AudioOutput {
        explicit Cues(CallRecording& r) : owner(&r) {}
        void started(const engine::AudioSource&, const engine::AudioClip& clip) override {
            if (!owner) return;
            for (const auto& ignored : owner->ignoredCues_)
                if (clip.name == ignored) return;
            owner->add("cue " + clip.name);
        }
        void stopped(const engine::AudioSource&) override {}
        CallRecording* owner;
    };
    void add(std::string what) { entries.push_back({engine_.time(), std::move(what)}); }

    engine::Engine& engine_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Cues> cues_;
    std::vector<std::string> ignoredCues_;
};

}  // namespace kzc::testing
