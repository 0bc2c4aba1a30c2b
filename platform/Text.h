#pragma once
// The text rules shared by the whole system: trimming, repair of broken UTF-8, and the two
// escapings (a value inside a JavaScript string literal, a value inside HTML text).
#include <string>
#include <string_view>

namespace text {

// Removes every leading and trailing character from U+0000 to U+0020.
std::string_view trim(std::string_view s);

// ASCII lower case; other bytes unchanged.
std::string lower(std::string_view s);

// Letter case ignored for the letters of ASCII and of the Latin-1 supplement (U+00C0..U+00DE
// with U+00E0..U+00FE, but U+00D7 and U+00F7), as UTF-8; every other character compared as is.
// The browser runtime folds by the same rule (foldCase in runtime.js): the two sides agree on
// which list item a typed text names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

bool isValidUtf8(std::string_view s);

// Replaces every maximal invalid UTF-8 subsequence with U+FFFD (as the WHATWG decoder does).
std::string repairUtf8(std::string_view s);

// The body of a double-quoted JavaScript string holding `s`: backslash, double quote and "/" are
// escaped, every character below U+0020 becomes \n, \r, \t or \u00XX; everything else is kept.
// Invalid UTF-8 is repaired first. Appends to `out`.
void appendScriptString(std::string& out, std::string_view s);
std::string scriptString(std::string_view s);

// `s` as HTML text: "&", "<", ">" and the double quote as character references.
std::string htmlText(std::string_view s);

} // namespace text
