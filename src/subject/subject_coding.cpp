/*
 * Turns the form's answers into the fields of a record. firstMissingAnswer and scrollValueFor
 * serve the check before coding, codeAnswers builds the fields through the small helpers above it,
 * and recordFileName names the file from the same answers. The functions share no state beyond the
 * constant symptom table.
 */
#include "subject/subject_coding.h"

namespace kzc::subject {

// The position decides the code: Headache is 1, DiffuseAxonalInjury 56. Reordering changes what
// recorded codes mean, and respelling an entry changes the control names built from it.
const std::array<std::string_view, kSymptomCount> kSymptomNames = {
    "Headache",
    "ChronicFatigue",
    "Insomnia",
    "ADD",
    "ADHD",
    "TicDisorder",
    "TouretteSyndrome",
    "AspergerSyndrome",
    "Autism",
    "IntellectualDisability",
    "SpeechDisorder",
    "Dyslexia",
    "Epilepsy",
    "Depression",
    "BipolarDisorder",
    "Anxiety",
    "PanicDisorder",
    "OCD",
    "AngerControlDisorder",
    "Schizophrenia",
    "CerebralInfarction",
    "MildCognitiveImpairment",
    "Dementia",
    "Parkinsons",
    "Hydronephrosis",
    "FacialPalsy",
    "Paralysis",
    "Pain",
    "Addiction",
    "CerebralAneurysm",
    "CerebralAtrophy",
    "CerebellarAtrophy",
    "Coma",
    "Hypertension",
    "Diabetes",
    "Hyperlipidemia",
    "Hypotension",
    "Anemia",
    "Rhinitis",
    "Tinnitus",
    "Bradyecoia",
    "Dizziness",
    "Stress",
    "MetabolicDisorder",
    "IrritableBowelSyndrome",
    "NeurogenicGastritis",
    "Bulimia",
    "Obesity",
    "Cancer",
    "ChronicLungDisease",
    "HeartDisease",
    "Hepatocirrhosis",
    "ChronicKidneyDisease",
    "CerebralHemorrhage",
    "SubarachnoidHemorrhage",
    "DiffuseAxonalInjury",
};

namespace {

// The first index whose flag is on, or none.
template <std::size_t N>
std::optional<std::size_t> firstOn(const std::array<bool, N>& flags) {
    for (std::size_t i = 0; i < N; ++i) {
        if (flags[i]) return i;
    }
    return std::nullopt;
}

// Yields one code at most. Healthy wins over a listed symptom, a listed symptom over "other" (99),
// and nothing chosen gives "".
std::string mainSymptomCode(const FormAnswers& a) {
    if (a.healthy) return "0";
    if (auto i = firstOn(a.mainSymptom)) return std::to_string(*i + 1);
    if (a.otherMainSymptom) return "99";
    return "";
}

// Insomnia and Pain switched on build "3,28,", which is trimmed to "3,28"; none gives "".
std::string accessoryCodes(const FormAnswers& a) {
    std::string out;
    for (std::size_t i = 0; i < a.accessorySymptom.size(); ++i) {
        if (a.accessorySymptom[i]) out += std::to_string(i + 1) + ",";
    }
    return trimTrailingCommas(std::move(out));
}

std::string medicineCodes(const FormAnswers& a) {
    // The sixth flag is coded 99 rather than 5, like the "other" main symptom; the second and
    // sixth together give "1,99".
    static constexpr std::array<const char*, 6> kCodes = {"0,", "1,", "2,", "3,", "4,", "99,"};
    std::string out;
    for (std::size_t i = 0; i < a.medicine.size(); ++i) {
        if (a.medicine[i]) out += kCodes[i];
    }
    return trimTrailingCommas(std::move(out));
}

// The code of the first level that is on; the last level when none is.
template <std::size_t N>
std::string levelCode(const std::array<bool, N>& levels) {
    return std::to_string(firstOn(levels).value_or(N - 1));
}

}  // namespace

std::string trimTrailingCommas(std::string text) {
    while (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

std::string symptomsLine(const std::string& symptom, const std::string& accessorySymptoms) {
    // "3" with no accessory symptoms gives "3"; an empty symptom with "3,28" gives ",3,28".
    return trimTrailingCommas(symptom + "," + accessorySymptoms);
}

CodedSubject codeAnswers(const FormAnswers& a, const std::string& memberName, const std::string& centerName) {
    CodedSubject c;
    c.date = a.date;
    c.inspector = a.measurer;
    c.contractor = memberName;
    c.institute = centerName;
    // The four bars are written even between empty parts, so each part keeps its position: a name
    // X alone gives "||||X".
    c.examinee = a.school + "|" + a.grade + "|" + a.klass + "|" + a.number + "|" + a.name;
    c.birthday = a.birthday;
    c.gender = a.male ? "0" : "1";
    c.height = a.height;
    c.weight = a.weight;
    c.bloodytype = a.bloodA ? "A" : a.bloodB ? "B" : a.bloodO ? "O" : "AB";
    c.handtype = a.rightHand ? "0" : "1";
    c.eyesight = a.leftEyesight + ", " + a.rightEyesight;
    c.smoking = levelCode(a.smoking);
    c.drinking = levelCode(a.drinking);
    c.accesorySymptoms = accessoryCodes(a);
    c.Symptom = mainSymptomCode(a);
    // The typed text counts only while its toggle is on; text left behind with the toggle off is
    // coded "N/A".
    c.Symptom2 = a.otherMainSymptom && !a.otherSymptom.empty() ? a.otherSymptom : "N/A";
    c.medicine = medicineCodes(a);
    c.medicine2 = a.medicine[5] && !a.otherMedicine.empty() ? a.otherMedicine : "N/A";
    c.note = a.reference;
    return c;
}

float scrollValueFor(MissingAnswer missing) {
    switch (missing) {
        case MissingAnswer::Measurer:
            return 1.0f;
        case MissingAnswer::Name:
        case MissingAnswer::Birthday:
        case MissingAnswer::BirthdayLength:
            return 0.94f;
        case MissingAnswer::Height:
        case MissingAnswer::Weight:
            return 0.881f;
        case MissingAnswer::Consent:
            return 0.0f;
    }
    // Reached only by a value outside the enumerators, since each of them returns in the switch.
    return 1.0f;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char ch : utf8) {
        // In UTF-8 a continuation byte has the form 10xxxxxx. Eight Chinese digits take 24 bytes
        // but count as 8.
        if ((ch & 0xC0) != 0x80) ++n;  // continuation bytes belong to the character before
    }
    return n;
}

std::optional<MissingAnswer> firstMissingAnswer(const FormAnswers& a) {
    // A text of blanks counts as typed: only "" is empty.
    if (a.measurer.empty()) return MissingAnswer::Measurer;
    if (a.name.empty()) return MissingAnswer::Name;
    if (a.birthday.empty()) return MissingAnswer::Birthday;
    // Stands after the empty check, so an empty birthday reports Birthday instead. Eight is a
    // minimum; longer texts pass.
    if (characterCount(a.birthday) < 8) return MissingAnswer::BirthdayLength;
    if (a.height.empty()) return MissingAnswer::Height;
    if (a.weight.empty()) return MissingAnswer::Weight;
    if (!a.consent) return MissingAnswer::Consent;
    return std::nullopt;
}

std::string fileNamePart(std::string_view typed) {
    if (typed == "." || typed == "..") return "_";
    std::string out(typed);
    for (char& ch : out) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would pass the "<
        // 0x20" test, turning into "_"; the cast prevents that.
        auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F) ch = '_';
    }
    return out;
}

std::string recordFileName(const FormAnswers& a) {
    // Empty parts keep their separators: with only the date 202401020304 filled in, the name is
    // "____202401020304.kzi".
    return fileNamePart(a.school) + "_" + fileNamePart(a.grade) + "_" + fileNamePart(a.klass) + "_" +
           fileNamePart(a.name) + "_" + fileNamePart(a.date) + ".kzi";
}

}  // namespace kzc::subject
