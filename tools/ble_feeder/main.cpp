// Streams the simulated headband's packets into the BlueZ stand-in: each packet becomes a
// PropertiesChanged of the characteristic's Value, which is how BlueZ delivers a notification.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <thread>

#include "feeder_options.h"
#include "platform/ble/simulated_stream.h"
#include "platform/ble/simulator_options.h"

namespace {

// 25 packets a second, the rate the usage text states.
constexpr auto kPacketPeriod = std::chrono::milliseconds(40);

bool sendValue(QDBusConnection& bus, const kzc::ble_feeder::FeederOptions& o,
               const std::vector<uint8_t>& packet) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(o.busName),
                                                       QString::fromStdString(o.objectPath),
                                                       "org.freedesktop.DBus.Mock", "UpdateProperties");
    QVariantMap properties;
    properties.insert("Value", QByteArray(reinterpret_cast<const char*>(packet.data()),
                                          static_cast<qsizetype>(packet.size())));
    call << QString("org.bluez.GattCharacteristic1") << properties;
    // Blocks for up to 2000 ms without needing a running event loop, which matters because main
    // never starts one.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "kzc-ble-feeder: %s\n", reply.errorMessage().toStdString().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kzc::ble_feeder::kFeederUsage, stdout);
        return 0;
    }
    // Faults in the command line end with 2; a missing bus or too many failed calls end with 1.
    auto options = kzc::ble_feeder::parseFeederOptions(args);
    if (!options) {
        std::fprintf(stderr, "kzc-ble-feeder: %s\n%s", options.error().c_str(),
                     kzc::ble_feeder::kFeederUsage);
        return 2;
    }
    auto headband = kzc::ble::parseOptions(options->headband);
    if (!headband) {
        std::fprintf(stderr, "kzc-ble-feeder: --headband: %s\n", headband.error().c_str());
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "kzc-ble-feeder: no system bus: %s\n",
                     bus.lastError().message().toStdString().c_str());
        return 1;
    }

    kzc::ble::SimulatedStream stream(*headband);
    stream.start(0);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::vector<std::vector<uint8_t>> due;
    int failures = 0;
    for (;;) {
        // The deadline advances from the previous deadline, not from the current time, so delays
        // do not add up. After a slow call sleep_until returns at once until the loop has caught
        // up.
        next += kPacketPeriod;
        std::this_thread::sleep_until(next);
        // Measured after the sleep, so it is the real time even when the loop is late. With
        // --seconds 1 the loop ends at about the 25th wake-up (25 x 40 ms), before collecting
        // again.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (options->seconds && elapsed > *options->seconds) break;
        due.clear();
        // The vector is emptied and reused on each pass; one pass sends however many packets were
        // collected, which need not be one.
        stream.collectDue(elapsed, due);
        for (const auto& packet : due) {
            // The && lets the count grow only when a send has failed.
            if (!sendValue(bus, *options, packet) && ++failures >= 25) return 1;  // the stand-in is gone
        }
    }
    return 0;
}
