#include "platform/web/JsonCursor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `at`, or -1.
int codeUnit(const char*& at, const char* end) {
    if (end - at < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hexValue(at[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    at += 4;
    return unit;
}

void putUtf8(char*& out, std::uint32_t cp) {
    auto put = [&](std::uint32_t b) { *out++ = static_cast<char>(b); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | cp >> 6);
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | cp >> 12);
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | cp >> 18);
        put(0x80 | (cp >> 12 & 0x3F));
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

// The bytes among the eight at `at` that end a text or need a closer look (a quote, a backslash, a
// control character), each marked by its top bit; the lowest mark is exact (a borrow spills only
// upward), which lets texts be passed over a word at a time.
std::uint64_t specialBytes(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    auto zeroBytes = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return zeroBytes(w ^ ('"' * ones)) | zeroBytes(w ^ ('\\' * ones)) | ((w - 0x20 * ones) & ~w & highs);
}

// The place of the first marked byte.
int firstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
    else return std::countl_zero(marks) / 8;
}

// A number that does not fit a double is too large or too small for it. Its value is 0.d * 10^m,
// d its first significant digit: too small ones stand far below 1 (m <= -307), too large ones far
// above (m >= 309), so the sign of m tells them apart.
bool tooLarge(std::string_view t) {
    std::size_t i = t.front() == '-';
    long long index = 0, first = -1;
    for (; i < t.size() && isDigit(t[i]); ++i, ++index)
        if (first < 0 && t[i] != '0') first = index;
    long long point = index;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && isDigit(t[i]); ++i, ++index)
            if (first < 0 && t[i] != '0') first = index;
    if (first < 0) return false;
    long long exponent = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
        // Saturated: far beyond any double either way, and far from overflowing.
        for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 1'000'000'000'000LL);
    }
    return point - first + (negative ? -exponent : exponent) > 0;
}

} // namespace

JsonCursor::JsonCursor(std::string_view input, char* room)
    : at_(input.data()), end_(input.data() + input.size()), room_(room) {}

bool JsonCursor::start() {
    if (at_ == end_ || static_cast<unsigned char>(*at_) != 0xEF) return true;
    if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB || static_cast<unsigned char>(at_[2]) != 0xBF)
        return false;
    at_ += 3;
    return true;
}

char JsonCursor::peek() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    return at_ == end_ ? '\0' : *at_;
}

bool JsonCursor::take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
}

bool JsonCursor::atEnd() { return peek() == '\0'; }

bool JsonCursor::text(std::string_view& out) {
    const char* begin = ++at_;
    for (;;) {
        if (end_ - at_ >= 8) {
            std::uint64_t marks = specialBytes(at_);
            if (!marks) {
                at_ += 8;
                continue;
            }
            at_ += firstMarked(marks);
        } else if (at_ == end_) {
            return false;
        }
        unsigned char c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            out = std::string_view(begin, static_cast<std::size_t>(at_++ - begin));
            return true;
        }
        if (c == '\\') return escapedText(begin, out);
        if (c < 0x20) return false;
        ++at_;
    }
}

bool JsonCursor::escapedText(const char* begin, std::string_view& out) {
    // Each escape is longer than what it stands for, so the room never holds more than the input.
    char* written = room_;
    std::memcpy(written, begin, static_cast<std::size_t>(at_ - begin));
    written += at_ - begin;
    while (at_ != end_) {
        unsigned char c = static_cast<unsigned char>(*at_++);
        if (c == '"') {
            out = std::string_view(room_, static_cast<std::size_t>(written - room_));
            room_ = written;
            return true;
        }
        if (c < 0x20) return false;
        if (c != '\\') {
            *written++ = static_cast<char>(c);
            continue;
        }
        if (at_ == end_) return false;
        switch (*at_++) {
        case '"': *written++ = '"'; break;
        case '\\': *written++ = '\\'; break;
        case '/': *written++ = '/'; break;
        case 'b': *written++ = '\b'; break;
        case 'f': *written++ = '\f'; break;
        case 'n': *written++ = '\n'; break;
        case 'r': *written++ = '\r'; break;
        case 't': *written++ = '\t'; break;
        case 'u': {
            int unit = codeUnit(at_, end_);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            std::uint32_t cp = static_cast<std::uint32_t>(unit);
            // A high surrogate stands only with the low one escaped right after it.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
                at_ += 2;
                int low = codeUnit(at_, end_);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
            }
            putUtf8(written, cp);
            break;
        }
        default: return false;
        }
    }
    return false;
}

bool JsonCursor::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
        return false;
    at_ += word.size();
    return true;
}

bool JsonCursor::number(JsonValue& out) {
    const char* begin = at_;
    bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !isDigit(*at_)) return false;
    const char* digits = at_;
    if (*at_ == '0') ++at_;
    else
        while (at_ != end_ && isDigit(*at_)) ++at_;
    const char* wholeEnd = at_;
    if (at_ != end_ && *at_ == '.') {
        if (++at_ == end_ || !isDigit(*at_)) return false;
        while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
        if (++at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
        if (at_ == end_ || !isDigit(*at_)) return false;
        while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (wholeEnd == at_) {
        std::uint64_t n = 0;
        bool fits = true;
        for (const char* d = digits; d != wholeEnd && fits; ++d) {
            auto digit = static_cast<std::uint64_t>(*d - '0');
            fits = n <= (UINT64_MAX - digit) / 10;
            n = n * 10 + digit;
        }
        if (fits && !negative) {
            out.type = JsonValue::Type::Unsigned;
            out.unsignedValue = n;
            return true;
        }
        if (fits && n <= std::uint64_t{1} << 63) {
            out.type = JsonValue::Type::Integer;
            out.integer = static_cast<std::int64_t>(0 - n);
            return true;
        }
        // Beyond 64 bits: taken as a fraction, like any number a whole one cannot hold.
    }
    out.type = JsonValue::Type::Fraction;
    auto [end, ec] = std::from_chars(begin, at_, out.fraction);
    if (ec == std::errc::result_out_of_range) {
        if (tooLarge(std::string_view(begin, static_cast<std::size_t>(at_ - begin)))) return false;
        out.fraction = 0;
    }
    return ec == std::errc() || ec == std::errc::result_out_of_range;
}

bool JsonCursor::value(JsonValue& out) {
    out = JsonValue();
    switch (peek()) {
    case '{': out.type = JsonValue::Type::Object; return skipNested();
    case '[': out.type = JsonValue::Type::Array; return skipNested();
    case '"': out.type = JsonValue::Type::Text; return text(out.text);
    case 't': out.type = JsonValue::Type::Boolean; return out.boolean = literal("true");
    case 'f': out.type = JsonValue::Type::Boolean; return literal("false");
    case 'n': return literal("null");
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return number(out);
    default: return false;
    }
}

bool JsonCursor::skipNested() {
    // Iterative, with the open brackets in a string: no nesting deepens the stack.
    open_.assign(1, *at_++);
    bool first = true;
    for (;;) {
        char c = peek();
        bool closed = first && c == (open_.back() == '{' ? '}' : ']');
        if (closed) {
            ++at_;
        } else {
            if (open_.back() == '{') {
                std::string_view name;
                if (c != '"' || !text(name) || !take(':')) return false;
                c = peek();
            }
            if (c == '{' || c == '[') {
                open_.push_back(c);
                ++at_;
                first = true;
                continue;
            }
            JsonValue scalar;
            if (!value(scalar)) return false;
        }
        // After a value, or a bracket that closed: a comma, or the brackets that close now.
        for (;;) {
            if (closed) {
                open_.pop_back();
                if (open_.empty()) return true;
            }
            c = peek();
            if (c == ',') {
                ++at_;
                first = false;
                break;
            }
            if (c != (open_.back() == '{' ? '}' : ']')) return false;
            ++at_;
            closed = true;
        }
    }
}

bool JsonCursor::members(std::vector<JsonMember>& out) {
    out.clear();
    // Room for the fields of a page at once, rather than growing to them step by step.
    out.reserve(16);
    ++at_;
    if (take('}')) return true;
    for (std::uint32_t order = 0;; ++order) {
        JsonMember m{{}, {}, order};
        if (peek() != '"' || !text(m.name) || !take(':') || !value(m.value)) return false;
        out.push_back(m);
        if (take('}')) return true;
        if (!take(',')) return false;
    }
}

void keepLastOfEachName(std::vector<JsonMember>& members) {
    std::sort(members.begin(), members.end(), [](const JsonMember& a, const JsonMember& b) {
        return a.name != b.name ? a.name < b.name : a.order < b.order;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (i + 1 == members.size() || members[i + 1].name != members[i].name) members[kept++] = members[i];
    members.resize(kept);
}
