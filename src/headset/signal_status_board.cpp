/*
 * Keeps a short history of the stream's packet count and turns it into a rate, then copies the
 * loss count, levels and lights beside it. Update takes one reading per call, and summary formats
 * only the stored figures, so the text is as fresh as the last Update. Without a setup or an
 * address the history is dropped.
 */
#include "headset/signal_status_board.h"

#include <cmath>
#include <cstdio>

#include "headset/bt_setup.h"
#include "platform/engine/engine.h"

namespace kzc::headset {
namespace {

const char* lightWord(quality::Light light) {
    switch (light) {
        case quality::Light::Green:
            return "绿";
        case quality::Light::Amber:
            return "黄";
        case quality::Light::Red:
            return "红";
        case quality::Light::None:
            break;
    }
    return "-";
}

}  // namespace

void SignalStatusBoard::Update() {
    BTSetup* setup = BTSetup::instance.get();
    const double now = engine::Engine::current().time();
    // Clearing the history keeps a later rate from being measured across the gap.
    if (!setup || !setup->moraventAddress) {
        connected = false;
        packetTimes_.clear();
        return;
    }
    const std::int64_t packets = setup->stream().live.packets();
    packetTimes_.emplace_back(now, packets);
    while (packetTimes_.size() > 1 && packetTimes_.front().first < now - 2.0) packetTimes_.pop_front();
    // The rate over the last two seconds: steadier than one, where a frame more or less is a packet.
    const auto from = packetTimes_.front();
    const double span = now - from.first;
    // With 100 packets at 10.0 s and 150 at 12.0 s this gives 50 / 2.0 = 25. The first reading has
    // a zero span and gives 0 instead of a division by zero.
    packetsPerSecond =
        span > 0 ? static_cast<int>(std::lround(static_cast<double>(packets - from.second) / span)) : 0;
    connected = packets > packetTimes_.front().second || packetsPerSecond > 0;
    lossEvents = setup->stream().lossCheckCount;
    for (int c = 0; c < 2; ++c) {
        levelMicrovolts[static_cast<std::size_t>(c)] = setup->stream().live.levelMicrovolts(c);
        lights[static_cast<std::size_t>(c)] = setup->stream().live.light(c);
    }
}

std::string SignalStatusBoard::summary() const {
    char text[160];
    std::snprintf(text, sizeof text, "%d 包/秒 · 丢包 %d · A %.1f µV %s · B %.1f µV %s", packetsPerSecond,
                  lossEvents, levelMicrovolts[0], lightWord(lights[0]), levelMicrovolts[1],
                  lightWord(lights[1]));
    return text;
}

}  // namespace kzc::headset
