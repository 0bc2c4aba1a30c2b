// The request handler built from its parts alone, with no listener and no started module: the
// framework's own answers, their headers, and a first page that has no class to make.
#include "IdleServerModule.h"
#include "platform/ServerSettings.h"
#include "platform/web/HeaderValue.h"
#include "platform/web/MessagePages.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/ReplyHead.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/SecurityPolicy.h"
#include "platform/web/SessionTable.h"

#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace http = boost::beast::http;

namespace {

// Members are built in declaration order and later ones take earlier ones, so the message pages
// exist before the session table takes its invalid-session answer, and all four parts exist before
// the handler. The templates mark each page kind with E:, I: or T: so a test can tell which one
// answered.
struct Handler {
    IdleServerModule server;
    MessagePages messages{"E:[###message###]", "I:[###message###]", "T:[###message###]"};
    SessionTable sessions{8, std::chrono::hours(1), messages.answer(MessagePages::Kind::InvalidSession, "ended")};
    PageRenderer pages{server};
    RequestHandler handler{RequestHandler::Parts{server, sessions, pages, messages}};

    // Sends an HTTP/1.1 request from a loopback address and expects the answer through the
    // callback before handle returns; without one the expectation fails and an empty response
    // comes back so the caller's checks still run.
    HttpResponse ask(http::verb method, std::string target, std::string body = {}) {
        HttpRequest req{method, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.body() = std::move(body);
        req.prepare_payload();
        std::optional<HttpResponse> got;
        handler.handle(req, boost::asio::ip::make_address("127.0.0.1"),
                       [&](HttpResponse&& res) { got = std::move(res); });
        EXPECT_TRUE(got) << "no answer to " << target;
        return got ? std::move(*got) : HttpResponse{};
    }
};

TEST(RequestHandler, AnswersFromItsPartsAlone) {
    struct Case {
        http::verb method;
        const char* target;
        const char* body;
        unsigned status;
        const char* answer;
    };
    // Refusals: an unknown path, PUT on the page address, GET on the two POST-only addresses, a
    // confirmation naming a session the empty table does not hold, and an unknown script under
    // /uni.
    const Case cases[] = {
        {http::verb::get, "/nothing", "", 404, "Not found."},
        {http::verb::put, "/", "", 405, "This address answers GET only."},
        {http::verb::get, "/uni/event", "", 405, "Events are sent with POST."},
        {http::verb::get, "/uni/confirm", "", 405, "Sessions are confirmed with POST."},
        {http::verb::post, "/uni/confirm", "AAAAAAAAAAAAAAAAAAAAAA", 404, "No such session."},
        {http::verb::get, "/uni/nothing.js", "", 404, "Not found."},
    };
    Handler h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        HttpResponse res = h.ask(c.method, c.target, c.body);
        EXPECT_EQ(res.result_int(), c.status);
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_EQ(res[http::field::cache_control], "no-store");
        EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
        EXPECT_EQ(static_cast<const std::string&>(res.body()), c.answer);
    }
}

// An undecodable body is a 400, and X-Uni-Sequence set to unused tells the client the sequence
// number it sent was not spent.
TEST(RequestHandler, AnEventThatCannotBeReadLeavesItsSequenceNumberFree) {
    Handler h;
    HttpResponse res = h.ask(http::verb::post, "/uni/event", "not an event");
    EXPECT_EQ(res.result_int(), 400);
    EXPECT_EQ(res["X-Uni-Sequence"], "unused");
}

// With no main module class the first page is the exception page, filled into the E: template, and
// no session is created for it.
TEST(RequestHandler, AFirstPageWithNoMainModuleClassIsTheExceptionPage) {
    Handler h;
    HttpResponse res = h.ask(http::verb::get, "/");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res["X-Uni-Page"], "exception");
    EXPECT_EQ(static_cast<const std::string&>(res.body()), "E:TUGS(FUniServerInstance).MainModuleClass = nil");
    EXPECT_EQ(h.sessions.size(), 0u);
}

// Whatever a header value came from, no character of it ends the header line or hides in it.
std::shared_ptr<const OpenFile> someFile() {
    // The 19 bytes are flushed before the descriptor is duplicated, so OpenFile holds its own
    // descriptor with the length written.
    std::FILE* f = std::tmpfile();
    std::fputs("body { margin: 0 }\n", f);
    std::fflush(f);
    return std::make_shared<OpenFile>(::dup(::fileno(f)), 19);
}

// An empty page name stands for the first page and a named one for a message page in the cases
// below.
Answer documentWith(std::string page) {
    Answer a;
    a.contentType = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html><html></html>";
    a.page = std::move(page);
    a.policy = "default-src 'self'; script-src 'nonce-abc'";
    return a;
}

// The head of each kind of answer, as the connection writes it from its fixed form, holds the very
// bytes that Beast's own serializer writes for the same message.
TEST(ReplyHead, IsTheSerializersOwnHeadForEveryKindOfAnswer) {
    // One answer of each kind: an event answer with a focus control, a cacheable static file, a
    // 503 with a retry delay, a 400 marked with its sequence unused, and an event answer with no
    // body.
    Answer event;
    event.body = "notify(\"info\");";
    event.focus = "edMsg";
    Answer file;
    file.contentType = "text/css; charset=utf-8";
    file.file = someFile();
    file.noStore = false;
    Answer refusedForNow = Answer::refused(503, "The server is full.");
    refusedForNow.retryAfter = 60;
    Answer unreadable = Answer::refused(400, "The request is malformed.");
    unreadable.sequenceUnused = true;
    Answer headOnly = event;
    headOnly.body.clear();

    struct Case {
        const char* kind;
        Answer answer;
        unsigned version;
        bool keepAlive;
    };
    // 400, 413 and 431 are paired with a closed connection; HTTP/1.0 appears both kept alive and
    // closed, HTTP/1.1 both ways too.
    const Case cases[] = {
        {"first page", documentWith(""), 11, true},
        {"message page", documentWith("terminate"), 11, true},
        {"event answer", event, 11, true},
        {"static file", file, 11, true},
        {"400", unreadable, 11, false},
        {"403", Answer::refused(403, "Events are taken from this site's own pages only."), 11, true},
        {"404", Answer::refused(404, "Not found."), 11, true},
        {"413", Answer::refused(413, "The request body is too large."), 11, false},
        {"431", Answer::refused(431, "The request headers are too large."), 11, false},
        {"503", refusedForNow, 11, true},
        {"HTTP/1.0 kept alive", event, 10, true},
        {"HTTP/1.0 closed", event, 10, false},
        {"HTTP/1.1 closed", event, 11, false},
        {"no body", headOnly, 11, true},
    };
    Handler h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Beast's serializer writes the head of the built message into the stream, and appendHead
        // must give the same bytes.
        HttpResponse res = h.handler.respond(c.answer, c.version, c.keepAlive);
        std::ostringstream beast;
        beast << res.base();
        std::string ours;
        appendHead(ours, res);
        EXPECT_EQ(ours, beast.str());
    }
}

// A value that comes from the application goes out with its line breaks made blanks; the values
// the server composes itself are made fit once, where they are composed.
TEST(RequestHandler, NoValueFromOutsideEndsAHeaderLine) {
    Handler h;
    Answer a;
    a.body = "x";
    // CR and LF each become one space, so the focus stays one header line and no Set-Cookie header
    // appears.
    a.focus = "edMsg\r\nSet-Cookie: x=1";
    HttpResponse res = h.handler.respond(a, 11, true);
    EXPECT_EQ(res["X-Uni-Focus"], "edMsg  Set-Cookie: x=1");
    EXPECT_EQ(res.count("Set-Cookie"), 0u);

    ServerSettings settings;
    // The DEL byte in a custom file address is made a space when the policy is composed, and both
    // policies still name every custom origin.
    settings.CustomFiles = {{"https://cdn.example\x7f.com/lib.js", ""}, {"https://fonts.example/a.css", ""}};
    SecurityPolicy policy(settings);
    for (const std::string& p : {policy.page("0123abcd"), policy.messagePage()}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(header::needsCleaning(p));
        EXPECT_NE(p.find("https://fonts.example"), std::string::npos);
        EXPECT_NE(p.find("https://cdn.example .com"), std::string::npos);
    }
}

// A text woven between shared pieces goes out as the very bytes of the text joined, however
// little of it each write takes, and its length is the whole text's.
TEST(ReplyBody, AWovenTextIsWrittenAsTheTextJoined) {
    // The own text is cut at ends into slices, one after each shared piece, the last running to
    // the text's end. With ends {2, 4, 6} and T1N1N2rest: T1 follows <head>, N1 the empty piece,
    // N2 the nonce opening and rest its close.
    const std::string shared[] = {"<head>", "", "<script nonce=\"", "\">start"};
    struct Case {
        const char* name;
        std::size_t pieces;
        // One end fewer than pieces, since the last slice ends where the own text does.
        std::array<std::uint32_t, WovenText::maxPieces - 1> ends;
        const char* own;
        const char* joined;
    };
    const Case cases[] = {
        {"plain text", 0, {}, "just text", "just text"},
        {"own bytes after each piece", 4, {2, 4, 6}, "T1N1N2rest", "<head>T1N1<script nonce=\"N2\">startrest"},
        {"some own slices empty", 4, {0, 0, 3}, "abcdef", "<head><script nonce=\"abc\">startdef"},
        {"no own bytes at all", 4, {0, 0, 0}, "", "<head><script nonce=\"\">start"},
        {"one piece", 1, {}, "!", "<head>!"},
    };
    for (const Case& c : cases) {
        ReplyBody::value_type body;
        body = c.own;
        body.woven.shared = c.pieces ? shared : nullptr;
        body.woven.pieces = c.pieces;
        body.woven.ends = c.ends;
        EXPECT_EQ(ReplyBody::size(body), std::strlen(c.joined)) << c.name;
        // Each pass writes at most take bytes at a time, so slice and piece boundaries fall
        // inside, at and past a write.
        for (std::size_t take : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(4096)}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(take) + " bytes a write");
            HttpResponse res;
            ReplyBody::writer w(res.base(), body);
            boost::beast::error_code ec;
            w.init(ec);
            auto got = w.get(ec);
            ASSERT_TRUE(got && !ec);
            EXPECT_FALSE(got->second);
            GatheredBuffers out;
            // A head buffer ahead of the body makes the first writes cross from head into body.
            out.push(boost::asio::buffer("HEAD|", 5));
            for (const auto& b : got->first) out.push(b);
            std::string written;
            // Each write copies up to take bytes from the front and consumes what it copied; the
            // cap of 1000 writes stops a sequence that never empties.
            for (int writes = 0; !out.empty() && writes < 1000; ++writes) {
                std::size_t left = take;
                for (const auto& b : out) {
                    std::size_t n = std::min(left, b.size());
                    written.append(static_cast<const char*>(b.data()), n);
                    left -= n;
                    if (!left) break;
                }
                out.consume(take - left);
            }
            EXPECT_EQ(written, std::string("HEAD|") + c.joined);
            // Writing leaves the body as it was: joining it again still gives the expected text.
            EXPECT_EQ(body.woven.empty() ? std::string(body) : body.woven.joined(body), c.joined);
        }
    }
}

// Each control byte, NUL, tab and DEL included, becomes one space, so the length stays;
// needsCleaning is true exactly when cleaning changes the value.
TEST(HeaderValue, EveryControlCharacterBecomesASpace) {
    struct Case {
        std::string value, cleaned;
    };
    const Case cases[] = {
        {"Toast demo", "Toast demo"},
        {"a\r\nSet-Cookie: x=1", "a  Set-Cookie: x=1"},
        {std::string("a\0b", 3), "a b"},
        {"tab\there", "tab here"},
        {"del\x7f", "del "},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // UTF-8 bytes above 0x7f stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(header::needsCleaning(c.value), c.value != c.cleaned) << c.value;
        EXPECT_EQ(header::cleaned(c.value), c.cleaned);
    }
}

} // namespace
