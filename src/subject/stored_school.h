// The school, grade, class and number of the last completed form, kept in the stored settings
// so the next form starts with them.
#pragma once

#include <string>

#include "platform/engine/settings.h"

namespace kzc::subject {

struct StoredSchool {
    std::string school, grade, klass, number;

    // "" for a key that has no value.
    static StoredSchool read(const engine::Settings& settings);
    // Writes the four values, then saves the settings at once; false when saving failed.
    bool write(engine::Settings& settings) const;
};

}  // namespace kzc::subject
