#pragma once
// Reads one JSON text in place, a token at a time, without building a tree: texts are views into
// the input, or into a room of the caller's where their escapes are undone. It takes what the
// JSON reader of the rest of the system takes, to the byte: a UTF-8 byte order mark may open the
// text, a NUL byte where a token would begin ends the input (whatever follows is not read), a
// number that is too large for a double is refused, and nesting has no depth limit. The input
// must be valid UTF-8 (Text.h repairs it first).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
    enum class Type : unsigned char { Null, Boolean, Text, Unsigned, Integer, Fraction, Object, Array };
    Type type = Type::Null;
    bool boolean = false;
    std::string_view text;
    std::uint64_t unsignedValue = 0; // a whole number from 0 to 2^64 - 1
    std::int64_t integer = 0;        // a negative whole number (or -0) that fits 64 bits
    double fraction = 0;             // any other number; 0 when it is too small for a double
};

// One member of an object; `order` is its place there, so that the last of equal names can win.
struct JsonMember {
    std::string_view name;
    JsonValue value;
    std::uint32_t order;
};

class JsonCursor {
public:
    // `room` has space for at least input.size() bytes, and outlives the views.
    JsonCursor(std::string_view input, char* room);

    // Skips the byte order mark, if any: false for a broken one.
    bool start();
    // The first byte of the next token, whitespace skipped; '\0' at the end of the input.
    char peek();
    // Takes the next token when it is the one-byte token `c`.
    bool take(char c);
    // Reads a text token (the cursor on its quote).
    bool text(std::string_view& out);
    // Reads any value. An object or a list is read through (its contents checked, not kept).
    bool value(JsonValue& out);
    // Reads an object (the cursor on its brace) into `members`, each value as value() reads it.
    bool members(std::vector<JsonMember>& out);
    // Whether nothing but whitespace is left (or a NUL byte, which ends the input).
    bool atEnd();

private:
    bool number(JsonValue& out);
    bool literal(std::string_view word);
    bool escapedText(const char* begin, std::string_view& out);
    bool skipNested();

    const char* at_;
    const char* end_;
    char* room_;
    std::string open_; // the brackets still open while a nested value is read through
};

// Sorts members by name and keeps, of equal names, the last: an object read into a map keeps that one.
void keepLastOfEachName(std::vector<JsonMember>& members);
