// The cues really leave the app: a cue played through the Qt audio output reaches a private
// PulseAudio null sink, whose monitor is recorded and must not be silent.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>

#include "../engine/engine_fixture.h"
#include "desktop/qt_audio_output.h"
#include "platform/engine/audio.h"
#include "platform/engine/resources.h"
#include "pulse_sink.h"

namespace kzc::desktop::test {
namespace {

QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "kzc_desktop_audio_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

std::shared_ptr<engine::AudioClip> cue(const std::string& name) {
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = "Sounds/" + name;
    clip->file = std::string(KZC_BINARY_DIR) + "/resources/Sounds/" + name + ".wav";
    clip->length = engine::wavLengthSeconds(clip->file);
    return clip;
}

TEST(AudioSink, APlayedCueReachesTheSinkAndStopsWithTheSource) {
    auto clip = cue("KZC1");
    if (clip->length <= 0) GTEST_SKIP() << "no spoken cue was built at " << clip->file;
    guiApp();
    PulseSink sink;
    if (!sink.running()) GTEST_SKIP() << "no private PulseAudio daemon: " << sink.error().toStdString();
    // Qt's audio backend connects on first use: point it at the private daemon before that.
    setenv("PULSE_SERVER", sink.server().toUtf8().constData(), 1);
    setenv("PULSE_SINK", PulseSink::kSinkName, 1);

    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("audio-sink"));
    auto output = std::make_shared<QtAudioOutput>();
    ASSERT_TRUE(output->hasDevice()) << "Qt sees no output device on the private daemon";
    engine->audio().addOutput(output);
    engine::Object* speaker = engine->createObject("Speaker", nullptr);
    auto& source = speaker->addComponent<engine::AudioSource>();
    source.clip = clip;

    // The monitor of an idle null sink is silent: the measure below cannot pass by itself.
    std::vector<qint16> idle = sink.recordMonitor(0.6, nullptr);
    ASSERT_GT(idle.size(), 22050u / 10) << "the monitor recorded almost nothing";
    EXPECT_LT(peakOf(idle), 64);

    source.play();
    bool streamListed = false;
    std::vector<qint16> heard = sink.recordMonitor(1.5, [&] {
        if (!streamListed)
            streamListed = !sink.run("pactl", {"list", "short", "sink-inputs"}, 1000).trimmed().isEmpty();
    });
    EXPECT_TRUE(streamListed) << "our stream never showed among the sink's inputs";
    ASSERT_GT(heard.size(), 22050u / 2) << "the monitor recorded almost nothing";
    EXPECT_GT(peakOf(heard), 1000) << "the cue did not reach the sink";

    // Stopping the source silences the cue well before its end.
    ASSERT_GT(clip->length, 3.0);
    source.stop();
    std::vector<qint16> after = sink.recordMonitor(1.0, nullptr);
    std::vector<qint16> tail(after.begin() + static_cast<std::ptrdiff_t>(after.size() / 2), after.end());
    EXPECT_LT(peakOf(tail), 64) << "the cue went on after Stop";
    engine->audio().removeOutput(output);
}

}  // namespace
}  // namespace kzc::desktop::test
