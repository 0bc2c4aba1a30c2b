// The event decoder held against a general JSON parser's tree (tests/support/TreeDecoder.h): on
// the fuzz seeds, on hostile bodies, and on every cut and many a broken byte of valid bodies, both
// must refuse alike, for the same reason, and take the same values.
#include "platform/web/EventRequest.h"
#include "tests/support/TreeDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Bodies show in failures with their unprintable bytes escaped.
std::string shown(std::string_view body) {
    // The hex digits used to escape each byte as two lowercase digits.
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : body) {
        // Printable ASCII, the blank included, is kept as it is. Every other byte becomes \x and
        // two hex digits, so a tab shows as \x09 and the byte 0xC3 as \xc3.
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            // The high four bits come first, then the low four.
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s;
}

// The same value, and the same value as the controls take it.
bool same(const nlohmann::json& j, const JsonValue& v) {
    using T = JsonValue::Type;
    // This is the value as the controls would take it. Each case checks both the decoded value and
    // this reported view against the tree.
    ReportedValue r = reported(v);
    switch (j.type()) {
    case nlohmann::json::value_t::string:
        return v.type == T::Text && v.text == j.get_ref<const std::string&>() && r.text == v.text;
    case nlohmann::json::value_t::boolean:
        return v.type == T::Boolean && v.boolean == j.get<bool>() && r.boolean == v.boolean;
    case nlohmann::json::value_t::number_unsigned:
        // The reported whole is compared with the tree's number converted to long long, for
        // unsigned values as well as signed ones.
        return v.type == T::Unsigned && v.unsignedValue == j.get<std::uint64_t>() && r.whole == j.get<long long>();
    case nlohmann::json::value_t::number_integer:
        return v.type == T::Integer && v.integer == j.get<std::int64_t>() && r.whole == j.get<long long>();
    case nlohmann::json::value_t::number_float: {
        // Below the smallest normal double the value may be taken as 0; nothing uses it but its kind.
        double x = j.get<double>();
        // Apart from the subnormal allowance, the comparison is exact, so the decoder must round
        // every fraction to the same double as the tree's parser. A body holding 4e-320 may decode
        // to 0 and still count as the same.
        bool close = v.fraction == x || (v.fraction == 0 && std::fpclassify(x) == FP_SUBNORMAL);
        return v.type == T::Fraction && close && r.type == ReportedValue::Type::Fraction;
    }
    // Null, objects and arrays carry no value a control takes, so each must report as Other.
    case nlohmann::json::value_t::null: return v.type == T::Null && r.type == ReportedValue::Type::Other;
    case nlohmann::json::value_t::object: return v.type == T::Object && r.type == ReportedValue::Type::Other;
    case nlohmann::json::value_t::array: return v.type == T::Array && r.type == ReportedValue::Type::Other;
    // Any other tree type, such as a discarded value, matches nothing.
    default: return false;
    }
}

// Both decoders run on the same bytes. They must agree on acceptance, word for word on the error
// text, and on every part of an accepted event. The tree's digest hashes the body after UTF-8
// repair, so the decoder's own digest must hash those same repaired bytes.
void expectSameDecision(std::string_view body) {
    std::string treeError, ownError;
    auto tree = testsupport::treeDecode(body, treeError);
    auto own = EventRequest::decode(body, ownError);
    // ASSERT, because when only one side accepts, the part comparisons below would dereference an
    // empty result.
    ASSERT_EQ(own.has_value(), tree.has_value()) << shown(body) << "\n tree: " << treeError << "\n own: " << ownError;
    EXPECT_EQ(ownError, treeError) << shown(body);
    // Both refused with the same reason, so there is nothing more to compare.
    if (!tree) return;
    EXPECT_EQ(own->session, tree->session) << shown(body);
    EXPECT_EQ(own->seq, tree->seq) << shown(body);
    EXPECT_EQ(own->control, tree->control) << shown(body);
    EXPECT_EQ(own->event, tree->event) << shown(body);
    EXPECT_EQ(own->ajaxName, tree->ajaxName) << shown(body);
    EXPECT_EQ(own->params, tree->params) << shown(body);
    EXPECT_EQ(own->digest, tree->digest) << shown(body);
    // The tree keeps the last value of each name, by name; the event keeps them all, in order.
    std::vector<JsonMember> fields = own->fields;
    // The tree's items() walks names in sorted order. The comparison by index below therefore
    // holds only if keepLastOfEachName leaves the list sorted by name.
    keepLastOfEachName(fields);
    // Checking the sizes first keeps fields[i] in range in the loop below.
    ASSERT_EQ(fields.size(), tree->fields.size()) << shown(body);
    std::size_t i = 0;
    for (const auto& [name, value] : tree->fields.items()) {
        EXPECT_EQ(fields[i].name, name) << shown(body);
        EXPECT_TRUE(same(value, fields[i].value)) << shown(body) << "\n field " << name << ": " << value.dump();
        ++i;
    }
}

// This wraps a fields text in an otherwise valid click request with a fixed session, sequence 1
// and control, so only the fields vary. For example, event(R"("a":1)") ends in "f":{"a":1}}.
std::string event(std::string_view fields) {
    return R"({"s":"SID","n":1,"c":"UniButton12","e":"click","f":{)" + std::string(fields) + "}}";
}

TEST(EventDecoder, DecidesTheFuzzSeedsAsTheTreeDoes) {
    // Each file in this directory is one body, read in binary so that its bytes reach both
    // decoders unchanged.
    std::filesystem::path seeds = std::filesystem::path(TOAST_SOURCE_DIR) / "fuzz/seeds/event_request";
    std::size_t read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        expectSameDecision(body);
        ++read;
    }
    // An empty seed directory fails here rather than passing with nothing checked.
    EXPECT_GT(read, 0u);
}

TEST(EventDecoder, DecidesHostileBodiesAsTheTreeDoes) {
    using namespace std::string_literals;
    // For repeated names, whatever the tree keeps must be what the decoder keeps. The number cases
    // sit at the edges of signed and unsigned 64 bits, double overflow, subnormals and huge
    // exponents. The sequence number is accepted only from 1 to 2^53, so 9007199254740992 passes
    // and 18446744073709551615 is refused. The 20000-deep arrays test deep nesting, and one case
    // closes a bracket short.
    const std::string cases[] = {
        // duplicate keys, at the top and inside the parameters and fields
        R"({"s":"a","s":"b","n":1,"c":"x","e":"click"})",
        R"({"s":"a","n":1,"n":2,"c":"x","e":"click"})",
        R"({"s":"a","n":1,"n":0,"c":"x","e":"click"})",
        R"({"s":5,"s":"a","n":1,"c":"x","e":"click"})",
        R"({"s":"a","s":5,"n":1,"c":"x","e":"click"})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"k":1,"k":"v"}})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"k":"v","k":1}})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"b":1,"a":2}})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"k":"1"},"p":{"j":"2"}})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"k":"1"},"p":3})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":3,"p":{"k":"1"}})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":{"k":{"deep":[1]}}})",
        event(R"("edMsg":"a","edMsg":"b","cbAutoHide":true,"cbAutoHide":false)"),
        event(R"("z":1,"a":2,"m":"x","a":"y")"),
        R"({"s":"a","n":1,"c":"x","e":"click","f":{"a":"1"},"f":{"b":"2"}})",
        R"({"s":"a","n":1,"c":"x","e":"click","f":{"a":"1"},"f":null})",
        R"({"s":"a","n":1,"c":"x","e":"click","f":[],"f":{"a":"1"}})",
        // escapes and surrogates, in values and in names
        event(R"("edMsg":"\"\\\/\b\f\n\r\t")"),
        event(R"("edMsg":"\u0041\u00e9\u20AC\uffff\u0000")"),
        event(R"("edMsg":"\ud83d\ude00 \uD83D\uDE00")"),
        event(R"("edMsg":"\ud83d")"),
        event(R"("edMsg":"\ud83dx")"),
        event(R"("edMsg":"\ud83d\u0041")"),
        event(R"("edMsg":"\ud83d\ud83d")"),
        event(R"("edMsg":"\ude00")"),
        event(R"("edMsg":"\ude00\ud83d")"),
        event(R"("edMsg":"\u12")"),
        event(R"("edMsg":"\u12g4")"),
        event(R"("edMsg":"\x41")"),
        event(R"("edMsg":"\U0041")"),
        event(R"("ed\u004dsg":"x")"),
        R"({"\u0073":"a","\u006e":1,"c":"x","e":"click"})",
        R"({"s":"a\u0000b","n":1,"c":"x\"y","e":"click"})",
        // raw bytes inside texts
        event("\"edMsg\":\"a\tb\""),
        event("\"edMsg\":\"a\nb\""),
        event("\"edMsg\":\"a\x7f\""),
        event("\"edMsg\":\"\xC3\xA9\xF0\x9F\x98\x80\""),
        event("\"edMsg\":\"\xED\xA0\x80\""),
        event("\"edMsg\":\"\xC0\xAF\""),
        event("\"edMsg\":\"\xFF\""),
        "{\"s\":\"a\xFF\",\"n\":1,\"c\":\"x\",\"e\":\"click\"}",
        // nesting
        event(R"("a":{"b":{"c":[{"d":[]}]}})"),
        event(R"("a":[1,[2,[3,{"x":[]}]],{}])"),
        event(std::string(5000, '[') + std::string(5000, ']')),
        event("\"a\":" + std::string(20000, '[') + std::string(20000, ']')),
        event("\"a\":" + std::string(20000, '[') + std::string(19999, ']')),
        event(R"("a":[1,])"),
        event(R"("a":[,1])"),
        event(R"("a":{"k"})"),
        event(R"("a":{"k":})"),
        event(R"("a":{,})"),
        event(R"("a":{"k":1,})"),
        event(R"("a":[}])"),
        event(R"("a":{]})"),
        // numbers
        event(R"("edDelay":-0)"),
        event(R"("edDelay":0)"),
        event(R"("edDelay":-0.0)"),
        event(R"("edDelay":1e2)"),
        event(R"("edDelay":1E+2)"),
        event(R"("edDelay":1e-2)"),
        event(R"("edDelay":2.5)"),
        event(R"("edDelay":01)"),
        event(R"("edDelay":00)"),
        event(R"("edDelay":-01)"),
        event(R"("edDelay":1.)"),
        event(R"("edDelay":.5)"),
        event(R"("edDelay":+1)"),
        event(R"("edDelay":-)"),
        event(R"("edDelay":1e)"),
        event(R"("edDelay":1e+)"),
        event(R"("edDelay":0x10)"),
        event(R"("edDelay":1.5.2)"),
        event(R"("edDelay":9223372036854775807)"),
        event(R"("edDelay":9223372036854775808)"),
        event(R"("edDelay":18446744073709551615)"),
        event(R"("edDelay":18446744073709551616)"),
        event(R"("edDelay":-9223372036854775808)"),
        event(R"("edDelay":-9223372036854775809)"),
        event(R"("edDelay":1e308)"),
        event(R"("edDelay":1.7976931348623157e308)"),
        event(R"("edDelay":1.7976931348623159e308)"),
        event(R"("edDelay":1e309)"),
        event(R"("edDelay":-1e309)"),
        event(R"("edDelay":1e-400)"),
        event(R"("edDelay":4e-320)"),
        event(R"("edDelay":0e999999999999999999999)"),
        event(R"("edDelay":1e999999999999999999999)"),
        event(R"("edDelay":1e-999999999999999999999)"),
        event(R"("edDelay":0.000000000000000000000000000001e330)"),
        event("\"edDelay\":1" + std::string(400, '0')),
        event("\"edDelay\":1" + std::string(300, '0')),
        event("\"edDelay\":0." + std::string(400, '0') + "1"),
        R"({"s":"a","n":-0,"c":"x","e":"click"})",
        R"({"s":"a","n":1e0,"c":"x","e":"click"})",
        R"({"s":"a","n":1.0,"c":"x","e":"click"})",
        R"({"s":"a","n":01,"c":"x","e":"click"})",
        R"({"s":"a","n":9007199254740992,"c":"x","e":"click"})",
        R"({"s":"a","n":18446744073709551615,"c":"x","e":"click"})",
        R"({"s":"a","n":true,"c":"x","e":"click"})",
        // literals
        event(R"("cbAutoHide":tru)"),
        event(R"("cbAutoHide":truex)"),
        event(R"("cbAutoHide":True)"),
        event(R"("cbAutoHide":nul)"),
        event(R"("cbAutoHide":null)"),
        event(R"("cbAutoHide":false)"),
        // whitespace, byte order marks, NUL bytes, and what stands after the object
        " \t\r\n" + event(R"("a":1)") + " \t\r\n",
        event(R"( "a" : 1 , "b" : [ 1 , 2 ] )"),
        "{ \"s\" : \"a\" , \"n\" : 1 , \"c\" : \"x\" , \"e\" : \"click\" }",
        "\f" + event(R"("a":1)"),
        event(R"("a":1)") + "\v",
        event(R"("a":1)") + "\xC2\xA0",
        "\xEF\xBB\xBF" + event(R"("a":1)"),
        "\xEF\xBB\xBF\xEF\xBB\xBF" + event(R"("a":1)"),
        "\xEF\xBB" + event(R"("a":1)"),
        "\xEF" + event(R"("a":1)"),
        " \xEF\xBB\xBF" + event(R"("a":1)"),
        "\xFE\xFF" + event(R"("a":1)"),
        event(R"("a":1)") + "\0"s,
        event(R"("a":1)") + "\0garbage"s,
        event(R"("a":1)") + " \0 {]"s,
        "\0"s + event(R"("a":1)"),
        event("\"a\":1\0"s),
        event("\"a\"\0:1"s),
        event("\"a\0\":1"s),
        event(R"("a":1)") + "}",
        event(R"("a":1)") + "{}",
        event(R"("a":1)") + "x",
        event(R"("a":1)") + "\xFF",
        // not an object, or no object at all
        "",
        " ",
        "\0"s,
        "null",
        "[]",
        "\"s\"",
        "1",
        "{",
        "}",
        "{}",
        "{\"s\"}",
        "{\"s\":}",
        "{\"s\":\"a\",}",
        "{,\"s\":\"a\"}",
        "{\"s\" \"a\"}",
        "{'s':'a'}",
        "{s:\"a\"}",
        "{\"s\":\"a\" /* c */}",
        "{\"s\":\"a\"} // c",
        // parts of the wrong kind
        R"({"s":null,"n":1,"c":"x","e":"click"})",
        R"({"s":"a","n":1,"c":null,"e":"click"})",
        R"({"s":"a","n":1,"c":"x","e":1})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","a":null})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":null})",
        R"({"s":"a","n":1,"c":"x","e":"ajax","p":"k"})",
        R"({"s":"a","n":1,"c":"x","e":"click","f":[]})",
        R"({"s":"a","n":1,"c":"x","e":"click","f":{}})",
        R"({"s":"a","n":1,"c":"x","e":"click","p":{},"f":{}})",
        R"({"sn":"a","n":1,"c":"x","e":"click"})",
        R"({"S":"a","n":1,"c":"x","e":"click","x":{"s":"b"}})",
    };
    // Each body is decided on its own, so one disagreement does not hide the rest.
    for (const std::string& body : cases) expectSameDecision(body);
}

TEST(EventDecoder, DecidesEveryCutAndBrokenByteOfValidBodiesAsTheTreeDoes) {
    // These valid bodies cover padded texts, an ajax call with parameters, escapes with surrogate
    // pairs, a fraction with an exponent, the largest unsigned value, and a byte order mark before
    // raw multibyte text.
    const std::string bodies[] = {
        event(R"("cbFonteAwesomeIcon":"at                  ","cbAutoHide":true,"edDelay":"5000",)"
              R"("cbPosition":"TopRight ","edTitle":"","edMsg":"","cbCalback":false)"),
        R"({"s":"SID","n":3,"c":"MainForm","e":"ajax","a":"CallBackNotify","p":{"ticket":"{2ACD2CE7}"}})",
        event(R"("edMsg":"\u00e9\ud83d\ude00\n\"","edDelay":-12.5e-3,"x":[1,{"y":null}],"n":18446744073709551615)"),
        "\xEF\xBB\xBF" + event("\"edMsg\":\"\xC3\xA9\xF0\x9F\x98\x80\""),
    };
    // These are structural characters, the characters that start or continue numbers, escapes and
    // literals, and three bytes that break UTF-8. 0xFF is never valid, 0xC3 opens a two-byte
    // sequence, and 0xBF can only continue one.
    const char broken[] = {'\0',
                           '"',
                           '\\',
                           '{',
                           '}',
                           '[',
                           ']',
                           ',',
                           ':',
                           ' ',
                           '0',
                           '-',
                           'e',
                           '.',
                           'u',
                           't',
                           static_cast<char>(0xFF),
                           static_cast<char>(0xC3),
                           static_cast<char>(0xBF)};
    for (const std::string& body : bodies) {
        expectSameDecision(body);
        // Every proper prefix is checked, from the empty body up to one byte short. The whole body
        // was checked just above.
        for (std::size_t n = 0; n < body.size(); ++n) expectSameDecision(body.substr(0, n));
        for (std::size_t i = 0; i < body.size(); ++i)
            for (char b : broken) {
                std::string changed = body;
                changed[i] = b;
                expectSameDecision(changed);
                // The insert goes at the same position after the replacement, so this body holds
                // the broken byte twice. For "{x}" at position 1 with '"', the two bodies are
                // "{\"}" and "{\"\"}".
                changed.insert(i, 1, b);
                expectSameDecision(changed);
            }
    }
}

} // namespace
