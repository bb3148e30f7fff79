/*
 * Copies four texts to and from the settings; reading and writing share the same key constants, so
 * a saved value is found again.
 */
#include "subject/stored_school.h"

namespace kzc::subject {

namespace {
// After a change of key text, values saved under the old key are no longer read.
constexpr const char* kSchoolKey = "schoolInputfield";
constexpr const char* kGradeKey = "gradeInputField";
constexpr const char* kClassKey = "classInputfield";
constexpr const char* kNumberKey = "numberInputField";
}  // namespace

StoredSchool StoredSchool::read(const engine::Settings& settings) {
    return {settings.getString(kSchoolKey, ""), settings.getString(kGradeKey, ""),
            settings.getString(kClassKey, ""), settings.getString(kNumberKey, "")};
}

bool StoredSchool::write(engine::Settings& settings) const {
    settings.setString(kSchoolKey, school);
    settings.setString(kGradeKey, grade);
    settings.setString(kClassKey, klass);
    settings.setString(kNumberKey, number);
    return settings.save();
}

}  // namespace kzc::subject
