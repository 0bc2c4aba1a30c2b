// The first page and the static files, against the real executable.
#include "tests/http/ServerFixture.h"

#include <regex>

using namespace testhttp;

namespace {

class FirstPage : public SharedServer {};

TEST_F(FirstPage, NamesTheTrimmedTitleAsServerSoftware) {
    // Two blanks inside the title stay; every answer carries it, refusals too.
    for (const char* target : {"/", "/uni/runtime.js", "/files/css/notify.css", "/nothing-here"}) {
        Response r = server().get(target);
        EXPECT_EQ(r[http::field::server], "uniGUI KWIL (Quorvane  Project)") << target;
    }
    Response refused = server().post("/uni/event", "{");
    EXPECT_EQ(refused.result_int(), 400);
    EXPECT_EQ(refused[http::field::server], "uniGUI KWIL (Quorvane  Project)");
}

} // namespace
