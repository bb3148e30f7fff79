#include "platform/ble/simulator_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

namespace kzc::ble {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Empty items are kept so that the caller can report them: "a,,b" gives three items, and an empty
// text gives one empty item.
std::vector<std::string_view> splitItems(std::string_view text) {
    std::vector<std::string_view> items;
    size_t start = 0;
    // With `<=`, a text ending in a comma still gets its last, empty item: for "a," the second
    // round starts at 2, the size of the text.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        items.push_back(trim(text.substr(start, end - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

template <class T>
std::optional<T> parseNumber(std::string_view s) {
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must fill the whole text: "12x" stops at the x and is refused, and so is an empty
    // text.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

Error badValue(std::string_view key, std::string_view value, std::string_view expected) {
    return fail("option '" + std::string(key) + "' needs " + std::string(expected) + ", got '" +
                std::string(value) + "'");
}

Status parseRate(std::string_view key, std::string_view value, double& out) {
    const auto rate = parseNumber<double>(value);
    // from_chars also reads "nan", which fails both comparisons; written as a negation, the test
    // refuses it. The plain form `*rate < 0.0 || *rate > 1.0` would let it through.
    if (!rate || !(*rate >= 0.0 && *rate <= 1.0)) return badValue(key, value, "a rate between 0 and 1");
    out = *rate;
    return Ok{};
}

Status parseSeconds(std::string_view key, std::string_view value, std::optional<double>& out) {
    const auto seconds = parseNumber<double>(value);
    // Refuses nan the same way; the upper limit also keeps out "inf".
    if (!seconds || !(*seconds >= 0.0 && *seconds < 1e9)) return badValue(key, value, "seconds (0 or more)");
    out = *seconds;
    return Ok{};
}

// FROM-TO[:CH]: seconds of the stream, TO after FROM; CH 1 or 2 (both when left out).
Status parseFault(std::string_view key, std::string_view value, SignalFault::Kind kind, bool channelAllowed,
                  std::vector<SignalFault>& out) {
    const std::string_view expected =
        channelAllowed ? "FROM-TO seconds with an optional :1 or :2" : "FROM-TO seconds";
    std::string_view range = value;
    int channel = 0;
    // The channel is cut off first: "200-205:1" leaves channel 1 and the range "200-205", which
    // the dash then splits into 200 and 205. Without a colon the channel stays 0, meaning both.
    if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
        if (!channelAllowed) return badValue(key, value, expected);
        const auto ch = parseNumber<int>(value.substr(colon + 1));
        if (!ch || (*ch != 1 && *ch != 2)) return badValue(key, value, expected);
        channel = *ch;
        range = value.substr(0, colon);
    }
    // The first dash is the separator, so a negative start such as "-5-10" leaves an empty FROM
    // and is refused.
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos) return badValue(key, value, expected);
    const auto from = parseNumber<double>(range.substr(0, dash));
    const auto to = parseNumber<double>(range.substr(dash + 1));
    // TO must be strictly greater than FROM, so "5-5" is refused. The negated tests catch nan here
    // too.
    if (!from || !to || !(*from >= 0.0) || !(*to > *from) || !(*to < 1e9))
        return badValue(key, value, expected);
    // Appended and not replaced, so "move=10-12,move=30-35" gives two faults.
    out.push_back({kind, *from, *to, channel});
    return Ok{};
}

Status parseSwitch(std::string_view key, std::string_view value, bool& out) {
    if (value == "on") {
        out = true;
    } else if (value == "off") {
        out = false;
    } else {
        return badValue(key, value, "'on' or 'off'");
    }
    return Ok{};
}

Status applyItem(SimulatorOptions& o, std::string_view key, std::optional<std::string_view> value) {
    if (key == "none") {
        if (value) return fail("option 'none' takes no value");
        o.noHeadband = true;
        return Ok{};
    }
    if (!value) {
        static constexpr std::string_view kKeys[] = {
            "name",       "address", "seed",    "loss",  "repeat", "short", "gap",    "gaplen",
            "disconnect", "decoys",  "adapter", "radio", "off",    "move",  "muscle", "blinks"};
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            return fail("unknown option '" + std::string(key) + "'");
        }
        return fail("option '" + std::string(key) + "' needs a value (" + std::string(key) + "=...)");
    }
    const std::string_view v = *value;
    if (key == "name") {
        if (v.empty()) return badValue(key, v, "a device name");
        o.name = std::string(v);
    } else if (key == "address") {
        if (v.empty()) return badValue(key, v, "a device address");
        o.address = std::string(v);
    } else if (key == "seed") {
        const auto seed = parseNumber<uint64_t>(v);
        if (!seed) return badValue(key, v, "a whole number");
        o.seed = *seed;
    } else if (key == "loss") {
        return parseRate(key, v, o.lossRate);
    } else if (key == "repeat") {
        return parseRate(key, v, o.repeatRate);
    } else if (key == "short") {
        return parseRate(key, v, o.shortRate);
    } else if (key == "gap") {
        return parseSeconds(key, v, o.gapAt);
    } else if (key == "gaplen") {
        const auto packets = parseNumber<int>(v);
        // Shorter than 26 would fit inside one wrap of the id and not be a gap longer than a second.
        if (!packets || *packets < 26 || *packets > 25 * 3600) return badValue(key, v, "26 packets or more");
        o.gapPackets = *packets;
    } else if (key == "disconnect") {
        return parseSeconds(key, v, o.disconnectAfter);
    } else if (key == "decoys") {
        const auto decoys = parseNumber<int>(v);
        if (!decoys || *decoys < 0 || *decoys > 64) return badValue(key, v, "a count from 0 to 64");
        o.decoys = *decoys;
    } else if (key == "off") {
        return parseFault(key, v, SignalFault::Kind::ElectrodeOff, true, o.faults);
    } else if (key == "move") {
        return parseFault(key, v, SignalFault::Kind::Movement, false, o.faults);
    } else if (key == "muscle") {
        return parseFault(key, v, SignalFault::Kind::Muscle, true, o.faults);
    } else if (key == "blinks") {
        // A few a second at most: more would leave no second without one.
        const auto rate = parseNumber<double>(v);
        if (!rate || !(*rate >= 0.0 && *rate <= 3.0)) return badValue(key, v, "blinks a second from 0 to 3");
        o.blinksPerSecond = *rate;
    } else if (key == "adapter") {
        return parseSwitch(key, v, o.adapterPresent);
    } else if (key == "radio") {
        return parseSwitch(key, v, o.radioOn);
    } else {
        return fail("unknown option '" + std::string(key) + "'");
    }
    return Ok{};
}

}  // namespace

const char* faultName(SignalFault::Kind kind) {
    switch (kind) {
        case SignalFault::Kind::ElectrodeOff:
            return "electrode off";
        case SignalFault::Kind::Movement:
            return "movement";
        case SignalFault::Kind::Muscle:
            return "muscle";
    }
    // Reached only by a value outside the enum; without it the function could end without
    // returning anything.
    return "electrode off";
}

Result<SimulatorOptions> parseOptions(std::string_view text) {
    SimulatorOptions options;
    // The items are views into `text`, which must stay alive during the parse; the name and
    // address are copied into the options.
    const auto items = splitItems(trim(text));
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view item = items[i];
        if (item.empty()) {
            if (items.size() == 1) break;  // an empty text means the defaults
            return fail("empty option in '" + std::string(text) + "'");
        }
        // The leading "sim" is optional. Anywhere but first it goes to applyItem() and is refused
        // as an unknown option.
        if (i == 0 && item == "sim") continue;
        const size_t equals = item.find('=');
        // Without an equals sign, `equals` is npos and substr takes the whole item as the key.
        const std::string_view key = trim(item.substr(0, equals));
        std::optional<std::string_view> value;
        // Only the first equals sign splits, so "name=a=b" gives the name "a=b". "name=" gives an
        // empty value, which is not the same as no value and gets a different message.
        if (equals != std::string_view::npos) value = trim(item.substr(equals + 1));
        if (auto status = applyItem(options, key, value); !status.ok()) return fail(status.error());
    }
    return options;
}

}  // namespace kzc::ble
