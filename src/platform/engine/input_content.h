// What an input field lets a person type: its content type, the character check that follows
// from it, and a character limit. Each typed character is checked at the place it would take,
// the way a phone keyboard's field filters keys, so "1a7" typed into a number field keeps "17".
#pragma once

#include <optional>
#include <string>

namespace kzc::engine {

enum class ContentType {
    Standard,
    Autocorrected,
    IntegerNumber,
    DecimalNumber,
    Alphanumeric,
    EmailAddress,
    Password,
    Pin,
    Custom
};

enum class CharacterValidation { None, Integer, Decimal, Alphanumeric, EmailAddress, Allowed };

// Scene data names them in lower camel case ("decimalNumber", "emailAddress"); unknown names read as none.
std::optional<ContentType> contentTypeNamed(const std::string& name);
std::optional<CharacterValidation> characterValidationNamed(const std::string& name);

struct InputContent {
    ContentType type = ContentType::Standard;
    // Read only for the custom type; every other type implies its own.
    CharacterValidation customValidation = CharacterValidation::None;
    // The characters a custom field with the "allowed" validation takes (ASCII).
    std::string allowedCharacters;
    // At most this many characters (code points); 0: no limit.
    int characterLimit = 0;

    CharacterValidation validation() const;
    // Whether the type hides what is typed (password, pin).
    bool hidesText() const;
    // What the field keeps of `typed`: the characters the check refuses are dropped, then the
    // text is cut to the limit. Line breaks are the caller's business.
    std::string admitted(const std::string& typed) const;
};

}  // namespace kzc::engine
