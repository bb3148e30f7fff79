/*
 * Plays a BLE central with simulated devices, driven by the time passed to poll(). Calls such as
 * connect, write and request MTU are logged at once and queue their answers; the next poll runs
 * that queue, then advertises, then delivers stream packets. No callback runs outside a poll.
 * Initialize must have been answered before devices advertise or accept a connection, and packets
 * need a connection to the headband plus a subscription to its packet characteristic. Callbacks
 * may call back into the object, so the delivery loops look at the scan and link state again as
 * they go.
 */
#include "platform/ble/simulated_headband.h"

#include <algorithm>
#include <utility>

#include "platform/base/debug_log.h"

namespace kzc::ble {

namespace {

std::string hexBytes(const std::vector<uint8_t>& data, int length) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    // `length` comes from the caller and may be negative or larger than the data; the clamp keeps
    // the loop inside the vector.
    const int n = std::clamp(length, 0, static_cast<int>(data.size()));
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        out += kHex[data[static_cast<size_t>(i)] >> 4];
        out += kHex[data[static_cast<size_t>(i)] & 15];
    }
    return out;
}

bool sameUuid(std::string_view a, std::string_view b) {
    // Both sides go through fullUuid, so two spellings that it maps to the same text count as
    // equal.
    return fullUuid(a) == fullUuid(b);
}

}  // namespace

SimulatedHeadband::SimulatedHeadband(SimulatorOptions options)
    : options_(std::move(options)),
      devices_(makeDevices(options_)),
      stream_(options_),
      radio_(streamSeed(options_.seed, 3)) {}

void SimulatedHeadband::later(std::string line, std::function<void()> deliver) {
    // The line is logged on delivery, not when the call is made, so the call log shows answers in
    // the order the caller receives them.
    pending_.push_back([this, line = std::move(line), deliver = std::move(deliver)] {
        record(line);
        if (deliver) deliver();
    });
}

void SimulatedHeadband::Initialize(bool /*asCentral*/, bool /*asPeripheral*/, ReadyCallback ready,
                                   ErrorCallback error, bool /*askForLocation*/) {
    record("initialize");
    std::string failure;
    if (!options_.adapterPresent) {
        failure = "Bluetooth adapter not available";
    } else if (!options_.radioOn) {
        failure = "Bluetooth is turned off";
    }
    if (!failure.empty()) {
        // `ready_` stays false after a failure, so later connects are refused and scans hear
        // nothing. Without an error callback no failure line is logged either.
        if (error) later("error " + failure, [error, failure] { error(failure); });
        return;
    }
    // `ready_` changes on delivery: a connect made before the next poll is still refused.
    later("ready", [this, ready] {
        ready_ = true;
        if (ready) ready();
    });
}

bool SimulatedHeadband::bluetoothEnabled() const {
    return options_.adapterPresent && options_.radioOn;
}

void SimulatedHeadband::ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter,
                                                       DiscoveredCallback discovered,
                                                       AdvertisingCallback advertising, bool /*rssiOnly*/,
                                                       bool /*clearPeripheralList*/, int /*recordType*/) {
    record("scan");
    scanning_ = true;
    // Advert times are kept relative to this moment. A scan may be started before the ready
    // answer; advertise() then holds back until `ready_` is set.
    scanStart_ = now_;
    serviceFilter_ = std::move(serviceFilter);
    discovered_ = std::move(discovered);
    advertising_ = std::move(advertising);
    // Every device is heard within the first half second of a scan.
    nextAdvert_.clear();
    for (size_t i = 0; i < devices_.size(); ++i) nextAdvert_.push_back(radio_.uniform(0.05, 0.45));
    seenInScan_.assign(devices_.size(), false);
}

void SimulatedHeadband::StopScan() {
    record("stop scan");
    scanning_ = false;
    discovered_ = nullptr;
    advertising_ = nullptr;
}

std::optional<size_t> SimulatedHeadband::findDevice(const std::string& name) const {
    for (size_t i = 0; i < devices_.size(); ++i) {
        // The `name` the port passes around is matched against the device address, not the
        // advertised name.
        if (devices_[i].address == name) return i;
    }
    return std::nullopt;
}

bool SimulatedHeadband::isConnectedTo(const std::string& name) const {
    return connection_ && devices_[connection_->device].address == name;
}

bool SimulatedHeadband::isHeadbandConnection(const std::string& name, const std::string& service) const {
    return isConnectedTo(name) && devices_[connection_->device].headband &&
           sameUuid(service, kHeadbandService);
}

void SimulatedHeadband::ConnectToPeripheral(const std::string& name, ConnectCallback connected,
                                            ServiceCallback service, CharacteristicCallback characteristic,
                                            DisconnectCallback disconnected) {
    record("connect " + name);
    const auto index = findDevice(name);
    // An unknown address and a central that is not ready end the same way: no link is made, and
    // the only answer is the disconnected callback at the next poll.
    if (!ready_ || !index) {
        // Nothing answers: the stack gives up and reports the link as gone.
        if (disconnected) later("disconnected " + name, [disconnected, name] { disconnected(name); });
        return;
    }
    if (connection_ && connection_->device != *index) dropConnection();
    // Reconnecting to the same device skips dropConnection(), so the stream is stopped here as
    // well. Either way the caller has to subscribe again, since the new link starts with empty
    // notification callbacks.
    stream_.stop();
    // The link counts as connected from here on, before the connected callback has run. `now_` is
    // the time of the latest poll, and the timed disconnect is measured from it.
    connection_ = Connection{*index, now_, disconnected, nullptr, nullptr};
    const SimulatedDevice& device = devices_[*index];
    const std::string address = device.address;
    if (connected) later("connected " + address, [connected, address] { connected(address); });
    if (service) {
        for (const auto& uuid : device.services()) {
            // The queue keeps its order, so the caller hears connected first, then the services,
            // then the characteristics. The captures are copies because they run after this method
            // has returned.
            later("service " + uuid, [service, address, uuid] { service(address, uuid); });
        }
    }
    if (characteristic) {
        for (const auto& c : device.characteristics) {
            later("characteristic " + c.service + "," + c.characteristic,
                  [characteristic, address, c] { characteristic(address, c.service, c.characteristic); });
        }
    }
}

void SimulatedHeadband::WriteCharacteristic(const std::string& name, const std::string& service,
                                            const std::string& characteristic, std::vector<uint8_t> data,
                                            int length, bool /*withResponse*/, WriteCallback done) {
    record("write " + fullUuid(characteristic) + " " + hexBytes(data, length));
    // The attempt is already in the log, but without a link to this address nothing is stored and
    // `done` is not called.
    if (!isConnectedTo(name)) return;
    if (isHeadbandConnection(name, service) && sameUuid(characteristic, kCommandCharacteristic)) {
        const int n = std::clamp(length, 0, static_cast<int>(data.size()));
        // Only the command characteristic of a connected headband collects bytes; a write to
        // another characteristic on the link is still answered through `done`.
        commands_.insert(commands_.end(), data.begin(), data.begin() + n);
    }
    if (done) {
        const std::string uuid = fullUuid(characteristic);
        later("write done " + uuid, [done, uuid] { done(uuid); });
    }
}

void SimulatedHeadband::RequestMtu(const std::string& name, int mtu, MtuCallback negotiated) {
    record("request mtu " + std::to_string(mtu));
    if (!isConnectedTo(name)) return;
    // A request for 512 is answered with 247, one for 100 with 100 and one for 10 with 23.
    const int agreed = std::clamp(mtu, 23, kMaxMtu);
    if (negotiated)
        later("mtu " + std::to_string(agreed), [negotiated, name, agreed] { negotiated(name, agreed); });
}

void SimulatedHeadband::SubscribeCharacteristicWithDeviceAddress(
    const std::string& name, const std::string& service, const std::string& characteristic,
    NotificationCallback plain, NotificationWithAddressCallback withAddress) {
    record("subscribe " + fullUuid(characteristic));
    // Subscribing to anything but the headband's packet characteristic is logged and otherwise
    // ignored, with no answer to the caller.
    if (!isHeadbandConnection(name, service) || !sameUuid(characteristic, kPacketCharacteristic)) return;
    connection_->plain = std::move(plain);
    connection_->withAddress = std::move(withAddress);
    // A second subscription swaps the callbacks but leaves a running stream alone, so its packet
    // ids go on without a restart.
    if (!stream_.running()) stream_.start(now_);
}

void SimulatedHeadband::Log(const std::string& line) {
    record("log " + line);
    kzc::Debug::log(line);
}

void SimulatedHeadband::hearCue(std::string_view clipName) {
    // Clip names other than these two leave the eyes as they are.
    if (clipName == "KZC2") {
        stream_.eeg().setEyesClosed(true);
    } else if (clipName == "KZC3") {
        stream_.eeg().setEyesClosed(false);
    }
}

void SimulatedHeadband::poll(double nowSeconds) {
    if (polling_) return;  // a callback polling again must not deliver inside a delivery
    polling_ = true;
    if (!timeKnown_) {
        // Calls made before the first poll start their clocks at the first poll's time.
        timeKnown_ = true;
        scanStart_ = nowSeconds;
        if (connection_) connection_->since = nowSeconds;
        if (stream_.running()) stream_.start(nowSeconds);
    }
    // Time never runs backwards: a poll at 9.5 after one at 10.0 counts as 10.0.
    now_ = std::max(now_, nowSeconds);
    // Calls made since the last poll answer now; what those answers cause waits for the next one.
    auto due = std::move(pending_);
    // A moved-from vector has no guaranteed content. Emptying it gives the callbacks below a fresh
    // queue to add to while `due` is being walked.
    pending_.clear();
    for (auto& deliver : due) deliver();
    // This comes after the answers, so a ready delivered in this poll lets devices advertise in
    // the same poll.
    advertise(now_);
    stream(now_);
    polling_ = false;
}

void SimulatedHeadband::advertise(double now) {
    if (!scanning_ || !ready_) return;
    struct Due {
        double at;
        size_t device;
    };
    std::vector<Due> due;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const double at = scanStart_ + nextAdvert_[i];
        if (at > now) continue;
        due.push_back({at, i});
        // Missed intervals after a long frame are not made up: one advertisement, then ~1 s on.
        nextAdvert_[i] = (now - scanStart_) + radio_.uniform(0.9, 1.1);
    }
    // Devices are heard in the order of their due times, not of the list; equal times keep the
    // list order.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
    for (const Due& d : due) {
        const SimulatedDevice& device = devices_[d.device];
        const bool inFilter =
            serviceFilter_.empty() ||
            std::any_of(serviceFilter_.begin(), serviceFilter_.end(), [&](const std::string& s) {
                const auto services = device.services();
                return std::any_of(services.begin(), services.end(),
                                   [&](const std::string& u) { return sameUuid(s, u); });
            });
        // Draws happen whether or not the device passes the filter, so the filter changes no timing.
        const bool nameless = seenInScan_[d.device] && radio_.chance(0.2);
        // The cast cuts toward zero, so a draw of -5.7 lowers the signal strength by 5.
        const int rssi = device.rssi + static_cast<int>(radio_.uniform(-6.0, 6.0));
        // `scanning_` is checked for each device because a callback earlier in this round may have
        // stopped the scan.
        if (!inFilter || !scanning_) continue;
        // The first advertisement reported in a scan carries the device's name; later ones lose it
        // about one time in five.
        const std::string name = nameless ? std::string() : device.name;
        // `discovered_` is called for the first advertisement of a device in a scan,
        // `advertising_` for the later ones too.
        if (!seenInScan_[d.device] && discovered_) {
            record("discovered " + device.address + " " + name);
            discovered_(device.address, name);
        }
        seenInScan_[d.device] = true;
        if (advertising_) {
            record(name.empty() ? "advertising " + device.address
                                : "advertising " + device.address + " " + name);
            const auto bytes = advertisingRecord(device, !nameless);
            const AdvertisingCallback callback = advertising_;  // the callback may stop the scan
            callback(device.address, name, rssi, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
    }
}

void SimulatedHeadband::stream(double now) {
    if (!connection_) return;
    const SimulatedDevice& device = devices_[connection_->device];
    std::optional<double> dropAt;
    if (device.headband && options_.disconnectAfter) dropAt = connection_->since + *options_.disconnectAfter;
    std::vector<std::vector<uint8_t>> packets;
    // Packets stop at the drop time even when the poll comes late. With a link since 10 s, a
    // disconnect after 5 s and a poll at 20 s, packets due up to 15 s are delivered first and the
    // disconnect follows.
    stream_.collectDue(dropAt ? std::min(now, *dropAt) : now, packets);
    const std::string address = device.address;
    const size_t deviceIndex = connection_->device;
    // A callback may end the link or open another one; packets stop with it.
    auto stillThisLink = [&] {
        return connection_ && connection_->device == deviceIndex && stream_.running();
    };
    for (const auto& packet : packets) {
        if (!stillThisLink()) break;
        record("notification");
        // Copied because the callback may drop or replace the connection that holds them while it
        // runs.
        const auto plain = connection_->plain;
        const auto withAddress = connection_->withAddress;
        if (plain) plain(kPacketCharacteristic, packet);
        if (withAddress) withAddress(address, kPacketCharacteristic, packet);
    }
    // Checked again, since a packet callback may already have ended this link or moved to another
    // device.
    if (dropAt && *dropAt <= now && connection_ && connection_->device == deviceIndex) {
        // Copied out before the connection is destroyed. The link is gone by the time the callback
        // runs, so it can connect again straight away.
        const DisconnectCallback disconnected = connection_->disconnected;
        dropConnection();
        record("disconnected " + address);
        if (disconnected) disconnected(address);
    }
}

void SimulatedHeadband::dropConnection() {
    connection_.reset();
    // Subscribing starts the stream only when it is not running, so it must stop with the link for
    // the next subscription to begin at slot 0.
    stream_.stop();
}

}  // namespace kzc::ble
