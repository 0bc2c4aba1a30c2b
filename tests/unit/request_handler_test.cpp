// The request handler built from its parts alone, with no listener and no started module: the
// framework's own answers, their headers, and a first page that has no class to make.
#include "IdleServerModule.h"
#include "platform/web/HeaderValue.h"
#include "platform/web/MessagePages.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/SessionTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace http = boost::beast::http;

namespace {

struct Handler {
    IdleServerModule server;
    MessagePages messages{"E:[###message###]", "I:[###message###]", "T:[###message###]"};
    SessionTable sessions{8, std::chrono::hours(1), messages.answer(MessagePages::Kind::InvalidSession, "ended")};
    PageRenderer pages{server};
    RequestHandler handler{RequestHandler::Parts{server, sessions, pages, messages}};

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

TEST(RequestHandler, AnEventThatCannotBeReadLeavesItsSequenceNumberFree) {
    Handler h;
    HttpResponse res = h.ask(http::verb::post, "/uni/event", "not an event");
    EXPECT_EQ(res.result_int(), 400);
    EXPECT_EQ(res["X-Uni-Sequence"], "unused");
}

TEST(RequestHandler, AFirstPageWithNoMainModuleClassIsTheExceptionPage) {
    Handler h;
    HttpResponse res = h.ask(http::verb::get, "/");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res["X-Uni-Page"], "exception");
    EXPECT_EQ(static_cast<const std::string&>(res.body()), "E:TUGS(FUniServerInstance).MainModuleClass = nil");
    EXPECT_EQ(h.sessions.size(), 0u);
}

// Whatever a header value came from, no character of it ends the header line or hides in it.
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
