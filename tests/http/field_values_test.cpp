// Field values that an event reports more than once, or that no control takes: the last value of a
// name is the one that counts, and a refusal names the first field by name that cannot be taken.
#include "platform/Limits.h"
#include "tests/http/ServerFixture.h"

using namespace testhttp;

namespace {

class FieldValues : public SharedServer {};

TEST_F(FieldValues, TheLastValueOfANameCountsAndARefusalNamesTheFirstByName) {
    const std::string initNotify = R"($(".toast-container" ).detach();initNotify (")";
    const std::string tooLong = std::string(limits::fieldTextLimit + 1, 'x');
    struct Case {
        const char* name;
        std::string fields;
        unsigned status;
        std::string answer;
    } cases[] = {
        {"a wrong value, then the right one", R"("edDelay":true,"edDelay":"2000","cbAutoHide":false)", 200,
         initNotify + R"(2000", "false","", "", "TopRight");)"},
        {"the right value, then a wrong one", R"("edDelay":"2000","edDelay":true)", 400,
         "The field value for edDelay cannot be taken."},
        {"checked, then unchecked", R"("cbAutoHide":true,"cbAutoHide":false)", 200,
         initNotify + R"(5000", "false","", "", "TopRight");)"},
        {"two faults, the later name first in the body", R"("zz":"1","cbAutoHide":"x")", 400,
         "The field value for cbAutoHide cannot be taken."},
        {"capitals stand before small letters", R"("cbAutoHide":"x","MainForm":"1")", 400,
         "The field value for MainForm cannot be taken."},
        {"no such field, whatever its last value", R"("nope":1,"nope":"x")", 400,
         "The field value for nope cannot be taken."},
        {"a text too long, then a short one", R"("edMsg":")" + tooLong + R"(","edMsg":"")", 200,
         initNotify + R"(5000", "true","", "", "TopRight");)"},
        {"a short text, then one too long", R"("edMsg":"","edMsg":")" + tooLong + '"', 400,
         "The text for edMsg is too long: at most " + std::to_string(limits::fieldTextLimit) + " characters."},
    };
    for (const Case& c : cases) {
        std::string sid = server().newSession();
        Response r = server().post("/uni/event", R"({"s":")" + sid + R"(","n":1,"c":"UniButton9","e":"click","f":{)" +
                                                     c.fields + "}}");
        EXPECT_EQ(r.result_int(), c.status) << c.name;
        EXPECT_EQ(r.body(), c.answer) << c.name;
        EXPECT_EQ(std::string(r["X-Uni-Sequence"]), "") << c.name; // refused in its turn: the number is used
    }
}

} // namespace
