// What a session keeps of the texts the browser sends: bounded per field, per page and per Ajax
// event, refused whole beyond that, and every refusal answered so that the session goes on; and
// the refusals' effect on the sequence numbers, which the browser runtime must be able to tell.
#include "platform/Limits.h"
#include "tests/http/ServerFixture.h"
#include "tests/support/ProcessReadings.h"

using namespace testhttp;
using nlohmann::json;
using testsupport::residentKiB;

namespace {

class FieldLimits : public SharedServer {};

// A text of `characters` code points mixing one, two and four byte characters with a control
// character (six bytes once escaped in a script): counted as characters, never as bytes.
std::string textOf(std::size_t characters) {
    static const std::string unit = "\xC3\xA9\x01\xF0\x9D\x84\x9E"
                                    "a"; // é, U+0001, 𝄞, a
    std::string t;
    for (std::size_t i = 0; i + 4 <= characters; i += 4) t += unit;
    t.append(characters % 4, 'a');
    return t;
}

// The page's text fields, those whose text a handler puts in its script first.
const char* const textFields[] = {
    "edMsg",         "edTitle",   "cbImg",      "cbSounds",   "cbUrl", "edBadgeInfo", "cbFonteAwesomeIcon",
    "cbTandsBrands", "cbPrimary", "cbPosition", "cbBadgeType"};

TEST_F(FieldLimits, ARefusalSaysWhetherItUsedTheNumberAndTheSessionGoesOn) {
    std::string sid = server().newSession();
    struct Step {
        const char* name;
        std::string body;
        int status;
        bool numberUsed;
    };
    auto edMsg = [&](std::uint64_t n, std::size_t size) {
        return TestServer::event(sid, n, "UniButton12", "click", {{"edMsg", std::string(size, 'x')}});
    };
    // Over the body limit, refused from its headers alone (its body would meet a closed connection).
    std::string over = edMsg(1, 70000);
    std::string raw = server().sendRaw("POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                       "Content-Length: " +
                                       std::to_string(over.size()) + "\r\n\r\n");
    EXPECT_EQ(TestServer::statusOf(raw), 413);
    EXPECT_NE(raw.find("\r\nX-Uni-Sequence: unused\r\n"), std::string::npos) << raw;
    const Step steps[] = {
        {"a normal click", TestServer::event(sid, 1, "btnInfo"), 200, true},
        {"no JSON", "s=" + sid, 400, false},
        {"a lone surrogate", R"({"s":")" + sid + R"(","n":2,"c":"btnInfo","e":"click","f":{"edMsg":"\ud800"}})", 400,
         false},
        {"a message one character too long", edMsg(2, limits::fieldTextLimit + 1), 400, true},
        {"an unknown control", TestServer::event(sid, 3, "btnNothing"), 400, true},
        {"a field of the wrong type", TestServer::event(sid, 4, "btnInfo", "click", {{"edMsg", 5}}), 400, true},
        {"a ticket too long",
         TestServer::event(sid, 5, "MainForm", "ajax", json::object(), "CallBackNotify",
                           {{"ticket", std::string(limits::eventParamsLimit, 't')}}),
         400, true},
        {"a message at its limit", edMsg(6, limits::fieldTextLimit), 200, true},
    };
    for (const Step& s : steps) {
        Response r = server().post("/uni/event", s.body);
        EXPECT_EQ(r.result_int(), s.status) << s.name;
        EXPECT_EQ(r["X-Uni-Sequence"], s.numberUsed ? "" : "unused") << s.name;
        EXPECT_EQ(r["X-Uni-Page"], "") << s.name;
    }
    Response next = server().post("/uni/event", TestServer::event(sid, 7, "UniButton12"));
    EXPECT_EQ(next.result_int(), 200);
    EXPECT_NE(next.body().find("\"" + std::string(limits::fieldTextLimit, 'x') + "\""), std::string::npos);
}

TEST(SessionMemory, TextsBeyondTheirLimitsAreRefusedAndResidentSizeStaysWithinTheCeiling) {
    TestServer server;
    struct Row {
        std::size_t fields, size;
        bool refused;
    };
    // The fields not filled keep their start texts (about a hundred characters together).
    const Row rows[] = {
        {1, limits::fieldTextLimit, false},
        {1, limits::fieldTextLimit + 1, true},
        {1, 15000, true},
        {2, 960, false},
        {3, 700, true},
        {11, 186, false},
        {11, 187, true},
        {11, limits::fieldTextLimit, true},
    };
    constexpr int sessionsPerRow = 40;
    auto fill = [](const Row& row) {
        json f = json::object();
        for (std::size_t i = 0; i < row.fields; ++i) f[textFields[i]] = textOf(row.size);
        return f;
    };
    // The server's own buffers and caches first, at the largest event that is taken.
    for (int i = 0; i < 10; ++i) {
        std::string sid = server.newSession();
        server.post("/uni/event", TestServer::event(sid, 1, "UniButton12", "click", fill({11, 186, false})));
    }
    long before = residentKiB(server.pid());
    ASSERT_GT(before, 0);
    int sessions = 0;
    for (const Row& row : rows) {
        std::string label = std::to_string(row.fields) + " fields of " + std::to_string(row.size);
        for (int i = 0; i < sessionsPerRow; ++i, ++sessions) {
            std::string sid = server.newSession();
            Response r = server.post("/uni/event", TestServer::event(sid, 1, "UniButton12", "click", fill(row)));
            ASSERT_EQ(r.result_int(), row.refused ? 400 : 200) << label;
            if (row.refused) {
                EXPECT_NE(r.body().find("too long"), std::string::npos) << label << ": " << r.body();
            }
            // The session goes on; a refused event left the message as it was.
            Response next = server.post("/uni/event", TestServer::event(sid, 2, "UniButton12"));
            ASSERT_EQ(next.result_int(), 200) << label;
            if (row.refused) {
                EXPECT_NE(next.body().find("notifyWithTicket(\"\",\"\","), std::string::npos) << label;
            }
        }
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer freed memory waits in a quarantine, and the resident size tells nothing of
    // what the server keeps.
    long grown = residentKiB(server.pid()) - before;
    EXPECT_LE(grown * 1024, static_cast<long>(sessions * limits::sessionMemoryLimit))
        << grown << " KiB for " << sessions << " sessions";
#endif
}

} // namespace
