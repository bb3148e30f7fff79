// The coding rules on plain answers: every toggle combination has a defined code.
#include <gtest/gtest.h>

#include <functional>

#include "subject/measure_date.h"
#include "subject/subject_coding.h"

using namespace kzc::subject;

namespace {

// Gives the position in kSymptomNames, which is one less than the symptom's code: Headache is at 0
// and has code 1. An unknown name marks the test as failed but still returns 0, because the fatal
// gtest macros cannot be used in a function that returns a value.
int indexOf(std::string_view name) {
    for (int i = 0; i < kSymptomCount; ++i) {
        if (kSymptomNames[i] == name) return i;
    }
    ADD_FAILURE() << "no symptom " << name;
    return 0;
}

// The answers of a form just reset, with the required answers typed.
FormAnswers resetAnswers() {
    // The baseline passes firstMissingAnswer, so a case needs to state only what it changes.
    // Neither gender is set, and the school fields, eyesight and free texts stay empty, which is
    // why some cases can use it without a change.
    FormAnswers a;
    a.date = "202501010905";
    a.measurer = "M";
    a.name = "N";
    a.birthday = "20100115";
    a.height = "150";
    a.weight = "40";
    a.rightHand = true;
    a.bloodA = true;
    a.smoking[0] = a.drinking[0] = a.medicine[0] = true;
    a.consent = true;
    a.healthy = true;
    return a;
}

// One row of the code table: change edits the baseline, and field picks the coded text to compare.
// Where two coded fields belong together, field joins them with a slash, so "99/N/A" is main
// symptom 99 without a text.
struct CodingCase {
    const char* what;
    std::function<void(FormAnswers&)> change;
    std::function<std::string(const CodedSubject&)> field;
    std::string expected;
};

TEST(SubjectCoding, FieldsFollowTheCodeTable) {
    const std::vector<CodingCase> cases = {
        {"empty school, grade, class, number: four separators", [](FormAnswers&) {},
         [](const CodedSubject& c) { return c.examinee; }, "||||N"},
        {"school data in order",
         [](FormAnswers& a) { a.school = "S", a.grade = "3", a.klass = "2", a.number = "7"; },
         [](const CodedSubject& c) { return c.examinee; }, "S|3|2|7|N"},
        {"healthy wins over headache", [](FormAnswers& a) { a.mainSymptom[indexOf("Headache")] = true; },
         [](const CodedSubject& c) { return c.Symptom; }, "0"},
        {"the first main symptom in order",
         [](FormAnswers& a) {
             // Healthy is on in the baseline and would decide the code before any symptom is
             // looked at.
             a.healthy = false;
             // Both are on, and the order of kSymptomNames decides, not the order of setting:
             // Headache comes first, so the code is 1.
             a.mainSymptom[indexOf("Insomnia")] = a.mainSymptom[indexOf("Headache")] = true;
         },
         [](const CodedSubject& c) { return c.Symptom; }, "1"},
        {"the last symptom has code 56",
         [](FormAnswers& a) { a.healthy = false, a.mainSymptom[indexOf("DiffuseAxonalInjury")] = true; },
         [](const CodedSubject& c) { return c.Symptom; }, "56"},
        {"no main symptom at all", [](FormAnswers& a) { a.healthy = false; },
         [](const CodedSubject& c) { return c.Symptom + "/" + c.Symptom2; }, "/N/A"},
        {"other without text", [](FormAnswers& a) { a.healthy = false, a.otherMainSymptom = true; },
         [](const CodedSubject& c) { return c.Symptom + "/" + c.Symptom2; }, "99/N/A"},
        {"other with text",
         [](FormAnswers& a) { a.healthy = false, a.otherMainSymptom = true, a.otherSymptom = "偏头痛"; },
         [](const CodedSubject& c) { return c.Symptom + "/" + c.Symptom2; }, "99/偏头痛"},
        {"other text ignored while other is off", [](FormAnswers& a) { a.otherSymptom = "typed"; },
         [](const CodedSubject& c) { return c.Symptom2; }, "N/A"},
        {"accessory symptoms ascending",
         [](FormAnswers& a) { a.accessorySymptom[55] = a.accessorySymptom[1] = true; },
         [](const CodedSubject& c) { return c.accesorySymptoms; }, "2,56"},
        {"no accessory symptom", [](FormAnswers&) {},
         [](const CodedSubject& c) { return c.accesorySymptoms; }, ""},
        {"medicine none and other", [](FormAnswers& a) { a.medicine[5] = true; },
         [](const CodedSubject& c) { return c.medicine; }, "0,99"},
        {"every medicine", [](FormAnswers& a) { a.medicine.fill(true); },
         [](const CodedSubject& c) { return c.medicine; }, "0,1,2,3,4,99"},
        {"no medicine", [](FormAnswers& a) { a.medicine.fill(false); },
         [](const CodedSubject& c) { return c.medicine; }, ""},
        {"other medicine without text", [](FormAnswers& a) { a.medicine[5] = true; },
         [](const CodedSubject& c) { return c.medicine2; }, "N/A"},
        {"other medicine with text", [](FormAnswers& a) { a.medicine[5] = true, a.otherMedicine = "X药"; },
         [](const CodedSubject& c) { return c.medicine2; }, "X药"},
        {"other medicine text ignored while off", [](FormAnswers& a) { a.otherMedicine = "X"; },
         [](const CodedSubject& c) { return c.medicine2; }, "N/A"},
        {"no gender on", [](FormAnswers&) {}, [](const CodedSubject& c) { return c.gender; }, "1"},
        {"male", [](FormAnswers& a) { a.male = true; }, [](const CodedSubject& c) { return c.gender; }, "0"},
        {"no blood type on", [](FormAnswers& a) { a.bloodA = false; },
         [](const CodedSubject& c) { return c.bloodytype; }, "AB"},
        {"B before O", [](FormAnswers& a) { a.bloodA = false, a.bloodB = a.bloodO = true; },
         [](const CodedSubject& c) { return c.bloodytype; }, "B"},
        {"no smoking toggle on", [](FormAnswers& a) { a.smoking.fill(false); },
         [](const CodedSubject& c) { return c.smoking; }, "4"},
        {"smoking level 2",
         [](FormAnswers& a) {
             // Levels 2 and 3 are both on, and the lower index wins.
             a.smoking = {false, false, true, true, false};
         },
         [](const CodedSubject& c) { return c.smoking; }, "2"},
        {"no drinking toggle on", [](FormAnswers& a) { a.drinking.fill(false); },
         [](const CodedSubject& c) { return c.drinking; }, "3"},
        {"no hand on", [](FormAnswers& a) { a.rightHand = false; },
         [](const CodedSubject& c) { return c.handtype; }, "1"},
        {"eyesight joined by comma and blank",
         [](FormAnswers& a) { a.leftEyesight = "1.0", a.rightEyesight = "0.8"; },
         [](const CodedSubject& c) { return c.eyesight; }, "1.0, 0.8"},
        {"empty eyesight", [](FormAnswers&) {}, [](const CodedSubject& c) { return c.eyesight; }, ", "},
        {"login state", [](FormAnswers&) {},
         [](const CodedSubject& c) { return c.contractor + "/" + c.institute; }, "member/centre"},
    };
    for (const auto& c : cases) {
        // Each row starts from a new baseline, so no change carries over into the next row.
        FormAnswers a = resetAnswers();
        c.change(a);
        // The two names stand for the login state, which is passed in as arguments, so the coding
        // can be tested without a scene.
        EXPECT_EQ(c.field(codeAnswers(a, "member", "centre")), c.expected) << c.what;
    }
}

// The main code and the accessory list are joined by a comma, and a comma left at the end is cut:
// "0" with no accessory gives "0". A leading comma stays, so ",3,17" still shows that the main
// symptom is empty and 3 is not mistaken for it.
TEST(SubjectCoding, SymptomsLineTrimsOnlyTheEnd) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"0", "", "0"}, {"14", "3,17", "14,3,17"}, {"", "3,17", ",3,17"}, {"", "", ""}, {"99", "", "99"}};
    for (const auto& [symptom, accessory, line] : cases) {
        EXPECT_EQ(symptomsLine(symptom, accessory), line) << symptom << " + " << accessory;
    }
}

// The result names one missing answer, the first in the order of the form, or is empty when the
// form may be completed.
TEST(SubjectCoding, RequiredAnswersAreCheckedInOrder) {
    struct Case {
        const char* what;
        std::function<void(FormAnswers&)> change;
        std::optional<MissingAnswer> expected;
    };
    // The birthday rule is a minimum of eight characters, with no check of what they are:
    // "2010-01-15" has ten and passes. Characters are counted, not bytes, so seven Chinese
    // characters are too short although they take 21 bytes in UTF-8.
    const std::vector<Case> cases = {
        {"all there", [](FormAnswers&) {}, std::nullopt},
        {"measurer and name empty: the measurer decides", [](FormAnswers& a) { a.measurer = a.name = ""; },
         MissingAnswer::Measurer},
        {"blanks count as typed", [](FormAnswers& a) { a.measurer = " "; }, std::nullopt},
        {"name empty", [](FormAnswers& a) { a.name = ""; }, MissingAnswer::Name},
        {"birthday empty", [](FormAnswers& a) { a.birthday = ""; }, MissingAnswer::Birthday},
        {"birthday of 7 characters", [](FormAnswers& a) { a.birthday = "2010011"; },
         MissingAnswer::BirthdayLength},
        {"birthday with dashes", [](FormAnswers& a) { a.birthday = "2010-01-15"; }, std::nullopt},
        {"7 Chinese characters are 7, not 21", [](FormAnswers& a) { a.birthday = "二〇一〇年一月"; },
         MissingAnswer::BirthdayLength},
        {"8 Chinese characters", [](FormAnswers& a) { a.birthday = "二〇一〇年一月五"; }, std::nullopt},
        {"height empty, weight empty: height decides", [](FormAnswers& a) { a.height = a.weight = ""; },
         MissingAnswer::Height},
        {"weight empty", [](FormAnswers& a) { a.weight = ""; }, MissingAnswer::Weight},
        {"no consent", [](FormAnswers& a) { a.consent = false; }, MissingAnswer::Consent},
    };
    for (const auto& c : cases) {
        FormAnswers a = resetAnswers();
        c.change(a);
        // Comparing the optional itself covers both outcomes, a particular missing answer and none
        // at all.
        EXPECT_EQ(firstMissingAnswer(a), c.expected) << c.what;
    }
}

TEST(SubjectCoding, RecordFileNameKeepsEveryPartInsideOneName) {
    // Builds a name from the four parts a person types; the date comes from the baseline.
    auto nameFor = [](std::string school, std::string grade, std::string klass, std::string name) {
        FormAnswers a = resetAnswers();
        a.school = std::move(school), a.grade = std::move(grade), a.klass = std::move(klass),
        a.name = std::move(name);
        // This text appears in no expected name, so a number that slipped into the file name would
        // fail every comparison below.
        a.number = "not in the name";
        return recordFileName(a);
    };
    EXPECT_EQ(nameFor("A", "3", "2", "N"), "A_3_2_N_202501010905.kzi");
    // Empty parts keep their separators, so the position of each remaining part stays the same.
    EXPECT_EQ(nameFor("", "", "", "N"), "___N_202501010905.kzi");
    EXPECT_EQ(nameFor("第一中学", "三", "2", "张三"), "第一中学_三_2_张三_202501010905.kzi");
    // Slashes and backslashes turn into underscores. A part that is exactly ".." becomes a single
    // underscore, so the three before the date are separator, name and separator. In "../x" the
    // dots may stay, because without the slash they no longer name a folder.
    EXPECT_EQ(nameFor("../x", "a/b", "c\\d", ".."), ".._x_a_b_c_d___202501010905.kzi");
    // The length 3 is given because a plain literal would end at the zero character. That
    // character, the tab and the line break become underscores too, and the lone dot is replaced
    // just like "..".
    EXPECT_EQ(nameFor(".", std::string("a\0b", 3), "tab\there", "line\nbreak"),
              "__a_b_tab_here_line_break_202501010905.kzi");
    // Only a whole part of dots names a folder; dots inside a name are kept.
    EXPECT_EQ(fileNamePart("..."), "...");
    EXPECT_EQ(fileNamePart("a.b"), "a.b");
}

TEST(SubjectCoding, MeasureDateHasTwelveDigits) {
    // Month, day, hour and minute are padded to two digits, so March 5, 14:07 becomes 03051407
    // after the year. The fixed width keeps the digits from running together ambiguously.
    EXPECT_EQ(formatMeasureDate({2024, 3, 5, 14, 7}), "202403051407");
    EXPECT_EQ(formatMeasureDate({2025, 1, 1, 9, 5}), "202501010905");
    EXPECT_EQ(formatMeasureDate({2025, 12, 31, 23, 59}), "202512312359");
    // Midnight is written as 0000 and not left out.
    EXPECT_EQ(formatMeasureDate({2025, 1, 1, 0, 0}), "202501010000");
}

}  // namespace
