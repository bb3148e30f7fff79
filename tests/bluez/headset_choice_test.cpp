// The composition root builds the Qt Bluetooth central for `--headset bluez`.
#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "app/app_config.h"
#include "app/app_host.h"
#include "headset/ble_port.h"
#include "platform/ble/qt/qt_central.h"

namespace kzc::qt_bluetooth {
namespace {

// `headset` empty: no --headset at all.
Result<std::unique_ptr<app::AppHost>> hostWith(const std::string& headset) {
    std::vector<std::string> args = {"--service-url", "http://127.0.0.1:9/", "--data-dir",
                                     kzc::testing::freshFolder("bluez-host")};
    if (!headset.empty()) args.insert(args.end(), {"--headset", headset});
    // The lookup finds nothing for any name, so whatever it could supply on a developer's machine
    // cannot change the choice. The arguments alone decide.
    auto config =
        app::loadAppConfig(args, [](const std::string&) { return std::optional<std::string>(); }, {""});
    // A refused argument comes back as a failed host, so callers need only one check for both
    // kinds of failure.
    if (!config) return Error{config.error()};
    app::HostOptions options;
    options.config = *config;
    return app::AppHost::create(std::move(options));
}

TEST(HeadsetChoice, BluezInstallsTheQtCentralAndSimStaysTheSimulator) {
    {
        // Each host lives in its own block because the central is reached through a global. The
        // host must be gone, and the global empty again, before the next one is built.
        auto host = hostWith("bluez");
        ASSERT_TRUE(host.ok()) << host.error();
        EXPECT_EQ((*host)->simulatedHeadband(), nullptr);
        // The cast gives null for a missing central as well as for one of another type, so this
        // one check rules out both.
        EXPECT_NE(dynamic_cast<QtCentral*>(headset::Ble::central()), nullptr);
    }
    EXPECT_EQ(headset::Ble::central(), nullptr);
    {
        // Unless asked for the simulated one, the app pairs a real headband.
        auto host = hostWith("");
        ASSERT_TRUE(host.ok()) << host.error();
        EXPECT_EQ((*host)->simulatedHeadband(), nullptr);
        EXPECT_NE(dynamic_cast<QtCentral*>(headset::Ble::central()), nullptr);
    }
    {
        auto host = hostWith("sim,decoys=1");
        ASSERT_TRUE(host.ok()) << host.error();
        EXPECT_NE((*host)->simulatedHeadband(), nullptr);
    }
    // An unknown name is an error and does not fall back to the default headband.
    EXPECT_FALSE(hostWith("bluetooth").ok());
}

}  // namespace
}  // namespace kzc::qt_bluetooth
