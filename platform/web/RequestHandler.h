#pragma once
// Request handling as a function from request to response, callable without a socket. The answer
// may come later, from another thread, when an event waits for its turn.
#include "platform/web/Answer.h"
#include "platform/web/MessagePages.h"
#include "platform/web/ReplyBody.h"
#include "platform/web/SecurityPolicy.h"
#include "platform/web/StaticFiles.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TUniGUIServerModule;
class LiveSession;
class SessionTable;
class PageRenderer;
struct EventRequest;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<ReplyBody>;

class RequestHandler {
public:
    using Send = std::function<void(HttpResponse&&)>;

    // What the handler answers from. The server module supplies the settings, the main module
    // and form, and is the module of the sessions that the handler makes.
    struct Parts {
        TUniGUIServerModule& server;
        SessionTable& sessions;
        const PageRenderer& pages;
        const MessagePages& messages;
    };
    explicit RequestHandler(const Parts& parts);
    // With TOAST_TEST_REPORT_EVENTS set, says on standard error how many events were run, so
    // that a load test can hold the count against the events it sent.
    ~RequestHandler();

    // Calls `send` exactly once. `peer` is the client's address.
    void handle(const HttpRequest& req, const boost::asio::ip::address& peer, Send send);

    // A response of the framework's own (errors of the HTTP layer included), with its headers.
    // An answer that is kept elsewhere is copied; one made for this request gives its body away.
    HttpResponse respond(const Answer& a, unsigned version, bool keepAlive) const;
    HttpResponse respond(Answer&& a, unsigned version, bool keepAlive) const;

private:
    HttpResponse respond(const Answer& a, std::string body, unsigned version, bool keepAlive) const;
    Answer firstPage(const boost::asio::ip::address& peer);
    Answer confirm(const HttpRequest& req);
    Answer messagePage(MessagePages::Kind kind, std::string_view message) const;
    void event(const HttpRequest& req, Send send);
    Answer runEvent(const std::shared_ptr<LiveSession>& live, const EventRequest& ev);
    Answer staticFile(std::string_view target) const;
    // `query`: what follows the "?" of the address; the file's version there lets it be kept long.
    Answer runtimeFile(std::string_view name, std::string_view query) const;

    TUniGUIServerModule& server_;
    SessionTable& sessions_;
    const PageRenderer& pages_;
    const MessagePages& messages_;
    StaticFiles files_;
    std::string serverName_;
    SecurityPolicy policy_;
    const bool countEvents_;
    std::atomic<std::uint64_t> eventsRun_{0};
};
