// HTTP framing and limits: requests whose framing two parsers could read differently are refused
// and their connection closed, so that nothing smuggled inside them is ever run as a request.
#include "platform/Limits.h"
#include "tests/http/robustness_client.h"

using namespace testhttp;

namespace {

class HttpFraming : public SharedServer {};

// What follows each malformed request on the same connection: a second request that must never
// be answered.
const std::string smuggled = "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string post = "POST /uni/event HTTP/1.1\r\nHost: x\r\n";

struct Case {
    const char* name;
    std::string bytes;
    int status;
};

std::string chunkOf(size_t n) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return size + std::string(n, 'a') + "\r\n";
}

TEST_F(HttpFraming, RefusedRequestsAreAnsweredOnceAndTheConnectionCloses) {
    const Case cases[] = {
        // Both framings, either order.
        {"content-length then chunked",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"chunked then content-length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"gzip then content-length", post + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello" + smuggled,
         400},
        // Transfer codings other than a lone "chunked".
        {"gzip only", post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, 400},
        {"chunked, then gzip", post + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"gzip, then chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         400},
        {"chunked on HTTP/1.0",
         "POST /uni/event HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         400},
        // Content-Length that is not one plain number.
        {"negative length", post + "Content-Length: -1\r\n\r\n" + smuggled, 400},
        {"signed length", post + "Content-Length: +5\r\n\r\nhello" + smuggled, 400},
        {"list of lengths", post + "Content-Length: 1,2\r\n\r\nab" + smuggled, 400},
        {"list of equal lengths", post + "Content-Length: 2, 2\r\n\r\nab" + smuggled, 400},
        {"two different lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab" + smuggled, 400},
        {"the same length twice", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab" + smuggled, 400},
        {"hexadecimal length", post + "Content-Length: 0x2\r\n\r\nab" + smuggled, 400},
        {"length past 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n" + smuggled, 400},
        // Line structure.
        {"obs-fold", "GET / HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n b\r\n\r\n" + smuggled, 400},
        {"obs-fold with a tab", "GET / HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n\tb\r\n\r\n" + smuggled, 400},
        {"bare LF everywhere", "GET / HTTP/1.1\nHost: x\n\n" + smuggled, 400},
        {"bare LF after a field", "GET / HTTP/1.1\r\nHost: x\nX-A: b\r\n\r\n" + smuggled, 400},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n" + smuggled, 400},
        {"NUL in a value", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29) + smuggled, 400},
        {"not a request line", "HELLO\r\n\r\n" + smuggled, 400},
        // Host: exactly one on HTTP/1.1, and a valid one.
        {"no Host", "GET / HTTP/1.1\r\nX-A: b\r\n\r\n" + smuggled, 400},
        {"two Host fields", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + smuggled, 400},
        {"the same Host twice", "GET / HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n" + smuggled, 400},
        {"two Host fields on HTTP/1.0",
         "GET / HTTP/1.0\r\nConnection: keep-alive\r\nHost: x\r\nHost: y\r\n\r\n" + smuggled, 400},
        {"Host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n" + smuggled, 400},
        {"Host with a path", "GET / HTTP/1.1\r\nHost: x/y\r\n\r\n" + smuggled, 400},
        {"Host with user info", "GET / HTTP/1.1\r\nHost: u@x\r\n\r\n" + smuggled, 400},
        {"Host with a port that is no number", "GET / HTTP/1.1\r\nHost: x:8o\r\n\r\n" + smuggled, 400},
        {"Host with two ports", "GET / HTTP/1.1\r\nHost: x:1:2\r\n\r\n" + smuggled, 400},
        {"Host, an unclosed IPv6 literal", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n" + smuggled, 400},
        {"Host, a broken percent escape", "GET / HTTP/1.1\r\nHost: x%4\r\n\r\n" + smuggled, 400},
        // Chunks.
        {"chunk size past 64 bits", post + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n" + smuggled,
         400},
        {"chunk size not hex", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled, 400},
        // Chunk lines the parser would wait on until the read time-out, refused at once.
        {"chunk size line ended by a bare LF",
         post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n" + smuggled, 400},
        {"second chunk line ended by a bare LF",
         post + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n5\nhello\r\n0\r\n\r\n" + smuggled, 400},
        {"last chunk line ended by a bare LF", post + "Transfer-Encoding: chunked\r\n\r\n0\n\r\n" + smuggled, 400},
        {"chunk line that never ends", post + "Transfer-Encoding: chunked\r\n\r\n5;x=" + std::string(9000, 'a'), 400},
        // Limits: refused from the header or chunk size alone, before the body is sent.
        {"declared body over the limit", post + "Content-Length: 65537\r\n\r\n", 413},
        {"one chunk over the limit", post + "Transfer-Encoding: chunked\r\n\r\n10001\r\n", 413},
        {"chunks adding up over the limit",
         post + "Transfer-Encoding: chunked\r\n\r\n" + chunkOf(30000) + chunkOf(30000) + "2000\r\n", 413},
        {"headers over 8 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n" + smuggled,
         431},
    };
    for (const Case& c : cases) {
        RawConnection conn(server().port());
        conn.send(c.bytes);
        auto r = conn.read();
        ASSERT_TRUE(r) << c.name << ": no answer";
        EXPECT_EQ(r->result_int(), c.status) << c.name;
        EXPECT_EQ(std::string((*r)[http::field::connection]), "close") << c.name;
        int more = -1;
        EXPECT_TRUE(conn.closedByServer(&more)) << c.name << ": the connection stayed open";
        EXPECT_EQ(more, 0) << c.name << ": the smuggled request was answered";
    }
    expectNormalSession(server());
}

TEST_F(HttpFraming, TargetsAndHostsOfHttp11AreServed) {
    struct Served {
        const char* name;
        std::string bytes;
        const char* contentType;
    };
    const Served cases[] = {
        {"absolute-form root", "GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n", "text/html; charset=utf-8"},
        {"absolute-form with a port", "GET http://127.0.0.1:8077/uni/runtime.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "text/css; charset=utf-8"},
        {"absolute-form with a query", "GET https://x/uni/runtime.css?v=2 HTTP/1.1\r\nHost: x\r\n\r\n",
         "text/css; charset=utf-8"},
        {"absolute-form without a path, scheme in capitals", "GET HTTP://x HTTP/1.1\r\nHost: x\r\n\r\n",
         "text/html; charset=utf-8"},
        {"Host with a port", "GET /uni/runtime.css HTTP/1.1\r\nHost: 127.0.0.1:8077\r\n\r\n",
         "text/css; charset=utf-8"},
        {"Host, an IPv6 literal", "GET /uni/runtime.css HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", "text/css; charset=utf-8"},
        {"Host, a name with escapes", "GET /uni/runtime.css HTTP/1.1\r\nHost: my-host.local%41\r\n\r\n",
         "text/css; charset=utf-8"},
        {"empty Host", "GET /uni/runtime.css HTTP/1.1\r\nHost:\r\n\r\n", "text/css; charset=utf-8"},
        {"HTTP/1.0 without Host", "GET /uni/runtime.css HTTP/1.0\r\n\r\n", "text/css; charset=utf-8"},
    };
    for (const Served& c : cases) {
        RawConnection conn(server().port());
        conn.send(c.bytes);
        auto r = conn.read();
        ASSERT_TRUE(r) << c.name << ": no answer";
        EXPECT_EQ(r->result_int(), 200) << c.name;
        EXPECT_EQ(std::string((*r)[http::field::content_type]), c.contentType) << c.name;
    }
}

TEST_F(HttpFraming, TooManyHeaderFieldsAreRefused) {
    std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i) many += "X-F" + std::to_string(i) + ": v\r\n";
    ASSERT_LT(many.size(), 8000u); // small enough for the size limit: the count refuses it
    RawConnection conn(server().port());
    conn.send(many + "\r\n" + smuggled);
    auto r = conn.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result_int(), 431);
    int more = -1;
    EXPECT_TRUE(conn.closedByServer(&more));
    EXPECT_EQ(more, 0);

    // A browser's ordinary header block passes.
    std::string usual = "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 30; ++i) usual += "X-F" + std::to_string(i) + ": v\r\n";
    RawConnection ok(server().port());
    ok.send(usual + "\r\n");
    auto r2 = ok.read();
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->result_int(), 200);
    expectNormalSession(server());
}

TEST_F(HttpFraming, KeptAliveConnectionsReadEachRequestWhole) {
    // Bodies on requests that take none are read and dropped; the next request on the connection
    // is the one that follows the body, never a piece of it.
    struct Keep {
        const char* name;
        std::string first;
    };
    const Keep cases[] = {
        {"GET with a length", "GET /uni/runtime.js HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                  std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled},
        {"GET with chunks", "GET /uni/runtime.js HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                chunkOf(smuggled.size()) + "0\r\n\r\n"},
        {"an event refused for its body", post + "Content-Length: 1\r\n\r\n{"},
        {"a valid chunked event body",
         post + "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"s\r\n5\r\n\":\"x\"\r\n1\r\n}\r\n0\r\n\r\n"},
    };
    for (const Keep& c : cases) {
        RawConnection conn(server().port());
        conn.send(c.first + "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n");
        auto a = conn.read();
        auto b = conn.read();
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_NE(a->result_int(), 0) << c.name;
        EXPECT_NE(std::string((*a)[http::field::connection]), "close") << c.name;
        EXPECT_EQ(b->result_int(), 200) << c.name;
        EXPECT_EQ(std::string((*b)[http::field::content_type]), "text/css; charset=utf-8") << c.name;
    }
    expectNormalSession(server());
}

TEST_F(HttpFraming, ARequestThatComesInPiecesIsReadAsOne) {
    // Whatever the cut, what came first is kept until the rest comes, and the request that
    // follows in the same piece as the end is read after it. A body longer than one read, in
    // blanks that JSON allows, comes in more reads than one.
    std::string sid = server().newSession();
    const std::string next = "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Cut {
        const char* name;
        std::size_t padding; // blanks at the start of the body
        std::string (*at)(const std::string& request, std::size_t headerEnd);
    };
    const Cut cuts[] = {
        {"in the request line", 0, [](const std::string&, std::size_t) { return std::string("POST /un"); }},
        {"in a header field", 0,
         [](const std::string& r, std::size_t) { return r.substr(0, r.find("Content-Type") + 7); }},
        {"before the empty line", 0, [](const std::string& r, std::size_t end) { return r.substr(0, end - 2); }},
        {"at the end of the header", 0, [](const std::string& r, std::size_t end) { return r.substr(0, end); }},
        {"in the body", 0, [](const std::string& r, std::size_t end) { return r.substr(0, end + 7); }},
        {"in a body longer than one read", 2 * limits::readPiece,
         [](const std::string& r, std::size_t end) { return r.substr(0, end + 1); }},
    };
    std::uint64_t n = 0;
    for (const Cut& c : cuts) {
        std::string body = TestServer::event(sid, ++n, "btnInfo");
        body.insert(1, c.padding, ' ');
        std::string request = eventRequest(body);
        std::string first = c.at(request, request.find("\r\n\r\n") + 4);
        RawConnection conn(server().port());
        ASSERT_TRUE(conn.send(first)) << c.name;
        // Long enough for the server to read the first piece by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(conn.send(request.substr(first.size()) + next)) << c.name;
        auto a = conn.read();
        auto b = conn.read();
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(a->result_int(), 200) << c.name << ": " << a->body();
        EXPECT_NE(a->body().find("notify(\"info\""), std::string::npos) << c.name << ": " << a->body();
        EXPECT_EQ(b->result_int(), 200) << c.name;
        EXPECT_EQ(std::string((*b)[http::field::content_type]), "text/css; charset=utf-8") << c.name;
    }
}

TEST_F(HttpFraming, ARequestAroundTheSizeOfOneReadIsReadWholeWithTheOneAfterIt) {
    // A connection reads a little at a time into a buffer of its own, and the rest of a read that
    // fills it at once: a request that ends at that edge, or just past it, or runs on into the
    // request that follows it in the same piece, is read as it came.
    std::string sid = server().newSession();
    const std::string next = "GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::size_t one = limits::waitPiece;
    const std::size_t sizes[] = {one - 1, one, one + 1, 2 * one, 2 * one + 1, one + limits::readPiece};
    std::uint64_t n = 0;
    for (std::size_t size : sizes) {
        std::string body = TestServer::event(sid, ++n, "btnInfo");
        std::string request = eventRequest(body);
        ASSERT_LT(request.size() + 2, size); // room for the padding, whose length can add a digit
        body.insert(1, size - request.size(), ' ');
        request = eventRequest(body);
        body.erase(1, request.size() - size);
        request = eventRequest(body);
        ASSERT_EQ(request.size(), size);
        for (const std::string& piece : {request, request + next}) {
            SCOPED_TRACE(std::to_string(size) + (piece.size() > size ? " with the next request" : ""));
            RawConnection conn(server().port());
            ASSERT_TRUE(conn.send(piece));
            auto a = conn.read();
            ASSERT_TRUE(a);
            EXPECT_EQ(a->result_int(), 200) << a->body();
            EXPECT_NE(a->body().find("notify(\"info\""), std::string::npos) << a->body();
            if (piece.size() == size) continue;
            auto b = conn.read();
            ASSERT_TRUE(b);
            EXPECT_EQ(std::string((*b)[http::field::content_type]), "text/css; charset=utf-8");
        }
    }
}

TEST_F(HttpFraming, AClientThatAsksBeforeSendingItsBodyIsToldToGoOn) {
    std::string sid = server().newSession();
    std::string body = TestServer::event(sid, 1, "btnInfo");
    auto head = [](const std::string& expect, std::size_t length) {
        return "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nExpect: " + expect +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    {
        // The body is sent only after the interim answer, as curl does.
        RawConnection conn(server().port());
        conn.send(head("100-continue", body.size()));
        auto interim = conn.read();
        ASSERT_TRUE(interim);
        EXPECT_EQ(interim->result_int(), 100);
        conn.send(body);
        auto r = conn.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), 200);
        EXPECT_NE(r->body().find("notify("), std::string::npos);
    }
    {
        // A body over the limit is refused at once, without an invitation to send it.
        RawConnection conn(server().port());
        conn.send(head("100-Continue", limits::bodyLimit + 1));
        auto r = conn.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), 413);
        EXPECT_TRUE(conn.closedByServer());
    }
    {
        // Nothing to wait for: no body, no interim answer.
        RawConnection conn(server().port());
        conn.send("GET /uni/runtime.css HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n\r\n");
        auto r = conn.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result_int(), 200);
    }
    expectNormalSession(server());
}

TEST_F(HttpFraming, NoLineBreakFromARequestReachesAnAnswerHeader) {
    // Line breaks in every place a request can carry them: none makes a header of its own.
    std::string sid = server().newSession();
    const std::pair<const char*, std::string> cases[] = {
        {"path", "GET /files/a%0d%0aSet-Cookie:%20x=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"query", "GET /?a=%0d%0aSet-Cookie:%20x=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"session id", eventRequest(R"({"s":"a\r\nSet-Cookie: x=1","n":1,"c":"btnInfo","e":"click"})")},
        {"control name", eventRequest(R"({"s":")" + sid + R"(","n":1,"c":"x\r\nSet-Cookie: x=1","e":"click"})")},
        {"event name",
         eventRequest(R"({"s":")" + sid + R"(","n":1,"c":"MainForm","e":"ajax","a":"\r\nSet-Cookie: x=1","p":{}})")},
    };
    for (auto& [name, bytes] : cases) {
        RawConnection conn(server().port());
        conn.send(bytes);
        auto r = conn.read();
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->count(http::field::set_cookie), 0u) << name;
        for (const auto& f : *r)
            EXPECT_EQ(f.value().find_first_of("\r\n"), std::string::npos) << name << ": " << f.name_string();
    }
    expectNormalSession(server());
}

} // namespace
