// The measure of the texts a session keeps, and where each text field's limit comes from.
#include "platform/FormDescription.h"
#include "platform/Limits.h"
#include "platform/web/FieldTexts.h"

#include <gtest/gtest.h>

namespace {

// length counts code points: a UTF-8 sequence of two, three or four bytes counts as one, and
// control bytes count like any other, so the mixed case of 11 bytes counts 5.
TEST(FieldTexts, CountCodePointsNotBytes) {
    struct Case {
        const char* text;
        std::size_t characters;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9D\x84\x9E", 1},
        {"\x01\t", 2},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
         "z",
         5},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldTexts::length(c.text), c.characters) << c.text;
}

TEST(FieldTexts, EachTextFieldHasTheLimitOfItsDescriptionElseTheDefault) {
    FormDescription d = parseFormDescription(R"({"name": "F", "controls": [
        {"name": "short", "kind": "TUniEdit", "maxLength": 5},
        {"name": "plain", "kind": "TUniEdit"},
        {"name": "unlimited", "kind": "TUniEdit", "maxLength": 0},
        {"name": "list", "kind": "TUniComboBox", "items": ["a"], "maxLength": 3},
        {"name": "typed", "kind": "TUniComboBox"},
        {"name": "spin", "kind": "TUniSpinEdit", "maxLength": 7},
        {"name": "check", "kind": "TUniCheckBox"},
        {"name": "label", "kind": "TUniLabel", "caption": "x"}]})");
    // A positive maxLength on an edit or combo box is its limit; a missing or zero maxLength gives
    // limits::fieldTextLimit, with or without items. Spin edits, check boxes and labels get 0
    // whatever maxLength says, as the spin edit's 7 shows.
    const std::pair<const char*, std::size_t> expected[] = {
        {"short", 5},
        {"plain", limits::fieldTextLimit},
        {"unlimited", limits::fieldTextLimit},
        {"list", 3},
        {"typed", limits::fieldTextLimit},
        {"spin", 0},
        {"check", 0},
        {"label", 0},
    };
    for (const auto& [name, limit] : expected)
        EXPECT_EQ(d.controls[static_cast<std::size_t>(d.indexOf(name))].textLimit, limit) << name;
}

} // namespace
