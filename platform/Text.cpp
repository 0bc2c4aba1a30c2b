#include "platform/Text.h"

#include <cstdint>
#include <cstring>

namespace text {

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

namespace {

// What a lead byte promises: the sequence length and the range of its second byte (RFC 3629).
// Returns false for bytes that cannot begin a sequence of two or more.
bool leadByte(unsigned char c, size_t& n, unsigned char& lo, unsigned char& hi) {
    lo = 0x80;
    hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) {
        n = 3;
        lo = 0xA0;
    } else if (c == 0xED) {
        n = 3;
        hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) {
        n = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) {
        n = 4;
        hi = 0x8F;
    } else return false;
    return true;
}

// How many bytes at s[i] belong to one well-formed prefix of a sequence, and whether it is whole.
size_t wellFormedPrefix(std::string_view s, size_t i, bool& whole) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    whole = at(i) < 0x80;
    if (whole) return 1;
    size_t n;
    unsigned char lo, hi;
    if (!leadByte(at(i), n, lo, hi)) return 1;
    size_t k = 1;
    if (i + k < s.size() && at(i + k) >= lo && at(i + k) <= hi) {
        ++k;
        while (k < n && i + k < s.size() && at(i + k) >= 0x80 && at(i + k) <= 0xBF) ++k;
    }
    whole = k == n;
    return k;
}

} // namespace

namespace {

// The byte at s[i] in lower case. A Latin-1 capital is C3 80..9E in UTF-8 (C3 97 is the
// multiplication sign) and its small letter C3 A0..BE: the second byte differs by 0x20. C3 is
// always a lead byte, so the byte after it is the second byte of the same character.
unsigned char folded(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97)
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a, i) != folded(b, i)) return false;
    return true;
}

bool isValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Eight ASCII bytes at a time: most texts are nearly all ASCII.
        for (std::uint64_t eight; i + 8 <= s.size(); i += 8) {
            std::memcpy(&eight, s.data() + i, 8);
            if (eight & 0x8080808080808080u) break;
        }
        if (i == s.size()) break;
        bool whole;
        i += wellFormedPrefix(s, i, whole);
        if (!whole) return false;
    }
    return true;
}

std::string repairUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool whole;
        size_t n = wellFormedPrefix(s, i, whole);
        if (whole) r.append(s, i, n);
        else r += "\xEF\xBF\xBD";
        i += n;
    }
    return r;
}

void appendScriptString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string repaired;
    if (!isValidUtf8(s)) {
        repaired = repairUtf8(s);
        s = repaired;
    }
    out.reserve(out.size() + s.size() + 8);
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
}

std::string scriptString(std::string_view s) {
    std::string r;
    appendScriptString(r, s);
    return r;
}

std::string htmlText(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

} // namespace text
