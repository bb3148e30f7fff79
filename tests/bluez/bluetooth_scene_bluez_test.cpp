// The Bluetooth scene over the Qt Bluetooth central against a BlueZ stand-in on a private bus
// (run by bluez_standin.py, which also starts the packet feeder): the whole road from scan to
// streaming and a disconnect from the stack's side, in wall time.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../headset/bluetooth_scene_fixture.h"
#include "platform/ble/qt/qt_bluetooth_central.h"
#include "recording_central.h"

namespace kzc::qt_bluetooth::test {
namespace {

constexpr const char* kHeadbandAddress = "C4:7F:51:1A:2B:3C";
constexpr const char* kHeadbandName = "MoraventS20-1A2B";

// Turns an unset variable into an empty string, because building a std::string from a null pointer
// is undefined.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Blocks the calling thread for up to 3 s, and no engine frame runs meanwhile. A failure or
// timeout comes back as an error message and not as an exception, so callers look at the reply
// type before using its arguments.
QDBusMessage callMock(const std::string& path, const char* interface, const char* method,
                      const QVariantList& args = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.bluez", QString::fromStdString(path), interface, method);
    call.setArguments(args);
    return QDBusConnection::systemBus().call(call, QDBus::Block, 3000);
}

// The bytes of every WriteValue the stand-in's object at `path` received, in order.
std::vector<QByteArray> writesTo(const std::string& path) {
    std::vector<QByteArray> out;
    const QDBusMessage reply = callMock(path, "org.freedesktop.DBus.Mock", "GetCalls");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        // Each recorded call is a structure of time, method name and arguments. All three must be
        // read in that order, even though the time is not used. The first argument of WriteValue
        // holds the bytes, the second its options.
        qulonglong when = 0;
        QString method;
        QVariantList params;
        calls.beginStructure();
        calls >> when >> method >> params;
        calls.endStructure();
        if (method == "WriteValue" && !params.isEmpty()) out.push_back(params.at(0).toByteArray());
    }
    calls.endArray();
    return out;
}

bool notifying(const std::string& path) {
    // Properties.Get wraps its answer in a variant, which has to be unwrapped before toBool(). A
    // failed call reads as not notifying.
    const QDBusMessage reply = callMock(path, "org.freedesktop.DBus.Properties", "Get",
                                        {QString("org.bluez.GattCharacteristic1"), QString("Notifying")});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

class BluezScene : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping leaves SetUp at once and the test body does not run. TearDown still does, and
        // there resetting the empty pointers has no effect.
        if (env("KZC_MOCK_DEVICE_PATH").empty())
            GTEST_SKIP() << "needs the BlueZ stand-in (bluez_standin.py)";
        bridge = headset::test::quietBridge();
        engine = kzc::testing::makeEngine(kzc::testing::freshFolder("bluez-scene"));
        headset::registerHeadsetComponents(engine->registry());
        engine->registry().add<shell::Rotate>();
        // The wrapper passes the port's work to the Qt central and records what comes back and
        // when. The fixture shares ownership with the port, so the test can read the records while
        // the port uses the same object.
        central = std::make_shared<RecordingCentral>(makeQtBluetoothCentral(*engine));
        port = std::make_unique<headset::BlePort>(*engine, central);
        ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
        engine->frame();
        setup = headset::BTSetup::instance.get();
        ASSERT_NE(setup, nullptr);
    }
    void TearDown() override {
        // The port and the central were both built on the engine, so they are released before it.
        port.reset();
        central.reset();
        engine.reset();
        android::setBridge(nullptr);
    }

    // False covers a missing object, an object without a button and a button that does not take
    // the click, so a test should assert the result before going on.
    bool click(const std::string& name) {
        engine::Object* o = engine->find(name);
        auto* button = o ? o->getComponent<engine::Button>() : nullptr;
        return button && button->click();
    }
    std::vector<headset::ScanItem*> rows() {
        std::vector<headset::ScanItem*> out;
        engine::Object* panel = engine->find("PanelContents");
        if (!panel) return out;
        for (const auto& child : panel->children()) {
            // A row marked for destruction can still be among the children, and counting it would
            // make a refreshed list look too long.
            if (child->pendingDestroy()) continue;
            if (auto* item = child->getComponent<headset::ScanItem>()) out.push_back(item);
        }
        return out;
    }

    kzc::CaptureLog log;
    std::shared_ptr<android::DesktopAndroidBridge> bridge;
    std::unique_ptr<engine::Engine> engine;
    std::shared_ptr<RecordingCentral> central;
    std::unique_ptr<headset::BlePort> port;
    // Not owned by the fixture. It is set at the end of SetUp and belongs to the loaded scene, so
    // it must not be used once the engine is gone.
    headset::BTSetup* setup = nullptr;
};

TEST_F(BluezScene, ScanConnectSubscribeStreamAndLoseTheLink) {
    const std::string writePath = env("KZC_MOCK_WRITE_PATH");
    const std::string notifyPath = env("KZC_MOCK_NOTIFY_PATH");
    const std::string devicePath = env("KZC_MOCK_DEVICE_PATH");
    const int stackMtu = std::atoi(env("KZC_MOCK_MTU").c_str());

    engine->runFor(0.1);
    EXPECT_EQ(central->readyCount, 1);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(central->errors.empty()) << central->errors.front();
    EXPECT_TRUE(port->central().bluetoothEnabled());

    // Scan: only the headband is listed; the decoys (letter case, shorter name, other product,
    // no name) are not, and repeated reports of the headband give one row.
    ASSERT_TRUE(click("ScanButton"));
    // The scan lasts 3 s, and the extra 0.2 s lets its last results reach the list.
    engine->runFor(3.2);
    const auto found = rows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Name, kHeadbandName);
    EXPECT_EQ(found[0]->Address, kHeadbandAddress);
    EXPECT_EQ(found[0]->Rssi, -58);

    // Connect: the command byte, then the MTU step makes the connection ready.
    ASSERT_TRUE(found[0]->gameObject().getComponent<engine::Button>()->click());
    ASSERT_TRUE(click("ConnectDeviceButton"));
    ASSERT_TRUE(engine->runUntil([&] { return setup->BTOn.load(); }, 5)) << "no MTU step";
    EXPECT_EQ(central->mtuReported, stackMtu) << "the MTU the stack negotiated, not the one asked for";
    const std::vector<std::string> headbandCharacteristics = {
        "0000fff0-0000-1000-8000-00805f9b34fb 0000fff1-0000-1000-8000-00805f9b34fb",
        "0000fff0-0000-1000-8000-00805f9b34fb 0000fff6-0000-1000-8000-00805f9b34fb"};
    // Exactly one entry is expected for each pair of service and characteristic, so both a missing
    // report and a doubled one fail.
    for (const auto& c : headbandCharacteristics) {
        EXPECT_EQ(std::count(central->characteristics.begin(), central->characteristics.end(), c), 1) << c;
    }
    // Long enough for the write to cross the bus, yet far inside the 5 s wait, so the check that
    // nothing is subscribed yet falls in the right period.
    engine->runFor(0.2);
    const auto writes = writesTo(writePath);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], QByteArray(1, '\x25'));
    EXPECT_FALSE(notifying(notifyPath)) << "subscribed before the 5 s wait";

    // Subscription 5 s after the MTU step, through the client configuration descriptor.
    ASSERT_TRUE(engine->runUntil([&] { return central->subscribedAt >= 0; }, 6));
    EXPECT_NEAR(central->subscribedAt - central->mtuAt, 5.0, 0.1);
    ASSERT_TRUE(engine->runUntil([&] { return notifying(notifyPath); }, 2));

    // The feeder's packets reach the sample stream, with the device address and no loss.
    setup->DataCut = false;
    const int channelBefore = setup->getCH1DataSize();
    engine->runFor(2.0);
    // At 25 packets a second, 2 s would bring about 50, so 40 leaves room for uneven timing on a
    // wall clock.
    ASSERT_GE(central->notifications.size(), 40u);
    for (const auto& n : central->notifications) {
        ASSERT_EQ(n.address, kHeadbandAddress);
        ASSERT_EQ(n.characteristic, "0000fff6-0000-1000-8000-00805f9b34fb");
        ASSERT_EQ(n.bytes.size(), 62u);
    }
    EXPECT_GT(setup->getCH1DataSize(), channelBefore);
    EXPECT_EQ(setup->stream().lossCheckCount, 0);
    EXPECT_EQ(setup->stream().refusedPacketCount, 0);

    // The stack drops the link: BTOn clears and the library log says so.
    const QDBusMessage reply = callMock(devicePath, "org.bluez.Device1", "Disconnect");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The drop happens outside the engine, so frames have to keep running until the news arrives
    // and clears BTOn.
    ASSERT_TRUE(engine->runUntil([&] { return !setup->BTOn.load(); }, 3));
    EXPECT_TRUE(log.contains(std::string("Device disconnected: ") + kHeadbandAddress));
    // The count is taken only after BTOn has cleared, so packets that arrived before that do not
    // matter. Any growth in the next 0.3 s would mean the stream outlived the link.
    const size_t afterLoss = central->notifications.size();
    engine->runFor(0.3);
    EXPECT_EQ(central->notifications.size(), afterLoss) << "notifications after the link was lost";
}

}  // namespace
}  // namespace kzc::qt_bluetooth::test
