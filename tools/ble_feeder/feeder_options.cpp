/*
 * Reads the feeder's arguments strictly as name and value pairs and stops at the first error.
 * Options not given keep the defaults of FeederOptions, and a repeated option keeps its last
 * value.
 */
#include "feeder_options.h"

#include <charconv>

namespace kzc::ble_feeder {

Result<FeederOptions> parseFeederOptions(const std::vector<std::string>& args) {
    FeederOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name != "--path" && name != "--bus-name" && name != "--headband" && name != "--seconds")
            return fail("unknown option " + name);
        if (i + 1 >= args.size()) return fail(name + " needs a value");
        // Taken as it stands, even when it looks like an option: "--path --seconds" sets the path
        // to "--seconds".
        const std::string& value = args[++i];
        if (name == "--path") {
            o.objectPath = value;
        } else if (name == "--bus-name") {
            o.busName = value;
        } else if (name == "--headband") {
            o.headband = value;
        } else if (name == "--seconds") {
            double s = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
            // from_chars stops at the first character it cannot use, so the end check is what
            // refuses "5s".
            if (ec != std::errc() || end != value.data() + value.size() || s <= 0)
                return fail("--seconds: \"" + value + "\" is not a positive number");
            o.seconds = s;
        }
    }
    if (o.objectPath.empty()) return fail("--path is required");
    return o;
}

}  // namespace kzc::ble_feeder
