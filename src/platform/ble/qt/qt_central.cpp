/*
 * Turns Qt Bluetooth's signals into the callbacks of the BLE port. Signal handlers update the
 * state at once but hand each callback to later(), and poll() runs what has gathered in pending_.
 * A scan fills known_, from which a connection takes its device; the connection then finds its
 * services and the characteristics of each, and only after that can writes and subscriptions find
 * their target. There is one connection at a time, held in connection_, and most queued deliveries
 * look it up again because it may be gone by the time they run.
 */
#include "qt_central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <algorithm>

#include "advertising_bytes.h"
#include "bluez_mtu.h"
#include "platform/base/debug_log.h"
#include "uuid_text.h"

namespace kzc::qt_bluetooth {

namespace {

// The ATT default, reported when the stack does not tell the MTU it negotiated.
constexpr int kDefaultAttMtu = 23;

std::vector<uint8_t> bytesOf(const QByteArray& value) {
    return {value.begin(), value.end()};
}

void logLine(const std::string& line) {
    kzc::Debug::log("Bluetooth LE: " + line);
}

}  // namespace

QtCentral::QtCentral() : context_(std::make_unique<QObject>()) {}

QtCentral::~QtCentral() {
    // Controllers and services are children of the context; deleting it also disconnects them.
    if (connection_ && connection_->controller) connection_->controller->disconnectFromDevice();
    // The Connection only points at Qt objects that context_ owns, so it goes before them.
    connection_.reset();
    context_.reset();
}

void QtCentral::Initialize(bool asCentral, bool /*asPeripheral*/, ble::ReadyCallback ready,
                           ble::ErrorCallback error, bool /*askForLocation*/) {
    // Only the central role is used; advertising as a peripheral and the location question are
    // Android matters.
    // The stack's own words first (the discovery agent checks the adapter when it is made).
    std::string reason;
    if (!asCentral) {
        reason = "only the central role is supported";
    } else {
        makeAgent();
        if (agent_->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
            reason = agent_->errorString().toStdString();
        } else if (QBluetoothLocalDevice::allDevices().isEmpty()) {
            reason = "no Bluetooth adapter found";
        }
    }
    // An empty reason means success. One of the two callbacks is queued, and neither runs inside
    // this call.
    if (reason.empty()) {
        later([ready] {
            if (ready) ready();
        });
    } else {
        later([error, reason] {
            if (error) error(reason);
        });
    }
}

// Called by Initialize() and by each scan, so a scan also works without an earlier Initialize().
// The early return keeps the signals connected just once; a second set of connections would report
// each device twice.
void QtCentral::makeAgent() {
    if (agent_) return;
    agent_ = new QBluetoothDeviceDiscoveryAgent(context_.get());
    // 0: scan until stopped.
    agent_->setLowEnergyDiscoveryTimeout(0);
    QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, context_.get(),
                     [this](const QBluetoothDeviceInfo& info) { report(info); });
    // A device already found comes back through this signal when its data changes, so both signals
    // lead to report().
    QObject::connect(
        agent_, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, context_.get(),
        [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { report(info); });
    QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::errorOccurred, context_.get(),
                     [this](QBluetoothDeviceDiscoveryAgent::Error) {
                         // Read now and carried by value: the agent's error text may have changed
                         // by the time the line is delivered.
                         const std::string text = agent_->errorString().toStdString();
                         later([text] { logLine("scan error: " + text); });
                     });
}

void QtCentral::ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter,
                                               ble::DiscoveredCallback discovered,
                                               ble::AdvertisingCallback advertising, bool /*rssiOnly*/,
                                               bool clearPeripheralList, int /*recordType*/) {
    // BlueZ hands over parsed advertisements only, so there is no record type to pick, and every
    // update (signal strength included) is reported.
    makeAgent();
    // Without this request, devices from earlier scans stay in known_ and can still be connected
    // to with their full information.
    if (clearPeripheralList) known_.clear();
    serviceFilter_ = std::move(serviceFilter);
    discovered_ = std::move(discovered);
    advertising_ = std::move(advertising);
    // start() does nothing on an agent that is already running, so a running scan is stopped
    // first.
    if (agent_->isActive()) agent_->stop();
    scanning_ = true;
    agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

// Takes both new and updated devices. The service filter is applied here, not by the agent: a
// device passes when it advertises at least one of the wanted UUIDs, and one that fails is neither
// remembered nor reported.
void QtCentral::report(const QBluetoothDeviceInfo& info) {
    if (!scanning_) return;
    if (!serviceFilter_.empty()) {
        const auto uuids = info.serviceUuids();
        const bool wanted =
            std::any_of(serviceFilter_.begin(), serviceFilter_.end(),
                        [&](const std::string& s) { return uuids.contains(uuidFromText(s)); });
        if (!wanted) return;
    }
    const std::string address = info.address().toString().toStdString();
    // Keyed by the same address text that the callbacks hand out, since ConnectToPeripheral() gets
    // that text back as its `name`. A later report overwrites the earlier one.
    known_[address] = info;
    const std::string name = info.name().toStdString();
    const int rssi = info.rssi();
    const std::vector<uint8_t> bytes = advertisingBytesOf(info);
    // Read the callbacks at delivery: a stop or a new scan before then replaces them.
    later([this, address, name, rssi, bytes] {
        // Tested once per delivery: if discovered_ stops the scan, advertising_ still gets this
        // same report, while the reports queued behind it are dropped.
        if (!scanning_) return;
        if (discovered_) discovered_(address, name);
        if (advertising_) advertising_(address, name, rssi, bytes);
    });
}

// Clearing scanning_ also silences reports that are queued but not yet delivered. known_ is kept,
// so a device can be connected to after the scan has ended.
void QtCentral::StopScan() {
    scanning_ = false;
    if (agent_ && agent_->isActive()) agent_->stop();
}

// Replaces any current connection; the old one's disconnect callback is not called for that. The
// new Connection holds the caller's callbacks, and the handlers below drive it from link to
// services to characteristics.
void QtCentral::ConnectToPeripheral(const std::string& name, ble::ConnectCallback connected,
                                    ble::ServiceCallback service, ble::CharacteristicCallback characteristic,
                                    ble::DisconnectCallback disconnected) {
    dropConnection();
    QBluetoothDeviceInfo info;
    if (auto it = known_.find(name); it != known_.end()) {
        info = it->second;
    } else {
        // Not seen in a scan: the stack may still know the address.
        info = QBluetoothDeviceInfo(QBluetoothAddress(QString::fromStdString(name)), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    connection_ = std::make_unique<Connection>();
    Connection& c = *connection_;
    c.address = name;
    c.connected = std::move(connected);
    c.service = std::move(service);
    c.characteristic = std::move(characteristic);
    c.disconnected = std::move(disconnected);
    c.controller = QLowEnergyController::createCentral(info, context_.get());
    // The handlers capture this pointer and compare it with the current connection's controller,
    // so a signal from a replaced controller cannot touch its successor.
    QLowEnergyController* controller = c.controller;

    QObject::connect(controller, &QLowEnergyController::connected, context_.get(), [this, controller] {
        if (!connection_ || connection_->controller != controller) return;
        // Tells the error handler below that the link was up, so that the end of this connection
        // is left to the disconnected signal and reported once.
        connection_->wasConnected = true;
        const std::string address = connection_->address;
        later([this, address] {
            if (Connection* live = connectionTo(address); live && live->connected) live->connected(address);
        });
        // Started without waiting for the connected callback. The order still holds for the
        // caller, because poll() delivers in the order of queueing and the services are queued
        // later.
        controller->discoverServices();
    });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, context_.get(),
                     [this, controller] {
                         if (connection_ && connection_->controller == controller) onServicesFound();
                     });
    QObject::connect(controller, &QLowEnergyController::disconnected, context_.get(), [this, controller] {
        if (connection_ && connection_->controller == controller) onLinkLost();
    });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, context_.get(),
                     [this, controller](QLowEnergyController::Error) {
                         const std::string text = controller->errorString().toStdString();
                         later([text] { logLine("connection error: " + text); });
                         // A connection that never came up ends here; a live one ends with disconnected().
                         if (connection_ && connection_->controller == controller &&
                             !connection_->wasConnected &&
                             controller->state() == QLowEnergyController::UnconnectedState)
                             onLinkLost();
                     });
    // Comes last, when connection_ and the handlers are in place: Qt can signal an error from
    // inside this call, for example when there is no usable adapter.
    controller->connectToDevice();
}

// Runs when the controller has the full list of service UUIDs. Each service gets its own object,
// whose characteristics are still unknown; discoverDetails() fetches them, and onServiceReady()
// reports them once they have arrived.
void QtCentral::onServicesFound() {
    Connection& c = *connection_;
    for (const QBluetoothUuid& uuid : c.controller->services()) {
        QLowEnergyService* service = c.controller->createServiceObject(uuid, context_.get());
        // Qt returns null when it cannot make an object for the UUID; the other services are still
        // set up.
        if (!service) continue;
        // serviceOf() searches this list, so a service can be written to or subscribed to only
        // once it is in here.
        c.services.emplace_back(service);
        const std::string address = c.address;
        const std::string serviceText = uuidText(uuid);
        later([this, address, serviceText] {
            if (Connection* live = connectionTo(address); live && live->service)
                live->service(address, serviceText);
        });
        QObject::connect(service, &QLowEnergyService::stateChanged, context_.get(),
                         [this, service](QLowEnergyService::ServiceState state) {
                             // The characteristics are complete only in this state; the states
                             // before it are passed over.
                             if (state == QLowEnergyService::RemoteServiceDiscovered) onServiceReady(service);
                         });
        QObject::connect(service, &QLowEnergyService::characteristicChanged, context_.get(),
                         [this](const QLowEnergyCharacteristic& ch, const QByteArray& value) {
                             onNotification(ch, value);
                         });
        QObject::connect(service, &QLowEnergyService::characteristicWritten, context_.get(),
                         [this](const QLowEnergyCharacteristic& ch, const QByteArray&) {
                             if (!connection_) return;
                             // Qt names only the characteristic that was written, so confirmations
                             // are matched to callers in order of writing. With writes A and B
                             // waiting on one characteristic, the first confirmation completes A
                             // and the second B.
                             auto it = connection_->writesAwaitingReply.find(uuidText(ch.uuid()));
                             if (it == connection_->writesAwaitingReply.end() || it->second.empty()) return;
                             // Taken out of the queue now, not at delivery, so that a second
                             // confirmation arriving before the next poll() finds the next caller.
                             // It is held by value and runs even if the connection has ended
                             // meanwhile.
                             ble::WriteCallback done = std::move(it->second.front());
                             it->second.erase(it->second.begin());
                             const std::string text = uuidText(ch.uuid());
                             later([done, text] {
                                 if (done) done(text);
                             });
                         });
        QObject::connect(
            service, &QLowEnergyService::errorOccurred, context_.get(),
            [this, serviceText](QLowEnergyService::ServiceError error) {
                later([serviceText, error] {
                    logLine("service " + serviceText + " error " + std::to_string(static_cast<int>(error)));
                });
            });
        // Called after the handlers are connected, so no state change is missed, and after the
        // service callback is queued, so the caller hears of a service before its characteristics.
        service->discoverDetails();
    }
}

void QtCentral::onServiceReady(QLowEnergyService* service) {
    if (!connection_) return;
    const std::string address = connection_->address;
    const std::string serviceText = uuidText(service->serviceUuid());
    for (const QLowEnergyCharacteristic& ch : service->characteristics()) {
        const std::string characteristicText = uuidText(ch.uuid());
        later([this, address, serviceText, characteristicText] {
            // Looked up afresh for each characteristic, because the callback for an earlier one
            // may have dropped the connection.
            Connection* live = connectionTo(address);
            if (live && live->characteristic) live->characteristic(address, serviceText, characteristicText);
        });
    }
}

// The subscription is checked twice. On arrival, values nobody subscribed to are left out of the
// queue; on delivery, the entry is looked up again, since the connection may have ended or been
// replaced by one without that subscription.
void QtCentral::onNotification(const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
    if (!connection_) return;
    const std::string text = uuidText(characteristic.uuid());
    if (!connection_->subscriptions.count(text)) return;
    const std::string address = connection_->address;
    later([this, address, text, bytes = bytesOf(value)] {
        Connection* live = connectionTo(address);
        if (!live) return;
        auto it = live->subscriptions.find(text);
        if (it == live->subscriptions.end()) return;
        // Copies: a callback may subscribe again and replace the entry.
        Subscription s = it->second;
        if (s.plain) s.plain(text, bytes);
        if (s.withAddress) s.withAddress(address, text, bytes);
    });
}

// Ends a connection that the other side, the radio or a failed attempt has closed. Callers must
// have checked that connection_ is set.
void QtCentral::onLinkLost() {
    const std::string address = connection_->address;
    // Copied before dropConnection() destroys the Connection. The queued call must not depend on
    // connectionTo(), which would no longer find this connection.
    ble::DisconnectCallback disconnected = connection_->disconnected;
    dropConnection();
    later([address, disconnected] {
        if (disconnected) disconnected(address);
    });
}

// Lets go of the current connection without telling the caller; onLinkLost() adds the callback
// where one is due. Does nothing when there is no connection.
void QtCentral::dropConnection() {
    if (!connection_) return;
    // Moved out first, so that a signal raised during the teardown finds connection_ empty and its
    // handler returns early.
    std::unique_ptr<Connection> gone = std::move(connection_);
    for (auto& service : gone->services) {
        // deleteLater() and not delete: this can run inside a signal handler of the controller,
        // and the Qt objects must outlive the signal being delivered.
        if (service) service->deleteLater();
    }
    if (gone->controller) {
        // Cuts the controller's signals to our handlers before the disconnect below, which would
        // otherwise come back as a lost link.
        QObject::disconnect(gone->controller, nullptr, context_.get(), nullptr);
        if (gone->controller->state() != QLowEnergyController::UnconnectedState)
            gone->controller->disconnectFromDevice();
        gone->controller->deleteLater();
    }
}

// Null unless `name` is exactly the text given to ConnectToPeripheral(). The pointer is good only
// until the connection is dropped, which a callback can cause, so look it up again and do not keep
// it.
QtCentral::Connection* QtCentral::connectionTo(const std::string& name) {
    return connection_ && connection_->address == name ? connection_.get() : nullptr;
}

// Finds a service of the current connection by UUID; the first match wins. Null before the
// services have been found.
QLowEnergyService* QtCentral::serviceOf(const std::string& serviceUuid) const {
    if (!connection_) return nullptr;
    const QBluetoothUuid wanted = uuidFromText(serviceUuid);
    for (const auto& service : connection_->services) {
        if (service && service->serviceUuid() == wanted) return service;
    }
    return nullptr;
}

// A missing connection, service or characteristic all end in the same invalid characteristic: the
// failure is logged and `done` is not called. This is also what happens when the service's details
// have not arrived yet.
void QtCentral::WriteCharacteristic(const std::string& name, const std::string& service,
                                    const std::string& characteristic, std::vector<uint8_t> data, int length,
                                    bool withResponse, ble::WriteCallback done) {
    QLowEnergyService* s = connectionTo(name) ? serviceOf(service) : nullptr;
    const QLowEnergyCharacteristic ch =
        s ? s->characteristic(uuidFromText(characteristic)) : QLowEnergyCharacteristic();
    if (!ch.isValid()) {
        logLine("write: no characteristic " + characteristic + " of service " + service + " on " + name);
        return;
    }
    // The smaller of the buffer and `length`, with a negative length counted as 0: 20 bytes with
    // length 5 send 5, 3 bytes with length 10 send 3, and length -1 sends none.
    const size_t n = std::min(data.size(), static_cast<size_t>(std::max(length, 0)));
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(n));
    // Taken from the characteristic found, not from the caller's text, so that the key is spelled
    // as the characteristicWritten handler spells it.
    const std::string text = uuidText(ch.uuid());
    if (withResponse) {
        // Queued before the write starts, so the confirmation finds its callback waiting.
        connection_->writesAwaitingReply[text].push_back(std::move(done));
        s->writeCharacteristic(ch, bytes, QLowEnergyService::WriteWithResponse);
    } else {
        s->writeCharacteristic(ch, bytes, QLowEnergyService::WriteWithoutResponse);
        // Nothing comes back for a write without response: it is done once handed to the stack.
        later([done, text] {
            if (done) done(text);
        });
    }
}

void QtCentral::RequestMtu(const std::string& name, int /*mtu*/, ble::MtuCallback negotiated) {
    // Qt has no MTU request on BlueZ: the stack exchanges the MTU by itself when it connects.
    // So the request is answered with the MTU the stack negotiated: the controller's when Qt
    // knows it, else BlueZ's own, else the ATT default.
    Connection* c = connectionTo(name);
    // Without a connection there is no answer at all, only the log line.
    if (!c || !c->controller) {
        logLine("MTU request: not connected to " + name);
        return;
    }
    int mtu = c->controller->mtu();
    // If the controller gives 0 or less and BlueZ says 247, the answer is 247; if BlueZ says
    // nothing either, it is 23. The BlueZ query blocks within this call, while the answer waits
    // for poll().
    if (mtu <= 0) mtu = bluezNegotiatedMtu(name).value_or(kDefaultAttMtu);
    later([name, mtu, negotiated] {
        if (negotiated) negotiated(name, mtu);
    });
}

// Records who wants the notifications, then asks the device to send them. Each failure before that
// is only logged, and neither callback hears of it.
void QtCentral::SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                         const std::string& characteristic,
                                                         ble::NotificationCallback plain,
                                                         ble::NotificationWithAddressCallback withAddress) {
    QLowEnergyService* s = connectionTo(name) ? serviceOf(service) : nullptr;
    const QLowEnergyCharacteristic ch =
        s ? s->characteristic(uuidFromText(characteristic)) : QLowEnergyCharacteristic();
    if (!ch.isValid()) {
        logLine("subscribe: no characteristic " + characteristic + " of service " + service + " on " + name);
        return;
    }
    // Notifications are switched on by writing to this descriptor, so a characteristic without it
    // cannot be subscribed to.
    const QLowEnergyDescriptor cccd =
        ch.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!cccd.isValid()) {
        logLine("subscribe: characteristic " + characteristic + " has no client configuration descriptor");
        return;
    }
    // Stored before the descriptor is written, because onNotification() drops values that have no
    // entry. Subscribing again to the same characteristic replaces both callbacks.
    connection_->subscriptions[uuidText(ch.uuid())] = Subscription{std::move(plain), std::move(withAddress)};
    // On BlueZ, Qt turns this write into the stack's own notification start.
    s->writeDescriptor(cccd, QLowEnergyCharacteristic::CCCDEnableNotification);
}

void QtCentral::Log(const std::string& line) {
    // Passed on as it stands, without the prefix that logLine() puts before this class's own
    // lines.
    kzc::Debug::log(line);
}

// Asks the default adapter anew on each call, so switching the radio on or off shows at the next
// call. False as well when there is no adapter.
bool QtCentral::bluetoothEnabled() const {
    QBluetoothLocalDevice local;
    return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

bool QtCentral::adapterPresent() const {
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

void QtCentral::poll(double /*nowSeconds*/) {
    // Callbacks may queue more (a connect from an advertisement): those wait for the next frame.
    std::vector<std::function<void()>> due;
    // Swapping empties pending_ before the first callback runs. Looping over pending_ itself would
    // break as soon as a callback queued something and the vector grew. With three deliveries due
    // and the first queueing another, this call runs three and the next runs one.
    due.swap(pending_);
    for (auto& deliver : due) deliver();
}

}  // namespace kzc::qt_bluetooth
