/*
 * Holds the separate descriptions of the headband to one another, so that changing one alone fails
 * here. The shared model is compared with the signal library's constants and the sample stream's
 * sizes, the controller's default name and UUIDs with the simulated device, and the simulator's
 * encoder with a packet built from the model's offsets. No engine or scene is run.
 */
#include "platform/headband/headset_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "headset/bt_setup.h"
#include "headset/sample_stream.h"
#include "platform/ble/packet_encoding.h"
#include "platform/ble/simulated_devices.h"
#include "platform/ble/simulator_options.h"
#include "vesperdsp.h"

namespace kzc::headset {
namespace {

constexpr const headband::HeadsetModel& model = headband::kHeadset;

// The signal library keeps its own constants in its C header; they must describe the same headband.
TEST(HeadsetModel, TheSignalLibraryHeaderDescribesTheSameHeadband) {
    EXPECT_EQ(VESPERDSP_MICROVOLTS_PER_COUNT, model.microvoltsPerCount);
    EXPECT_EQ(VESPERDSP_SAMPLE_RATE, model.samplingRate());
    EXPECT_EQ(VESPERDSP_FILTER_OUTPUTS, model.samplesPerPacket);
    EXPECT_EQ(SampleStream::dataSize, model.packetBytes);
    EXPECT_EQ(SampleStream::samplingRate, VESPERDSP_SAMPLE_RATE);
}

// What the scan looks for and subscribes to is what the simulated headband offers.
TEST(HeadsetModel, TheScanLooksForWhatTheSimulatedHeadbandOffers) {
    // A controller that never ran, so the values read are its defaults.
    const BTSetup setup;
    EXPECT_EQ(setup.DeviceName, model.deviceName);
    EXPECT_TRUE(BTSetup::IsEqual(setup._serviceUUID, ble::kHeadbandService));
    EXPECT_TRUE(BTSetup::IsEqual(setup.writeCharacteristicUUID, ble::kCommandCharacteristic));
    EXPECT_TRUE(BTSetup::IsEqual(setup.readCharacteristicUUID, ble::kPacketCharacteristic));

    const auto devices = ble::makeDevices(ble::SimulatorOptions{});
    ASSERT_FALSE(devices.empty());
    const ble::SimulatedDevice& headband = devices.front();
    ASSERT_TRUE(headband.headband);
    // The name must start with the device name, which is stricter than the scan, where it may
    // appear anywhere.
    EXPECT_EQ(headband.name.rfind(setup.DeviceName, 0), 0u) << headband.name;
    bool command = false;
    bool packets = false;
    for (const auto& c : headband.characteristics) {
        // A matching characteristic counts only under the headband's service, as it does when
        // connecting.
        if (!BTSetup::IsEqual(c.service, setup._serviceUUID)) continue;
        command = command || BTSetup::IsEqual(c.characteristic, setup.writeCharacteristicUUID);
        packets = packets || BTSetup::IsEqual(c.characteristic, setup.readCharacteristicUUID);
    }
    EXPECT_TRUE(command && packets);
}

// The simulator's encoder lays out a packet as the model describes it (and as the decoder reads it).
TEST(HeadsetModel, TheEncoderLaysOutThePacketTheModelDescribes) {
    ble::ChannelSamples ch1{};
    ble::ChannelSamples ch2{};
    // Every sample differs and the second channel is negative, so swapped channels or positions
    // show up: k = 2 gives 300 and -112.5.
    for (std::size_t k = 0; k < ch1.size(); ++k) {
        ch1[k] = 100.0 * static_cast<double>(k + 1);
        ch2[k] = -37.5 * static_cast<double>(k + 1);
    }
    // The whole packet is compared, so bytes that hold neither the id nor a sample must be zero.
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(model.packetBytes), 0);
    expected[0] = 7;
    const ble::ChannelSamples* channels[] = {&ch1, &ch2};
    for (std::size_t c = 0; c < 2; ++c) {
        for (int k = 0; k < model.samplesPerPacket; ++k) {
            // With an offset of 34 and three bytes a sample, for example, k = 2 would start at
            // byte 40.
            const auto at = static_cast<std::size_t>(model.channelOffsets[c] + model.bytesPerSample * k);
            // The expected bytes use the simulator's own conversion, so this test checks where
            // samples are placed, not how they are scaled.
            ble::writeCount(ble::microvoltsToCount((*channels[c])[static_cast<std::size_t>(k)]),
                            &expected[at]);
        }
    }
    EXPECT_EQ(ble::encodePacket(7, ch1, ch2), expected);
}

}  // namespace
}  // namespace kzc::headset
