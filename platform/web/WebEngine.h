#pragma once
// What serves the application: the listener, the request handler, the session table and the
// pages it answers with. The server module supplies the settings and decides when each step of
// the start-up happens; this owns what those steps make.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TUniGUIServerModule;
class HttpServer;
class MessagePages;
class PageRenderer;
class RequestHandler;
class SessionTable;

class WebEngine {
public:
    WebEngine();
    // What waits on a session is answered, the listener drains, and the sessions end.
    ~WebEngine();

    // Binds the port, so that the browser's first request waits in the backlog rather than being
    // refused while the start-up goes on. The error's text, or empty on success.
    std::string listen(std::uint16_t port);
    // Builds the table, the pages and the handler from the module's settings, once they are final.
    void prepare(TUniGUIServerModule& server, std::chrono::milliseconds sessionTimeout);
    // Starts taking connections; after prepare(), and only once listen() has succeeded.
    void start();

    SessionTable& sessions() const { return *sessions_; }
    const PageRenderer& pages() const { return *pages_; }
    const MessagePages& messages() const { return *messages_; }
    RequestHandler& handler() const { return *handler_; }

private:
    std::unique_ptr<MessagePages> messages_;
    std::unique_ptr<SessionTable> sessions_;
    std::unique_ptr<PageRenderer> pages_;
    std::unique_ptr<RequestHandler> handler_;
    std::unique_ptr<HttpServer> listener_;
};
