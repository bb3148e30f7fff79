/*
 * Checks which typed characters survive an input field's content rules, at two levels. A table
 * first feeds strings straight to InputContent::admitted() and compares what comes back, with no
 * engine involved. The second test writes scene JSON into a fresh folder, loads it through an
 * Engine and types into the resulting InputFields, so the way from JSON keys to working rules is
 * covered too. The JSON must be on disk before the scene is loaded.
 */
#include "platform/engine/input_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

using namespace kzc::engine;

namespace {

// One row: `typed` goes through `content` in a single call and `kept` is the exact text that must
// come back.
struct Case {
    const char* what;
    InputContent content;
    const char* typed;
    const char* kept;
};

InputContent custom(CharacterValidation v, const char* allowed, int limit) {
    InputContent c;
    c.type = ContentType::Custom;
    c.customValidation = v;
    c.allowedCharacters = allowed;
    c.characterLimit = limit;
    return c;
}

InputContent of(ContentType t) {
    InputContent c;
    c.type = t;
    return c;
}

}  // namespace

TEST(InputContentTest, EachTypeKeepsOnlyWhatFitsWhereItIsTyped) {
    const InputContent birthday = custom(CharacterValidation::Allowed, "0123456789-", 10);
    // Refused characters are dropped one by one and the rest goes on: in "1.2.5" only the second
    // point is lost, which gives "1.25", and "-4-5" loses its inner minus to give "-45".
    const Case cases[] = {
        {"standard keeps everything", of(ContentType::Standard), "王小明 abc-1.5", "王小明 abc-1.5"},
        {"decimal refuses letters", of(ContentType::DecimalNumber), "abc", ""},
        {"decimal keeps digits around letters", of(ContentType::DecimalNumber), "1a7b2", "172"},
        {"decimal takes one point", of(ContentType::DecimalNumber), "1.2.5", "1.25"},
        {"decimal takes a minus only first", of(ContentType::DecimalNumber), "-4-5", "-45"},
        {"decimal refuses a comma and wide digits", of(ContentType::DecimalNumber), "1,5１", "15"},
        {"integer refuses a point", of(ContentType::IntegerNumber), "12.5", "125"},
        {"pin is an integer", of(ContentType::Pin), "12a3", "123"},
        {"alphanumeric refuses signs and Chinese", of(ContentType::Alphanumeric), "ab-1王", "ab1"},
        {"e-mail takes one @", of(ContentType::EmailAddress), "a@b@c.cn", "a@bc.cn"},
        {"birthday with dashes", birthday, "2010-01-15", "2010-01-15"},
        {"birthday digits only", birthday, "20100115", "20100115"},
        {"birthday refuses slashes and letters", birthday, "2010/01/15x", "20100115"},
        {"birthday stops at ten characters", birthday, "2010-01-15-3", "2010-01-15"},
        {"a limit counts characters, not bytes", custom(CharacterValidation::None, "", 2), "王小明", "王小"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.content.admitted(c.typed), c.kept) << c.what;
}

TEST(InputContentTest, SceneDataGivesTheFieldItsContentAndTypingOutsideItIsRefused) {
    const std::string assets = kzc::testing::freshFolder("input-content-assets");
    // An ofstream does not create missing folders, so "scenes" has to exist first. Each temporary
    // stream below closes at the end of its statement, which flushes the file before the engine
    // reads it.
    std::filesystem::create_directories(assets + "/scenes");
    std::ofstream(assets + "/scenes/scenes.json") << R"({"scenes": ["Form"]})";
    std::ofstream(assets + "/scenes/Form.json") << R"({"objects": [
        {"name": "HeightInputfield", "components": [{"type": "InputField", "contentType": "decimalNumber"}]},
        {"name": "BirthdayInputField", "components": [{"type": "InputField", "contentType": "custom",
            "characterValidation": "allowed", "allowedCharacters": "0123456789-", "characterLimit": 10}]},
        {"name": "PinField", "components": [{"type": "InputField", "contentType": "pin"}]},
        {"name": "OddField", "components": [{"type": "InputField", "contentType": "roman"}]}]})";
    EngineOptions o;
    o.dataFolder = kzc::testing::freshFolder("input-content-data");
    o.assetsFolder = assets;
    Engine engine(std::move(o));
    // Capturing starts before the load, so a message logged while the scene is read is caught for
    // the last check.
    kzc::CaptureLog log;
    ASSERT_TRUE(engine.loadSceneNow("Form"));
    auto field = [&](const char* name) { return engine.find(name)->getComponent<InputField>(); };

    InputField& height = *field("HeightInputfield");
    // type() returns true even when every character is refused, so only `text` tells what was let
    // in.
    EXPECT_TRUE(height.type("abc"));
    EXPECT_EQ(height.text, "") << "letters never reach a number field";
    EXPECT_TRUE(height.type("172.5"));
    EXPECT_EQ(height.text, "172.5");

    InputField& birthday = *field("BirthdayInputField");
    birthday.type("2010-01-15 ");
    EXPECT_EQ(birthday.text, "2010-01-15");
    // Typing replaces the earlier date instead of adding to it. Of these eleven digits the limit
    // of ten drops the final 3.
    birthday.type("20300101123");
    EXPECT_EQ(birthday.text, "2030010112");

    EXPECT_TRUE(field("PinField")->password) << "a pin hides what is typed";
    EXPECT_TRUE(field("OddField")->type("abc")) << "an unknown content type leaves the field standard";
    EXPECT_TRUE(log.contains("OddField names an unknown content type \"roman\""));
}
