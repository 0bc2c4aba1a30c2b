// Whole requests through the server's request handler, as the listener hands them over: the
// bytes are parsed with the listener's limits, and the handler answers each exactly once with a
// response whose headers hold no line break. "SID" in the input stands for a live session's id.
#include "host/ServerModule.h"
#include "platform/Application.h"
#include "platform/Limits.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/WebEngine.h"
#include "tests/support/FirstPage.h"

#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdlib>

namespace http = boost::beast::http;

namespace {

RequestHandler* handler = nullptr;
const boost::asio::ip::address loopback = boost::asio::ip::address_v4::loopback();
std::string liveSession;

void startServer() {
    // No browser, a small session table, and no port of its own worth speaking of.
    ::setenv("BROWSER", "/bin/true", 1);
    ::setenv("TOAST_TEST_MAX_SESSIONS", "256", 1);
    static char name[] = "toastfuzz";
    static char port[] = "/port=47981"; // a listener is opened; if the port is taken, it serves nothing
    static char* argv[] = {name, port, nullptr};
    Application.Initialize(2, argv);
    TUniGUIServerModule::Create<TUniServerModule>(&Application);
    handler = &UniGUIServerInstance()->engine().handler();
}

// A first page, as a browser opens the session that the inputs' "SID" stands for.
std::string firstSession() {
    std::string id;
    HttpRequest first{http::verb::get, "/", 11};
    handler->handle(first, loopback,
                    [&id](HttpResponse&& res) { id = testsupport::sessionOf(res.body()).value_or(""); });
    return id;
}

void check(const HttpResponse& res) {
    for (const auto& f : res)
        if (f.value().find_first_of("\r\n") != std::string_view::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (!handler) {
        startServer();
        liveSession = firstSession();
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (size_t at = bytes.find("SID"); at != std::string::npos; at = bytes.find("SID", at + liveSession.size()))
        bytes.replace(at, 3, liveSession);

    http::request_parser<http::string_body> parser;
    parser.header_limit(limits::headerLimit);
    parser.body_limit(limits::bodyLimit);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes), ec);
    if (ec == http::error::need_more) parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;

    // An event ahead of its turn is answered later, from another thread: counted, not awaited.
    auto calls = std::make_shared<std::atomic<int>>(0);
    handler->handle(parser.get(), loopback, [calls](HttpResponse&& res) {
        if (++*calls != 1) std::abort();
        check(res);
    });
    return 0;
}
