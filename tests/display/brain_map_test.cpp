/*
 * Checks how measured values become table rows, colours and texts, and how the brain map spreads
 * sixteen data entries over its head pairs. The scale functions are tested alone first, and the
 * panel tests then use them to compute what each head should show. UpdateBrainMap reads brainData
 * and writes through the brainHead pointers, so the fixture binds every pair before a test fills
 * the data and calls it. Pairs 0 to 7 show absolute values and pairs 8 to 14 relative ones.
 */
#include "display/brain_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../engine/engine_fixture.h"
#include "display/brain_map_scale.h"
#include "platform/base/debug_log.h"

namespace kzc::display {
namespace {

// NaN compares false with everything, so it has to be given an explicit row and text instead of
// falling out of a range check.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BrainMapScale, RowsOfAbsoluteAndRelativeValues) {
    struct Case {
        float value;
        int absolute, relative;
    };
    // Absolute rows are 0.5 wide and relative rows 2.5 wide, with the upper bound belonging to the
    // row. So 2.5 is absolute row 5 and relative row 1, while 2.51 moves to 6 and 2. Results stay
    // within 1 to 20, and NaN lands in row 20.
    const Case cases[] = {
        {-1, 1, 1},      {0, 1, 1},      {0.5f, 1, 1},   {0.51f, 2, 1},  {1.0f, 2, 1},
        {2.5f, 5, 1},    {2.51f, 6, 2},  {9.5f, 19, 4},  {9.51f, 20, 4}, {47.5f, 20, 19},
        {47.6f, 20, 20}, {1000, 20, 20}, {kNaN, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(absoluteRow(c.value), c.absolute);
        EXPECT_EQ(relativeRow(c.value), c.relative);
    }
    EXPECT_EQ(rowColor(1), engine::Color::rgb255(28, 23, 95));
    EXPECT_EQ(rowColor(10), engine::Color::rgb255(141, 238, 141));
    EXPECT_EQ(rowColor(20), engine::Color::rgb255(252, 59, 43));
}

TEST(BrainMapScale, FixedPointTexts) {
    struct Case {
        float value;
        int decimals;
        const char* text;
    };
    // Halves round away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13, where rounding
    // halves to even would give 0.12. The value 0.125 is exact in binary, so it is a true tie.
    const Case cases[] = {
        {2.5f, 1, "2.5"},  {2.5f, 2, "2.50"},          {0.125f, 2, "0.13"}, {-0.125f, 2, "-0.13"},
        {0.05f, 1, "0.1"}, {1234.5678f, 2, "1234.57"}, {0, 2, "0.00"},      {kNaN, 2, "NaN"},
        {0.25f, 1, "0.3"}, {9.994f, 2, "9.99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text);
    }
}

// Builds a panel by hand with each head pair bound to its own images and texts. The raw pointers
// refer to objects created through the engine, so they must not be used after it is gone.
class BrainMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = engine->createObject("BrainMapPanel");
        map = &world->addComponent<BrainMap>();
        for (int k = 0; k < BrainMap::kPairs; ++k) {
            engine::Object* pair = engine->createObject("Pair" + std::to_string(k), world);
            auto& head = pair->addComponent<BrainHead>();
            head.leftHead = &engine->createObject("LeftHead", pair)->addComponent<engine::Image>();
            head.rightHead = &engine->createObject("RightHead", pair)->addComponent<engine::Image>();
            head.leftValueText = &engine->createObject("LeftValue", pair)->addComponent<engine::Text>();
            head.rightValueText = &engine->createObject("RightValue", pair)->addComponent<engine::Text>();
            // Painting the heads in a marker colour first lets a test prove that a head was left
            // alone, not merely given a default colour.
            head.leftHead->color = head.rightHead->color = kUntouched;
            map->brainHead[static_cast<std::size_t>(k)] = &head;
        }
    }
    BrainHead& head(int k) { return *map->brainHead[static_cast<std::size_t>(k)]; }

    static constexpr engine::Color kUntouched{1, 0, 1, 1};
    // The member shares its name with the namespace. This works because a name before :: is looked
    // up only among namespaces and types.
    std::unique_ptr<engine::Engine> engine = testing::makeEngine(testing::freshFolder("brainmap"));
    engine::Object* world = nullptr;
    BrainMap* map = nullptr;
};

TEST_F(BrainMapTest, EntriesReadAsAbsoluteAndRelativeValues) {
    // Entry e: absolute 0.6 e + 0.1, relative 3 e + 1, so every reading names its entry.
    for (int e = 0; e < 16; ++e) {
        map->brainData.data.push_back(
            {0.6f * static_cast<float>(e) + 0.1f, 3.f * static_cast<float>(e) + 1.f});
    }
    map->UpdateBrainMap();
    const auto& d = map->brainData.data;
    auto absColor = [&](int e) {
        return rowColor(absoluteRow(d[static_cast<std::size_t>(e)].absoluteValue));
    };
    auto relColor = [&](int e) {
        return rowColor(relativeRow(d[static_cast<std::size_t>(e)].relativeValue));
    };

    // The first pair: one decimal and no colour.
    EXPECT_EQ(head(0).leftValueText->text, "0.1");
    // The right head of pair k shows entry k + 8, so pair 0 joins entries 0 and 8.
    EXPECT_EQ(head(0).rightValueText->text, formatFixed(d[8].absoluteValue, 1));
    EXPECT_EQ(head(0).leftHead->color, kUntouched);
    EXPECT_EQ(head(0).rightHead->color, kUntouched);
    // Pairs 1 to 7 follow the same entry rule as pair 0, but with two decimals and a colour taken
    // from the absolute row.
    for (int k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(head(k).leftValueText->text, formatFixed(d[static_cast<std::size_t>(k)].absoluteValue, 2));
        EXPECT_EQ(head(k).leftHead->color, absColor(k));
        EXPECT_EQ(head(k).rightValueText->text,
                  formatFixed(d[static_cast<std::size_t>(k + 8)].absoluteValue, 2));
        EXPECT_EQ(head(k).rightHead->color, absColor(k + 8));
    }
    // Relative pairs use a different spacing: the left head shows entry k - 8 and the right one k
    // - 1. Pair 8 therefore shows entries 0 and 7, and pair 14 entries 6 and 13.
    for (int k = 8; k < 15; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(head(k).leftValueText->text,
                  formatFixed(d[static_cast<std::size_t>(k - 8)].relativeValue, 2));
        EXPECT_EQ(head(k).leftHead->color, relColor(k - 8));
        EXPECT_EQ(head(k).rightValueText->text,
                  formatFixed(d[static_cast<std::size_t>(k - 1)].relativeValue, 2));
        EXPECT_EQ(head(k).rightHead->color, relColor(k - 1));
    }
    // Spot checks against the table: entry 15 absolute 9.1 -> row 19, entry 13 relative 40 -> row 16.
    EXPECT_EQ(head(7).rightHead->color, engine::Color::rgb255(249, 75, 50));
    EXPECT_EQ(head(14).rightHead->color, engine::Color::rgb255(254, 140, 78));
    EXPECT_EQ(head(14).rightValueText->text, "40.00");
}

TEST_F(BrainMapTest, RelativeValuesOfEntriesFourteenAndFifteenAreNeverRead) {
    map->brainData.data.assign(16, BData{1, 1});
    // The highest relative entry used is 13, on the right of pair 14. If 14 or 15 were read, its
    // NaN would show up as the text "NaN" and the colour of row 20.
    map->brainData.data[14].relativeValue = kNaN;
    map->brainData.data[15].relativeValue = kNaN;
    map->UpdateBrainMap();
    for (int k = 8; k < 15; ++k) {
        EXPECT_EQ(head(k).leftValueText->text, "1.00");
        EXPECT_EQ(head(k).rightValueText->text, "1.00");
        EXPECT_EQ(head(k).rightHead->color, rowColor(1));
    }
}

TEST_F(BrainMapTest, FewerThanSixteenEntriesChangeNothingAndLogOneLine) {
    // Fifteen is one short of the needed sixteen. The update must stop before its first write,
    // since a partial one would mix new and old readings.
    map->brainData.data.assign(15, BData{5, 5});
    kzc::CaptureLog log;
    map->UpdateBrainMap();
    EXPECT_EQ(log.texts().size(), 1u);
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(head(k).leftValueText->text, "");
        EXPECT_EQ(head(k).leftHead->color, kUntouched);
        EXPECT_EQ(head(k).rightHead->color, kUntouched);
    }
}

}  // namespace
}  // namespace kzc::display
