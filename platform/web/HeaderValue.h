#pragma once
// What may stand in a header value this server writes, whatever the value came from (a stored
// title, a control's name): no control character, since a line break would end the header line
// and let the rest be read as headers or a body of its own.
#include <algorithm>
#include <string>
#include <string_view>

namespace header {

inline bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

inline bool needsCleaning(std::string_view v) { return std::any_of(v.begin(), v.end(), isControl); }

// Every control character becomes a space.
inline std::string cleaned(std::string_view v) {
    std::string s(v);
    std::replace_if(s.begin(), s.end(), isControl, ' ');
    return s;
}

} // namespace header
