/*
 * Filters the text typed into an input field by content type. Scene data names are looked up in
 * two tables; validation() turns the content type into a character check, and admitted() applies
 * it through fits() to one character after another, against the text kept so far. Text is stepped
 * through by UTF-8 sequence, so a multi-byte character is kept or dropped whole.
 */
#include "platform/engine/input_content.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace kzc::engine {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters an e-mail address may hold besides letters and digits.
constexpr std::string_view kEmailSigns = "!#$%&'*+-/=?^_`{|}~.@";

// Whether `c` may follow `kept` under `v` (ASCII checks; a byte of a multi-byte character fails
// every check but None).
bool fits(CharacterValidation v, const std::string& kept, char c, const std::string& allowed) {
    switch (v) {
        case CharacterValidation::None:
            return true;
        case CharacterValidation::Integer:
            // The minus is judged by what was kept, not by its place in the typed text: "a-5"
            // gives "-5", since the refused "a" leaves `kept` empty.
            return isDigit(c) || (c == '-' && kept.empty());
        case CharacterValidation::Decimal:
            // One point is let through, at any place: "1.2.3" becomes "1.23".
            return isDigit(c) || (c == '-' && kept.empty()) ||
                   (c == '.' && kept.find('.') == std::string::npos);
        case CharacterValidation::Alphanumeric:
            return isDigit(c) || isAsciiLetter(c);
        case CharacterValidation::EmailAddress:
            // Handled before the sign list, which also holds '@', so that a second one is refused:
            // "a@b@c" becomes "a@bc".
            if (c == '@') return kept.find('@') == std::string::npos;
            return isDigit(c) || isAsciiLetter(c) || kEmailSigns.find(c) != std::string_view::npos;
        case CharacterValidation::Allowed:
            // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80
            // without the cast.
            return static_cast<unsigned char>(c) < 0x80 && allowed.find(c) != std::string::npos;
    }
    return false;
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    // Tested from the highest range down, as each test has no upper bound: 0xE2 gives 3, 0xC3
    // gives 2, and a continuation byte such as 0xA9 falls through to 1.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Names match exactly, case included. The array size has to equal the number of entries: a larger
// one would leave blank entries that an empty name matches.
const std::array<std::pair<std::string_view, ContentType>, 9> kContentTypes{{
    {"standard", ContentType::Standard},
    {"autocorrected", ContentType::Autocorrected},
    {"integerNumber", ContentType::IntegerNumber},
    {"decimalNumber", ContentType::DecimalNumber},
    {"alphanumeric", ContentType::Alphanumeric},
    {"emailAddress", ContentType::EmailAddress},
    {"password", ContentType::Password},
    {"pin", ContentType::Pin},
    {"custom", ContentType::Custom},
}};

const std::array<std::pair<std::string_view, CharacterValidation>, 6> kValidations{{
    {"none", CharacterValidation::None},
    {"integer", CharacterValidation::Integer},
    {"decimal", CharacterValidation::Decimal},
    {"alphanumeric", CharacterValidation::Alphanumeric},
    {"emailAddress", CharacterValidation::EmailAddress},
    {"allowed", CharacterValidation::Allowed},
}};

}  // namespace

std::optional<ContentType> contentTypeNamed(const std::string& name) {
    for (const auto& [n, t] : kContentTypes)
        if (n == name) return t;
    return std::nullopt;
}

std::optional<CharacterValidation> characterValidationNamed(const std::string& name) {
    for (const auto& [n, v] : kValidations)
        if (n == name) return v;
    return std::nullopt;
}

CharacterValidation InputContent::validation() const {
    switch (type) {
        case ContentType::IntegerNumber:
        case ContentType::Pin:
            return CharacterValidation::Integer;
        case ContentType::DecimalNumber:
            return CharacterValidation::Decimal;
        case ContentType::Alphanumeric:
            return CharacterValidation::Alphanumeric;
        case ContentType::EmailAddress:
            return CharacterValidation::EmailAddress;
        case ContentType::Custom:
            return customValidation;
        case ContentType::Standard:
        case ContentType::Autocorrected:
        case ContentType::Password:
            return CharacterValidation::None;
    }
    // Reached just for a value outside the enum; the switch has no default label, so compilers can
    // warn when a new type is not handled.
    return CharacterValidation::None;
}

bool InputContent::hidesText() const {
    return type == ContentType::Password || type == ContentType::Pin;
}

std::string InputContent::admitted(const std::string& typed) const {
    const CharacterValidation v = validation();
    std::string kept;
    int characters = 0;
    for (std::size_t i = 0; i < typed.size();) {
        // Clamped to the bytes left, for text that ends in the middle of a sequence.
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(typed[i])), typed.size() - i);
        // Refused characters do not use up the limit: "a123" in an integer field limited to 2
        // gives "12". A negative limit means none, like 0.
        if (characterLimit > 0 && characters >= characterLimit) break;
        // The checks know ASCII alone, so a longer sequence passes under None and is otherwise
        // dropped in full.
        if (v == CharacterValidation::None || (n == 1 && fits(v, kept, typed[i], allowedCharacters))) {
            kept.append(typed, i, n);
            ++characters;
        }
        i += n;
    }
    return kept;
}

}  // namespace kzc::engine
