// The decoding of an event body: what it takes, and why a body is no event request, told for the
// first of its faults in the order the request is read.
#include "platform/web/EventRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each body must be refused and the error must be the exact reason text, so a change of wording or
// of the order of checks fails here.
TEST(EventRequest, RefusesABodyForItsFirstFault) {
    struct Case {
        const char* body;
        const char* reason;
    };
    // The last three cases each have several faults and show the order of checks: session,
    // sequence number, control and event, parameters, field values. The sequence number must be a
    // whole number of at least 1: absent, 0, -1, 1.5, a text and 9007199254740993 (2^53 + 1) are
    // refused, while the next test takes 2^53. A non-text ajax name gets the same reason as a
    // missing control, and a non-text parameter is named by its key.
    const Case cases[] = {
        {"not json", "The event request is not a JSON object."},
        {R"(["s"])", "The event request is not a JSON object."},
        {R"({"n":1,"c":"b","e":"click"})", "The event request names no session."},
        {R"({"s":5,"n":1,"c":"b","e":"click"})", "The event request names no session."},
        {R"({"s":"x","c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":0,"c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":-1,"c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":1.5,"c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":"1","c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":9007199254740993,"c":"b","e":"click"})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":1,"e":"click"})", "The event request names no control or event."},
        {R"({"s":"x","n":1,"c":"b"})", "The event request names no control or event."},
        {R"({"s":"x","n":1,"c":"b","e":"ajax","a":3})", "The event request names no control or event."},
        {R"({"s":"x","n":1,"c":"b","e":"ajax","p":[]})", "The event parameters are not an object."},
        {R"({"s":"x","n":1,"c":"b","e":"ajax","p":{"ok":"1","ticket":2}})",
         "The event parameter ticket is not a text."},
        {R"({"s":"x","n":1,"c":"b","e":"click","f":"edMsg"})", "The field values are not an object."},
        // Several faults: the first part read names it.
        {R"({"n":0,"f":1})", "The event request names no session."},
        {R"({"s":"x","n":0,"p":1})", "The event request has no valid sequence number."},
        {R"({"s":"x","n":1,"c":"b","e":"click","p":1,"f":1})", "The event parameters are not an object."},
    };
    // decode gives a falsy result on refusal and writes the reason into error, which starts empty
    // for each case.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(EventRequest::decode(c.body, error)) << c.body;
        EXPECT_EQ(error, c.reason) << c.body;
    }
}

TEST(EventRequest, TakesEveryPartOfAnEvent) {
    std::string error;
    // One body with every part: an ajax name, a text parameter and two field values, one a text
    // and one a boolean.
    auto ev = EventRequest::decode(R"({"s":"sid","n":9007199254740992,"c":"MainForm","e":"ajax","a":"CallBackNotify",)"
                                   R"("p":{"ticket":"t"},"f":{"edMsg":"m","cbAutoHide":true}})",
                                   error);
    ASSERT_TRUE(ev) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(ev->session, "sid");
    // 2^53 is the largest sequence number taken; one more is refused in the test above.
    EXPECT_EQ(ev->seq, std::uint64_t{1} << 53);
    EXPECT_EQ(ev->control, "MainForm");
    EXPECT_EQ(ev->event, "ajax");
    EXPECT_EQ(ev->ajaxName, "CallBackNotify");
    EXPECT_EQ(ev->params, (std::map<std::string, std::string>{{"ticket", "t"}}));
    ASSERT_EQ(ev->fields.size(), 2u); // in the order of the body
    EXPECT_EQ(ev->fields[0].name, "edMsg");
    EXPECT_EQ(ev->fields[0].value.text, "m");
    EXPECT_EQ(ev->fields[1].name, "cbAutoHide");
    // Field values keep their JSON type, so the boolean stays a Boolean rather than becoming text.
    EXPECT_EQ(ev->fields[1].value.type, JsonValue::Type::Boolean);
    EXPECT_TRUE(ev->fields[1].value.boolean);

    // The parts that may be missing are empty, and the same body is known by the same digest.
    const char* click = R"({"s":"sid","n":1,"c":"btnInfo","e":"click"})";
    // Two decodings of one body must give equal digests, so the digest depends on the body alone.
    auto a = EventRequest::decode(click, error), b = EventRequest::decode(click, error);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ajaxName, "");
    EXPECT_TRUE(a->params.empty());
    EXPECT_TRUE(a->fields.empty());
    EXPECT_EQ(a->digest, b->digest);
}

} // namespace
