#include "subject/stored_school.h"

namespace kzc::subject {

namespace {
constexpr const char* kSchoolKey = "schoolInputfield";
constexpr const char* kGradeKey = "gradeInputField";
constexpr const char* kClassKey = "classInputfield";
constexpr const char* kNumberKey = "numberInputField";
}  // namespace

StoredSchool StoredSchool::read(const engine::Settings& settings) {
    return {settings.GetString(kSchoolKey, ""), settings.GetString(kGradeKey, ""),
            settings.GetString(kClassKey, ""), settings.GetString(kNumberKey, "")};
}

bool StoredSchool::write(engine::Settings& settings) const {
    settings.SetString(kSchoolKey, school);
    settings.SetString(kGradeKey, grade);
    settings.SetString(kClassKey, klass);
    settings.SetString(kNumberKey, number);
    return settings.Save();
}

}  // namespace kzc::subject
