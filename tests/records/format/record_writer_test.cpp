/*
 * Checks how a measurement becomes record text, from single numbers through protocol blocks and
 * header lines to the complete record. The small formatters are compared with literal text, and
 * the complete record is then checked at chosen line numbers. These numbers follow from the
 * layout: 38 lines before the first row, four lines per second, and three lines for each protocol
 * block placed before seconds 140, 200 and 260.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "record_fixture.h"
#include "records/record_format.h"

namespace kzc::records {
namespace {
using testing::SampleMeasurement;

std::string sample(double v) {
    std::string out;
    formatSample(v, out);
    return out;
}

std::string scoreSum(double v) {
    std::string out;
    formatScoreSum(v, out);
    return out;
}

TEST(RecordWriter, SampleFormatting) {
    // The digits are those of the stored double, which is why 1e6 + 0.1 does not end in zeros.
    // 1/16384 is exactly 0.00006103515625, so its 14th decimal is a lone 5; rounding half to even
    // would end in 562 and not in 563.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0000000000000"},
        {1e-14, "0.0000000000000"},
        {123.456, "123.4560000000000"},
        {-12.5, "-12.5000000000000"},
        {1e6 + 0.1, "1000000.0999999999767"},
        {0.00000000000006, "0.0000000000001"},
        {1.0 / 16384, "0.0000610351563"},  // an exact half rounds away from zero
        {-1.0 / 16384, "-0.0000610351563"},
        {5.0 / 16384, "0.0003051757813"},
        {-0.0, "-0.0000000000000"},  // the sign is kept as to_chars prints it
        {-1e-14, "-0.0000000000000"},
        {4.9e-324, "0.0000000000000"},                     // the smallest subnormal
        {1e15 + 0.125, "1000000000000000.1250000000000"},  // past 64-bit units: the general path
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(sample(value), text) << value;
}

TEST(RecordWriter, ScoreSumFormatting) {
    // 12.25 and -0.25 are exact halves in binary and round away from zero, to 12.3 and -0.3.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0"},    {37.5, "37.5"}, {12.25, "12.3"},     {12.75, "12.8"},
        {-0.25, "-0.3"}, {0.04, "0.0"},  {1234.56, "1234.6"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(scoreSum(value), text) << value;
}

TEST(RecordWriter, ProtocolBlockLines) {
    bool verdicts[kStepsPerPhase] = {};
    double scores[kStepsPerPhase] = {};
    for (int j = 0; j < kStepsPerPhase; ++j) scores[j] = 100 + j;  // scores of false verdicts must not count
    std::string out;
    appendProtocolBlock("Alpha", verdicts, scores, out);
    // Without a successful step the block still has three lines, the last one empty, so the rows
    // after it keep their line numbers.
    EXPECT_EQ(out, "Alpha\n0.0 0\n\n");

    for (int j : {0, 1, 4, 8}) verdicts[j] = true;
    // Only these four scores count: 10 + 12.5 + 7.5 + 7.5 = 37.5. Indexes start at 0 but written
    // steps at 1, so index 8 becomes step 9.
    scores[0] = 10.0, scores[1] = 12.5, scores[4] = 7.5, scores[8] = 7.5;
    // The function appends, so the previous block has to be cleared first.
    out.clear();
    appendProtocolBlock("SMR", verdicts, scores, out);
    EXPECT_EQ(out, "SMR\n37.5 4\n1,2,5,9\n");

    for (bool& v : verdicts) v = true;
    out.clear();
    appendProtocolBlock("BetaLow", verdicts, scores, out);
    // The last step is followed directly by the line end, with no comma.
    EXPECT_TRUE(out.ends_with(",58,59,60\n")) << out;
    EXPECT_NE(out.find(" 60\n1,2,3,"), std::string::npos);
}

TEST(RecordWriter, WholeRecordLayout) {
    SampleMeasurement m;
    const std::string text = m.text();
    ASSERT_FALSE(text.empty());
    // A final line end would split into an extra empty line and break the count below.
    EXPECT_NE(text.back(), '\n');
    const auto lines = splitLines(text);
    // 38 + 320 * 4 + 3 * 3 = 1327.
    ASSERT_EQ(lines.size(), 1327u);

    // Offsets count samples from the start of a stretch, not of the record. They reach 9750 in
    // stretches of 40 seconds and 14750 in those of 60, then start again at 0.
    const std::pair<int, std::string_view> expected[] = {
        {0, "KZ2 Version 1.0.3"},
        {1, "Date:"},
        {2, "202501010905"},
        {9, "Subject:"},
        {10, "北京一中|3|2|7|张伟"},
        {12, "20100115"},
        {21, "Handedness:"},
        {24, "1.0, 0.8"},
        {29, "Symptoms:"},
        {30, "14,3,17"},
        {31, "N/A"},
        {33, "0,99"},
        {34, "维生素"},
        {35, "Note:"},
        {36, "N/A"},
        {37, ""},
        {38, "A,0"},
        {40, "B,0"},
        {42, "A,250"},
        {194, "A,9750"},   // second 39
        {198, "A,0"},      // second 40 starts the eyes-closed stretch
        {434, "A,14750"},  // second 99
        {438, "A,0"},
        {594, "A,9750"},
        {596, "B,9750"},
        {598, "Alpha"},
        {599, "0.0 0"},
        {600, ""},
        {601, "A,0"},
        {603, "B,0"},
        {841, "SMR"},
        {844, "A,0"},
        {1084, "BetaLow"},
        {1087, "A,0"},
        {1323, "A,14750"},
        {1325, "B,14750"},  // second 319
    };
    for (const auto& [line, content] : expected)
        EXPECT_EQ(lines[static_cast<std::size_t>(line)], content) << line;

    // Samples lines hold seconds in order: the last line is channel 2 of second 319.
    std::string last;
    // Second 319 covers the samples 79750 to 79999.
    appendSamplesLine(std::span<const double>(m.ch2).subspan(319 * 250, 250), last);
    EXPECT_EQ(lines[1326], last);
    std::string firstAfterAlpha;
    appendSamplesLine(std::span<const double>(m.ch1).subspan(140 * 250, 250), firstAfterAlpha);
    EXPECT_EQ(lines[602], firstAfterAlpha);
    EXPECT_TRUE(verifyRecordLayout(text).empty());
}

TEST(RecordWriter, ProtocolBlocksTakeTheirPhasesScores) {
    SampleMeasurement m;
    // The three phases share one score array, 60 entries each: Alpha from 0, SMR from 60, BetaLow
    // from 120. A wrong start would show in the sum.
    m.alpha[0] = true;     // score 0   -> 0.5
    m.smr[0] = true;       // score 60  -> 15.5
    m.betalow[59] = true;  // score 179 -> 45.25
    const auto text = m.text();
    // The lines are views into the text, so the text has to stay alive in a variable.
    const auto lines = splitLines(text);
    EXPECT_EQ(lines[599], "0.5 1");
    EXPECT_EQ(lines[600], "1");
    EXPECT_EQ(lines[842], "15.5 1");
    EXPECT_EQ(lines[1085], "45.3 1");
    EXPECT_EQ(lines[1086], "60");
}

TEST(RecordWriter, HeaderLinesStepByStepMatchTheWholeHeader) {
    SampleMeasurement m;
    m.fields.note = "N/A typed";
    const auto header = headerLines("2.1.0", m.fields);
    std::string joined;
    for (const auto& line : header) joined += line + "\n";
    std::string appended;
    appendHeader("2.1.0", m.fields, appended);
    // The extra line end is the empty line that separates the header from the first row.
    EXPECT_EQ(appended, joined + "\n");
    // A note that merely begins with "N/A" must be kept in full.
    EXPECT_EQ(header[36], "N/A typed");
    EXPECT_EQ(header[kExamineeLine], m.fields.examinee);
    EXPECT_EQ(header[kBirthdayLine], m.fields.birthday);
    EXPECT_EQ(header[kSymptomsLine], m.fields.symptomsLine);
    EXPECT_EQ(header[kSymptom2Line], m.fields.Symptom2);
}

TEST(RecordWriter, ShortBuffersAreRefused) {
    SampleMeasurement m;
    MeasurementData d = m.data();
    // Each case shortens one buffer by a single entry and starts again from complete data, so that
    // only this buffer can be the reason for the refusal.
    d.ch2 = d.ch2.first(79999);
    EXPECT_FALSE(buildRecordText("1.0.3", m.fields, d).ok());
    d = m.data();
    d.score = d.score.first(179);
    EXPECT_FALSE(buildRecordText("1.0.3", m.fields, d).ok());
    d = m.data();
    d.smr = d.smr.first(59);
    EXPECT_FALSE(buildRecordText("1.0.3", m.fields, d).ok());
}

TEST(RecordWriter, RowPositions) {
    // The head line is 38 + 4 * second, plus 3 for each block already passed: second 200 gives 38
    // + 800 + 6 = 844. The offset of second 99 is (99 - 40) * 250 = 14750.
    const std::pair<int, std::pair<int, int>> cases[] = {
        {0, {38, 0}},    {39, {194, 9750}},  {40, {198, 0}},       {99, {434, 14750}},
        {100, {438, 0}}, {139, {594, 9750}}, {140, {601, 0}},      {199, {837, 14750}},
        {200, {844, 0}}, {260, {1087, 0}},   {319, {1323, 14750}},
    };
    for (const auto& [second, where] : cases) {
        EXPECT_EQ(rowHeadLine(second), where.first) << second;
        EXPECT_EQ(rowOffset(second), where.second) << second;
    }
    EXPECT_EQ(rowHeadLine(0, kOldLayoutFirstRowLine), 34);
    EXPECT_EQ(firstRowLineFor("KZ Test 2.0"), 34);
    // One trailing space is enough to make this a current layout: the older one is recognised by
    // its exact first line.
    EXPECT_EQ(firstRowLineFor("KZ Test 2.0 "), 38);
    EXPECT_EQ(firstRowLineFor("KZ2 Version 1.0.3"), 38);
}

}  // namespace
}  // namespace kzc::records
