/*
 * Checks the reading side of the record text format: splitting into lines, parsing into values,
 * and a layout check that lists faults by line. One sample measurement is rendered to text once,
 * and most tests either read that text back and compare it with the measurement or damage chosen
 * lines through replaceLine and look at what is reported. parseRecord yields a record or one
 * error, while verifyRecordLayout yields a list of faults and can fill a ParsedRecord in the same
 * call. Line numbers count from zero throughout, in the edits as in the reports.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "record_fixture.h"
#include "records/record_format.h"

namespace kzc::records {
namespace {
using testing::SampleMeasurement;

// Splits and joins again with the same separator, so apart from the replaced line the text comes
// back byte for byte, a final newline included, since that splits into a last empty line. A line
// number outside the text changes nothing.
std::string replaceLine(std::string_view text, int line, std::string_view content) {
    auto lines = splitLines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out.append(static_cast<int>(i) == line ? content : lines[i]);
    }
    return out;
}

// googletest builds a new fixture object for each test, so the measurement and its text are static
// and made once for the suite. Tests must not write to them, because the others start from the
// same text; they damage copies.
class RecordReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        measurement = new SampleMeasurement();
        // The flags are set before text() is called, so that they are part of the written record.
        // Indexes count from zero and the written steps from one: alpha[2] and alpha[7] come back
        // as steps 3 and 8, betalow[0] as step 1.
        measurement->alpha[2] = measurement->alpha[7] = true;
        measurement->betalow[0] = true;
        text = new std::string(measurement->text());
    }
    static void TearDownTestSuite() {
        delete measurement;
        delete text;
    }
    static SampleMeasurement* measurement;
    static std::string* text;
};
SampleMeasurement* RecordReader::measurement = nullptr;
std::string* RecordReader::text = nullptr;

TEST_F(RecordReader, SplitLines) {
    // Empty text is one empty line, not zero lines, so a caller may look at the first line without
    // checking.
    EXPECT_EQ(splitLines(""), std::vector<std::string_view>{""});
    EXPECT_EQ(splitLines("a"), std::vector<std::string_view>{"a"});
    EXPECT_EQ(splitLines("a\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_EQ(splitLines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
    // The carriage return stays in the line, which lets the layout check see and report it.
    EXPECT_EQ(splitLines("a\r\nb"), (std::vector<std::string_view>{"a\r", "b"}));
}

TEST_F(RecordReader, ParseGivesBackWhatWasWritten) {
    auto parsed = parseRecord(*text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_FALSE(parsed->oldLayout);
    EXPECT_EQ(parsed->versionLine, "KZ2 Version 1.0.3");
    const SubjectFields& f = parsed->fields;
    EXPECT_EQ(f.examinee, measurement->fields.examinee);
    EXPECT_EQ(f.eyesight, "1.0, 0.8");
    EXPECT_EQ(f.symptomsLine, "14,3,17");
    EXPECT_EQ(f.medicine2, "维生素");
    EXPECT_EQ(f.note, "N/A");
    // 320 seconds of 250 samples for each channel.
    ASSERT_EQ(parsed->ch1.size(), 80000u);
    ASSERT_EQ(parsed->ch2.size(), 80000u);
    for (std::size_t i = 0; i < 80000; ++i) {
        // Samples are written with 13 decimals, so rounding may move a value by up to 5e-14; the
        // bound leaves a little room for the binary conversion.
        ASSERT_NEAR(parsed->ch1[i], measurement->ch1[i], 6e-14) << i;
        ASSERT_NEAR(parsed->ch2[i], measurement->ch2[i], 6e-14) << i;
    }
    EXPECT_EQ(parsed->blocks[0].name, "Alpha");
    EXPECT_EQ(parsed->blocks[0].count, 2);
    // 3.25 is exact in binary and so a true tie: the expected 3.3 requires rounding up, where the
    // half-to-even rounding usual for printf would give 3.2.
    EXPECT_DOUBLE_EQ(parsed->blocks[0].sum, 3.3);  // 3.25 written with one decimal
    EXPECT_EQ(parsed->blocks[0].steps, (std::vector<int>{3, 8}));
    EXPECT_EQ(parsed->blocks[1].count, 0);
    EXPECT_TRUE(parsed->blocks[1].steps.empty());
    EXPECT_EQ(parsed->blocks[2].steps, std::vector<int>{1});
}

TEST_F(RecordReader, OlderLayoutReadsSamplesFromLine34) {
    // Line 0 "KZ Test 2.0", 33 more header lines, then rows of three seconds.
    std::string old = "KZ Test 2.0\n";
    for (int i = 1; i < 34; ++i) old += "h" + std::to_string(i) + "\n";
    std::vector<double> values(250);
    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < 2; ++c) {
            // Second, channel and position each show in the value, so a misplaced row is noticed:
            // second 2, channel A, position 249 gives 2000 + 0 + 249 = 2249, and second 1, channel
            // B, position 0 gives 1500.
            for (int k = 0; k < 250; ++k) values[static_cast<std::size_t>(k)] = s * 1000 + c * 500 + k;
            old += (c ? "B," : "A,") + std::to_string(s * 250) + "\n";
            appendSamplesLine(values, old);
            old += "\n";
        }
    }
    // Without this the last newline would split into an extra empty line after the rows.
    old.pop_back();
    auto lines = splitLines(old);
    ASSERT_EQ(firstRowLineFor(lines[0]), 34);
    auto parsed = parseRecord(old);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_TRUE(parsed->oldLayout);
    ASSERT_EQ(parsed->ch1.size(), 750u);
    EXPECT_EQ(parsed->ch1[0], 0);
    EXPECT_EQ(parsed->ch2[0], 500);
    EXPECT_EQ(parsed->ch1[749], 2249);
    EXPECT_EQ(parsed->ch2[250], 1500);
    // Read from the current layout's first row line, the three seconds are not there.
    std::vector<double> a, b;
    EXPECT_FALSE(readSampleRows(lines, kFirstRowLine, 3, a, b).ok());
}

TEST_F(RecordReader, SamplesLineParsing) {
    // The size of this array sets how many values a line must supply: two are too few, a fourth is
    // left unread.
    double out[3];
    EXPECT_TRUE(parseSamplesLine("1.5,-2.0000000000000,3", out).ok());
    EXPECT_EQ(out[1], -2.0);
    EXPECT_TRUE(parseSamplesLine("1,2,3,4", out).ok());  // the first three are read
    const std::string_view bad[] = {"1,2",    "1,,3",    "1,2,x", "1, 2,3", "1,2,+3",
                                    "1,2,3e", "1,2,nan", "",      "1;2;3"};
    for (auto line : bad) EXPECT_FALSE(parseSamplesLine(line, out).ok()) << line;
    // The count is the number of commas plus one, except that empty text has no field. A trailing
    // comma therefore opens a third, empty field.
    EXPECT_EQ(countFields(""), 0u);
    EXPECT_EQ(countFields("1"), 1u);
    EXPECT_EQ(countFields("1,2,"), 3u);
}

TEST_F(RecordReader, ParseReportsTheFaultyLine) {
    const std::pair<int, std::string_view> cases[] = {
        {39, "1,2,3"},    // too few values
        {42, "C,250"},    // wrong head
        {599, "zero 0"},  // sum line
        {841, "Beta"},    // block name
    };
    for (const auto& [line, content] : cases) {
        auto parsed = parseRecord(replaceLine(*text, line, content));
        ASSERT_FALSE(parsed.ok()) << line;
        EXPECT_NE(parsed.error().find(std::to_string(line)), std::string::npos) << parsed.error();
    }
    EXPECT_FALSE(parseRecord(text->substr(0, text->size() / 2)).ok());
}

// The line numbers follow from the layout. A second takes four lines, from 38 on, so 140 seconds
// end at 38 + 560 = 598, where Alpha starts. Each block has three lines and 60 more seconds (240
// lines) after it, which puts the next blocks at 841 and 1084 and the end of the text at 1327.
TEST_F(RecordReader, VerifyFindsEveryFaultWithItsLine) {
    EXPECT_TRUE(verifyRecordLayout(*text).empty());
    std::string broken = *text;
    broken = replaceLine(broken, 3, "Inspector");         // label
    broken = replaceLine(broken, 37, "x");                // empty line
    broken = replaceLine(broken, 40, "B,250");            // offset
    broken = replaceLine(broken, 41, "1.0000000000000");  // value count
    broken = replaceLine(broken, 598, "alpha");           // block name
    broken = replaceLine(broken, 842, "1.5 2");           // count without steps
    broken = replaceLine(broken, 1085, "3.0 2");          // steps do not ascend
    broken = replaceLine(broken, 1086, "5,4");
    std::string samples = std::string(splitLines(broken)[1326]);
    // Only the first value is exchanged; the commas stay, so the line still has its 250 values and
    // the decimals are its one fault.
    samples.replace(0, samples.find(','), "1.5");  // not 13 decimals
    broken = replaceLine(broken, 1326, samples);
    broken = replaceLine(broken, 1000, std::string(splitLines(broken)[1000]) + "\r");
    const auto faults = verifyRecordLayout(broken);
    std::vector<int> lines;
    for (const auto& f : faults) lines.push_back(f.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 37, 40, 41, 598, 842, 1000, 1000, 1086, 1326}));
    for (const auto& f : faults) EXPECT_FALSE(f.message.empty());
}

// The first sample of the first samples line written in ways a record never holds it: each is
// refused with the one fault it has, and the neighbouring forms that are right are taken.
TEST_F(RecordReader, VerifyRefusesEverySampleNotWrittenAsTheWriterWritesIt) {
    const std::string line = std::string(splitLines(*text)[39]);
    // Starts with the comma, so any text put before it, even an empty one, is still the first of
    // 250 fields.
    const std::string rest = line.substr(line.find(','));
    const std::string decimals = "value 1 is not written with 13 decimals";
    const std::pair<std::string, std::string> refused[] = {
        {".1234567890123", decimals},
        {"-.1234567890123", decimals},
        {"1.123456789012", decimals},
        {"1.12345678901234", decimals},
        {"12", decimals},
        {"1.1234567890123.5", "value 1 is not a number: \"1.1234567890123.5\""},
        {"+1.1234567890123", "value 1 is not a number: \"+1.1234567890123\""},
        {"1.1234567890123 ", "value 1 is not a number: \"1.1234567890123 \""},
        {"1e5", "value 1 is not a number: \"1e5\""},
        {"nan", "value 1 is not a number: \"nan\""},
        {"inf", "value 1 is not a number: \"inf\""},
        {"", "value 1 is not a number: \"\""},
        {"400000.0000000000000", "value 1 is beyond the converter's range of ±" +
                                     std::to_string(static_cast<int>(kMaxSampleMicrovolts)) + " µV"},
    };
    for (const auto& [field, message] : refused) {
        const auto faults = verifyRecordLayout(replaceLine(*text, 39, field + rest));
        ASSERT_EQ(faults.size(), 1u) << '"' << field << '"';
        EXPECT_EQ(faults[0].line, 39) << field;
        EXPECT_EQ(faults[0].message, message) << field;
    }
    // Another separator between two values: one field fewer.
    std::string semicolon = line;
    // The line is now one field short, and only the count is reported; the merged field gets no
    // fault of its own.
    semicolon[semicolon.find(',')] = ';';
    const auto joined = verifyRecordLayout(replaceLine(*text, 39, semicolon));
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].message, "expected 250 values, found 249");
    // The empty entry stands for cutting off the last value; the other two append a field, and a
    // bare comma counts as one.
    for (const std::string extra : {",", ",1.0000000000000", ""}) {
        const std::string changed = extra.empty() ? line.substr(0, line.rfind(',')) : line + extra;
        const auto faults = verifyRecordLayout(replaceLine(*text, 39, changed));
        ASSERT_EQ(faults.size(), 1u) << extra;
        EXPECT_EQ(faults[0].message,
                  "expected 250 values, found " + std::string(extra.empty() ? "249" : "251"));
    }
    // Shared by the three rounds on purpose: a call that appended to the old samples would leave
    // the first round's value in ch1[0].
    ParsedRecord taken;
    for (const std::string field : {"-0.0000000000000", "123456.1234567890123", "0.5000000000000"}) {
        ASSERT_TRUE(verifyRecordLayout(replaceLine(*text, 39, field + rest), &taken).empty()) << field;
        double want = 0;
        std::from_chars(field.data(), field.data() + field.size(), want);
        EXPECT_EQ(taken.ch1[0], want) << field;
    }
}

TEST_F(RecordReader, VerifyReadsInTheSamePassWhatParseReads) {
    ParsedRecord once;
    ASSERT_TRUE(verifyRecordLayout(*text, &once).empty());
    auto twice = parseRecord(*text);
    ASSERT_TRUE(twice.ok()) << twice.error();
    EXPECT_EQ(once.versionLine, twice->versionLine);
    EXPECT_EQ(once.fields.examinee, twice->fields.examinee);
    EXPECT_EQ(once.fields.date, twice->fields.date);
    EXPECT_EQ(once.fields.note, twice->fields.note);
    // Exact equality is right here, unlike the tolerance against the measurement, since both sides
    // read the same digits.
    EXPECT_EQ(once.ch1, twice->ch1);
    EXPECT_EQ(once.ch2, twice->ch2);
    for (std::size_t p = 0; p < once.blocks.size(); ++p) {
        EXPECT_EQ(once.blocks[p].name, twice->blocks[p].name) << p;
        EXPECT_EQ(once.blocks[p].sum, twice->blocks[p].sum) << p;
        EXPECT_EQ(once.blocks[p].count, twice->blocks[p].count) << p;
        EXPECT_EQ(once.blocks[p].steps, twice->blocks[p].steps) << p;
    }
    // A faulty text still gets its faults, and a short one does not read past its end.
    EXPECT_FALSE(verifyRecordLayout(replaceLine(*text, 41, "x"), &once).empty());
    EXPECT_FALSE(verifyRecordLayout(text->substr(0, text->size() / 3), &once).empty());
    EXPECT_FALSE(verifyRecordLayout("KZ2 Version 1", &once).empty());
}

TEST_F(RecordReader, VerifyReportsLengthAndLineEnd) {
    auto withEnd = verifyRecordLayout(*text + "\n");
    ASSERT_FALSE(withEnd.empty());
    bool sawCount = false, sawEnd = false;
    for (const auto& f : withEnd) {
        sawCount |= f.line == -1;
        sawEnd |= f.line == 1327;
    }
    EXPECT_TRUE(sawCount && sawEnd);
    auto shortText = verifyRecordLayout(text->substr(0, text->find("\nAlpha\n")));
    ASSERT_FALSE(shortText.empty());
    EXPECT_EQ(shortText.front().line, -1);
    EXPECT_FALSE(verifyRecordLayout("").empty());
    EXPECT_FALSE(verifyRecordLayout("KZ Test 2.0").empty());
}

}  // namespace
}  // namespace kzc::records
