/*
 * Fetches BlueZ's whole object tree in one D-Bus call, finds the device by its address and takes
 * the MTU from the characteristics below it. Each step that finds nothing ends in nullopt, so the
 * caller needs a fallback value.
 */
#include "bluez_mtu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <map>

namespace kzc::qt_bluetooth {

namespace {

// The longest the calling thread can be held up by the call.
constexpr int kReplyTimeoutMs = 1000;

// Object path → interface → properties, from BlueZ's object manager.
using ManagedObjects = std::map<QString, std::map<QString, QVariantMap>>;

// Reads two nested maps by hand. The begin and end calls must pair up exactly and the reads must
// follow the order on the wire, or the argument's read position goes wrong.
ManagedObjects readManagedObjects(const QDBusArgument& arg) {
    ManagedObjects out;
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        auto& interfaces = out[path.path()];
        arg.beginMap();
        while (!arg.atEnd()) {
            QString interface;
            QVariantMap properties;
            arg.beginMapEntry();
            arg >> interface >> properties;
            arg.endMapEntry();
            interfaces[interface] = properties;
        }
        arg.endMap();
        arg.endMapEntry();
    }
    arg.endMap();
    return out;
}

}  // namespace

std::optional<int> bluezNegotiatedMtu(const std::string& address) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
    // A timeout or a refused call comes back as an error message, not as a reply.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const ManagedObjects objects = readManagedObjects(reply.arguments().at(0).value<QDBusArgument>());

    const QString wanted = QString::fromStdString(address);
    QString devicePath;
    for (const auto& [path, interfaces] : objects) {
        auto device = interfaces.find("org.bluez.Device1");
        if (device != interfaces.end() &&
            device->second.value("Address").toString().compare(wanted, Qt::CaseInsensitive) == 0) {
            // The closing slash limits the prefix test below to objects under this device: a path
            // ending in "dev_1" would otherwise also match "dev_10".
            devicePath = path + "/";
            break;
        }
    }
    if (devicePath.isEmpty()) return std::nullopt;
    std::optional<int> mtu;
    for (const auto& [path, interfaces] : objects) {
        if (!path.startsWith(devicePath)) continue;
        auto characteristic = interfaces.find("org.bluez.GattCharacteristic1");
        if (characteristic == interfaces.end() || !characteristic->second.contains("MTU")) continue;
        const int value = characteristic->second.value("MTU").toInt();
        // toInt gives 0 for a value it cannot convert, which is skipped. Among several
        // characteristics the largest value wins: 23 and 247 give 247.
        if (value > 0 && (!mtu || value > *mtu)) mtu = value;
    }
    return mtu;
}

}  // namespace kzc::qt_bluetooth
