// The radio checks of the Bluetooth scene's first run, through the desktop stand-in of the
// Android calls, and the settings screens its dialogs open.
#include <gtest/gtest.h>

#include "bluetooth_scene_fixture.h"

namespace kzc::headset::test {
namespace {

constexpr const char* kLocationOn = "위치 서비스가 활성화되어 있습니다.";
constexpr const char* kLocationOff = "위치 서비스가 비활성화되어 있습니다.";
constexpr const char* kBluetoothOn = "블루투스가 활성화되어 있습니다.";
constexpr const char* kBluetoothOff = "블루투스가 비활성화되어 있습니다.";
constexpr const char* kNoAdapter = "블루투스 어댑터를 사용할 수 없습니다.";

// The radio lines of the log, in order, errors marked.
std::vector<std::string> radioLines(const kzc::CaptureLog& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
        for (const char* known : {kLocationOn, kLocationOff, kBluetoothOn, kBluetoothOff, kNoAdapter}) {
            // Only whole lines match, so unrelated log output is skipped, while a changed wording
            // drops out of the result and fails the comparison. Expected error lines are therefore
            // spelled as "error " plus the constant.
            if (l.text == known) out.push_back((l.level == kzc::LogLevel::Error ? "error " : "") + l.text);
        }
    }
    return out;
}

struct RadioCase {
    const char* label;
    bool gps, network;
    bool askingFails;  // the location question throws on the first provider
    bool adapter, bluetooth;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RadioCase& c, std::ostream* os) {
    *os << c.label;
}

class RadioCheck : public ::testing::TestWithParam<RadioCase> {};

// A dialog is expected exactly when the expected log lines hold the matching "off" line, so a case
// states its outcome once. No settings screen may open before a button is clicked.
TEST_P(RadioCheck, ShowsADialogForEachServiceThatIsOff) {
    const RadioCase& c = GetParam();
    BluetoothScene scene(nullptr, "radio");
    // The switches have to be set before load(), because the checks run during it; the log is
    // opened before it for the same reason.
    scene.bridge->gpsEnabled = c.gps;
    scene.bridge->networkEnabled = c.network;
    scene.bridge->adapterPresent = c.adapter;
    scene.bridge->bluetoothEnabled = c.bluetooth;
    std::vector<std::string> asked;
    if (c.askingFails) {
        // A failed answer about GPS counts as location off, even though this query would report
        // the network provider as on: AskingFails has both flags true and still expects
        // kLocationOff.
        scene.bridge->providerQuery = [&](const std::string& provider) -> Result<bool> {
            asked.push_back(provider);
            if (provider == android::GPS_PROVIDER) return fail("SecurityException");
            return true;
        };
    }
    kzc::CaptureLog log;
    scene.load();

    EXPECT_EQ(radioLines(log), c.lines);
    const bool locationOff = std::find(c.lines.begin(), c.lines.end(), kLocationOff) != c.lines.end();
    const bool bluetoothOff = std::find(c.lines.begin(), c.lines.end(), kBluetoothOff) != c.lines.end();
    EXPECT_EQ(scene.shown("LocationSettingDialog"), locationOff);
    EXPECT_EQ(scene.shown("BluetoothSettingDialog"), bluetoothOff);
    EXPECT_TRUE(scene.bridge->openedSettings.empty());
}

// Either provider is enough for location to count as on. NoAdapter expects two Bluetooth lines,
// the error and then the plain "off" line, so its dialog shows as well. The label becomes part of
// the test name, so it has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RadioCheck,
    ::testing::Values(RadioCase{"AllOn", true, true, false, true, true, {kLocationOn, kBluetoothOn}},
                      RadioCase{
                          "NetworkProviderOnly", false, true, false, true, true, {kLocationOn, kBluetoothOn}},
                      RadioCase{"GpsOnly", true, false, false, true, true, {kLocationOn, kBluetoothOn}},
                      // Both off: the location dialog comes first.
                      RadioCase{"BothOff", false, false, false, true, false, {kLocationOff, kBluetoothOff}},
                      RadioCase{"AskingFails", true, true, true, true, true, {kLocationOff, kBluetoothOn}},
                      RadioCase{"NoAdapter",
                                true,
                                true,
                                false,
                                false,
                                false,
                                {kLocationOn, std::string("error ") + kNoAdapter, kBluetoothOff}}),
    [](const ::testing::TestParamInfo<RadioCase>& p) { return std::string(p.param.label); });

TEST(RadioCheckDialogs, ButtonsOpenTheMatchingSettingsScreens) {
    BluetoothScene scene(nullptr, "radio-buttons");
    // Both providers have to be off, since one alone keeps the location dialog away.
    scene.bridge->gpsEnabled = scene.bridge->networkEnabled = false;
    scene.bridge->bluetoothEnabled = false;
    scene.load();
    ASSERT_TRUE(scene.click("LocationSettingButton"));
    ASSERT_TRUE(scene.click("BluetoothSettingButton"));
    EXPECT_EQ(scene.bridge->openedSettings,
              (std::vector<std::string>{android::ACTION_LOCATION_SOURCE_SETTINGS,
                                        android::ACTION_BLUETOOTH_SETTINGS}));
    // Nothing checks again on the way back; the dialog's own button puts it away.
    EXPECT_TRUE(scene.shown("LocationSettingDialog"));
    // The search starts at the location dialog, so the click lands on its own button; the
    // Bluetooth dialog must stay open afterwards.
    engine::Object* later = scene.object("LocationSettingDialog")->findDeep("LaterButton");
    ASSERT_TRUE(later->getComponent<engine::Button>()->click());
    EXPECT_FALSE(scene.shown("LocationSettingDialog"));
    EXPECT_TRUE(scene.shown("BluetoothSettingDialog"));
}

// On the desktop the Bluetooth question goes to the BLE port.
TEST(RadioCheckThroughThePort, TheSimulatedRadioAnswersTheBluetoothQuestion) {
    struct Case {
        const char* label;
        bool adapter, radioOn;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"on", true, true, {kLocationOn, kBluetoothOn}},
        {"off", true, false, {kLocationOn, kBluetoothOff}},
        {"no adapter", false, false, {kLocationOn, std::string("error ") + kNoAdapter, kBluetoothOff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ble::SimulatorOptions options;
        // Here the port decides, not the bridge's flags. The row without an adapter has the radio
        // off too, so it expects both the error and the off line, and the dialog follows !radioOn
        // in all three rows.
        options.adapterPresent = c.adapter;
        options.radioOn = c.radioOn;
        BluetoothScene scene(std::make_shared<ble::SimulatedHeadband>(options), "radio-port");
        kzc::CaptureLog log;
        scene.load();
        EXPECT_EQ(radioLines(log), c.lines);
        EXPECT_EQ(scene.shown("BluetoothSettingDialog"), !c.radioOn);
        // No location flag is set here, so this and the kLocationOn lines rest on the fixture's
        // bridge starting with location on.
        EXPECT_FALSE(scene.shown("LocationSettingDialog"));
    }
}

}  // namespace
}  // namespace kzc::headset::test
