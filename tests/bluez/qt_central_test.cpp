// The Qt central's pieces that need no Bluetooth stack: the advertising bytes rebuilt from what
// the stack parsed, the UUID texts, a process without any system bus, and the paced event pump.
#include <gtest/gtest.h>

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <chrono>
#include <cstdlib>

#include "../engine/engine_fixture.h"
#include "platform/ble/qt/advertising_bytes.h"
#include "platform/ble/qt/qt_bluetooth_central.h"
#include "platform/ble/qt/uuid_text.h"

namespace kzc::qt_bluetooth {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AdvertisingBytes, RebuiltAsDataStructuresOrTheMarker) {
    QBluetoothDeviceInfo none(QBluetoothAddress("C4:7F:51:1A:2B:3C"), "MoraventS20-1A2B", 0);
    EXPECT_EQ(advertisingBytesOf(none), kAdvertisingMarker);

    QBluetoothDeviceInfo maker = none;
    maker.setManufacturerData(0x0a1b, QByteArray("\x53\x32", 2));
    maker.setManufacturerData(0x004c, QByteArray());
    // Companies in id order, each: length, 0xFF, id low byte, id high byte, data.
    EXPECT_EQ(advertisingBytesOf(maker), (Bytes{0x03, 0xff, 0x4c, 0x00, 0x05, 0xff, 0x1b, 0x0a, 0x53, 0x32}));

    QBluetoothDeviceInfo service = none;
    service.setServiceData(QBluetoothUuid(quint16(0xfff0)), QByteArray("\x01", 1));
    EXPECT_EQ(advertisingBytesOf(service), (Bytes{0x04, 0x16, 0xf0, 0xff, 0x01}));

    QBluetoothDeviceInfo wide = none;
    wide.setServiceData(QBluetoothUuid(QString("00112233-4455-6677-8899-aabbccddeeff")), QByteArray());
    Bytes expected = {0x11, 0x21};
    for (int b = 0xff; b >= 0x00; b -= 0x11) expected.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(advertisingBytesOf(wide), expected);
}

TEST(UuidText, ShortAndFullFormsMeetOnLowerCaseText) {
    struct Case {
        const char* in;
        const char* text;
    };
    const Case cases[] = {
        {"fff0", "0000fff0-0000-1000-8000-00805f9b34fb"},
        {"FFF6", "0000fff6-0000-1000-8000-00805f9b34fb"},
        {"0000FFF1-0000-1000-8000-00805F9B34FB", "0000fff1-0000-1000-8000-00805f9b34fb"},
        {"{0000fff1-0000-1000-8000-00805f9b34fb}", "0000fff1-0000-1000-8000-00805f9b34fb"},
        {"2902", "00002902-0000-1000-8000-00805f9b34fb"},
    };
    for (const Case& c : cases) EXPECT_EQ(uuidText(uuidFromText(c.in)), c.text) << c.in;
    for (const char* bad : {"ffg0", "", "fff", "not-a-uuid"}) EXPECT_TRUE(uuidFromText(bad).isNull()) << bad;
}

// With no system bus there is no adapter: Initialize reports the reason through the error
// callback, from inside a frame, and the radio reads as off.
TEST(QtCentralWithoutStack, InitializeFailsInsideAFrame) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kzc-no-bus", 1);
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("qt-central"));
    auto central = makeQtBluetoothCentral(*engine);
    const int pump = engine->addPump([&](double now) { central->poll(now); });

    std::vector<std::string> errors;
    int ready = 0;
    central->Initialize(
        true, false, [&] { ++ready; }, [&](const std::string& e) { errors.push_back(e); }, false);
    EXPECT_TRUE(errors.empty()) << "a callback ran inside Initialize";
    engine->frame();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(ready, 0);
    EXPECT_FALSE(central->bluetoothEnabled());

    // The port's other calls have nothing to act on and say so in the log; none of them fails.
    central->ConnectToPeripheral("C4:7F:51:1A:2B:3C", nullptr, nullptr, nullptr, nullptr);
    central->WriteCharacteristic("C4:7F:51:1A:2B:3C", "fff0", "fff1", {0x25}, 1, false, nullptr);
    central->RequestMtu("C4:7F:51:1A:2B:3C", 185, nullptr);
    central->StopScan();
    engine->runFrames(3);
    engine->removePump(pump);
}

// A virtual clock runs frames as fast as it can; the pump holds engine time to the wall clock,
// so timed steps (the 3 s scan) last as long over a real radio as they say.
TEST(QtCentralEventPump, EngineTimeDoesNotOutrunTheWallClock) {
    auto engine = kzc::testing::makeEngine(kzc::testing::freshFolder("qt-pump"));
    auto central = makeQtBluetoothCentral(*engine);
    engine->frame();
    const auto start = std::chrono::steady_clock::now();
    const double engineStart = engine->time();
    engine->runFor(0.5);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, (engine->time() - engineStart) - 0.05);
}

}  // namespace
}  // namespace kzc::qt_bluetooth
