// The shared text rules: the Script string value, trimming, UTF-8 repair and HTML text.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the shared text helpers. scriptString and appendScriptString escape a value for a
// double-quoted script string and repair UTF-8 before escaping. trim strips control bytes and
// blanks from both ends, and repairUtf8 with isValidUtf8 handles broken UTF-8. equalsIgnoreCase
// folds only ASCII and Latin-1 letters, and htmlText escapes four characters. The Case struct is
// shared by the table tests and pairs a label with an input and the output expected.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(ScriptString, EscapesExactlyWhatCanEndAStringOrAnElement) {
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "Hello, World!", "Hello, World!"},
        {"double quote", "say \"hi\"", "say \\\"hi\\\""},
        {"backslash", "C:\\temp\\", "C:\\\\temp\\\\"},
        {"slash", "</script>", "<\\/script>"},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return", "a\rb", "a\\rb"},
        {"tab", "a\tb", "a\\tb"},
        {"NUL", std::string("a\0b", 3), "a\\u0000b"},
        {"other C0", "\x01\x08\x0b\x0c\x1b\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
        {"blank and DEL kept", " \x7f ", " \x7f "},
        {"single quote kept", "it's", "it's"},
        {"U+2028 and U+2029 kept",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"},
        {"non-ASCII kept", "Olá ✓ 😀", "Olá ✓ 😀"},
        {"invalid byte repaired",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated sequence repaired", "\xE2\x82", "\xEF\xBF\xBD"},
        {"repair then escape", "\xC0\"", "\xEF\xBF\xBD\\\""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::scriptString(c.in), c.out) << c.name;
}

TEST(ScriptString, AppendsToWhatIsThere) {
    // appendScriptString adds only the escaped text: the existing f(" prefix stays and no closing
    // quote is added.
    std::string out = "f(\"";
    text::appendScriptString(out, "a/b");
    EXPECT_EQ(out, "f(\"a\\/b");
}

TEST(Trim, RemovesEveryCharacterUpToTheBlankAtBothEnds) {
    // Every byte from 0x00 to 0x20 counts as blank, NUL included, which is why the controls case
    // is built with an explicit length of 9; DEL and the two-byte no-break space are kept.
    const Case cases[] = {
        {"nothing to trim", "info", "info"},
        {"trailing blanks", "info    ", "info"},
        {"inner blank kept", "  spinner fa-spin     ", "spinner fa-spin"},
        {"controls", std::string("\0\t\r\n\x1f x \x01", 9), "x"},
        {"only blanks", " \t \n ", ""},
        {"empty", "", ""},
        {"DEL is no blank",
         "\x7f"
         "a\x7f",
         "\x7f"
         "a\x7f"},
        {"no-break space is no blank",
         "\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(text::trim(c.in)), c.out) << c.name;
}

TEST(Utf8, RepairsEveryMaximalInvalidSubsequence) {
    // Each maximal invalid subsequence becomes one copy of EF BF BD. C0 can never start a
    // sequence, so C0 AF gives two. F0 9F 98 is one truncated prefix, so it gives one before the
    // a.
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"FF", "\xFF", R},
        {"overlong slash C0 AF", "\xC0\xAF", R + R},
        {"surrogate ED A0 80", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", R + R + R + R},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + R + "b"},
        {"truncated four-byte then ASCII",
         "\xF0\x9F\x98"
         "a",
         R + "a"},
        {"highest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::repairUtf8(c.in), c.out) << c.name;
        // isValidUtf8 must hold exactly when repair changes nothing, and repaired output must
        // always validate.
        EXPECT_EQ(text::isValidUtf8(c.in), c.in == c.out) << c.name;
        EXPECT_TRUE(text::isValidUtf8(text::repairUtf8(c.in))) << c.name;
    }
}

TEST(EqualsIgnoreCase, FoldsTheLettersOfAsciiAndLatin1AndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"TopRight", "topright", true},
        {"", "", true},
        {"\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE", true}, // À É Þ with à é þ
        {"A\xC3\x87\xC3\x83O", "a\xC3\xA7\xC3\xA3o", true},             // AÇÃO with ação
        {"\xC3\x97", "\xC3\xB7", false},                                // × is no capital of ÷
        {"\xC3\x9F", "\xC3\xBF", false},                                // ß and ÿ stay apart
        {"\xE2\x84\xAA", "k", false},                                   // the Kelvin sign is no K
        {"\xC4\xB0", "i", false},                                       // İ is beyond Latin-1
        {"\xCE\xA3", "\xCF\x83", false},                                // Greek is beyond it too
        {"\x80", "\xA0", false},                                        // a continuation byte alone
        {"[", "{", false},                                              // only letters fold
        {"@", "`", false},
        {"abc", "abcd", false},
    };
    for (const Case& c : cases) {
        // Each pair is compared in both orders so the folding is shown to be symmetric.
        EXPECT_EQ(text::equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(text::equalsIgnoreCase(c.b, c.a), c.equal) << c.b << " | " << c.a;
    }
}

TEST(HtmlText, WritesTheFourCharactersAsReferences) {
    EXPECT_EQ(text::htmlText("a & b < c > d \"e\" 'f'"), "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'");
    // An existing reference is not recognised: its ampersand is escaped again.
    EXPECT_EQ(text::htmlText("&amp;"), "&amp;amp;");
}

} // namespace
