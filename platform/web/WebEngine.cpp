#include "platform/web/WebEngine.h"

#include "platform/Limits.h"
#include "platform/ServerModule.h"
#include "platform/web/HttpServer.h"
#include "platform/web/MessagePages.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/SecurityPolicy.h"
#include "platform/web/SessionTable.h"

WebEngine::WebEngine() : listener_(std::make_unique<HttpServer>()) {}

WebEngine::~WebEngine() {
    // What waits on a session is answered first, so that its answer is written while the
    // listener drains; the exchanges under way finish, and the sessions end once the listener's
    // threads have stopped. The connections themselves go last, after the sessions have let go of
    // their waiting events.
    if (sessions_) sessions_->answerWaiting();
    listener_->stop();
    if (sessions_) sessions_->clear();
    listener_.reset();
    handler_.reset();
    sessions_.reset();
}

std::string WebEngine::listen(std::uint16_t port) { return listener_->open(port); }

void WebEngine::prepare(TUniGUIServerModule& server, std::chrono::milliseconds sessionTimeout) {
    const ServerSettings& settings = server.settings();
    messages_ = std::make_unique<MessagePages>(
        settings.ServerMessages.ExceptionTemplate, settings.ServerMessages.InvalidSessionTemplate,
        settings.ServerMessages.TerminateTemplate, SecurityPolicy(settings).messagePage());
    sessions_ = std::make_unique<SessionTable>(
        limits::tuned().maxSessions, sessionTimeout,
        messages_->answer(MessagePages::Kind::InvalidSession, MessagePages::sessionClosed()));
    pages_ = std::make_unique<PageRenderer>(server);
    handler_ = std::make_unique<RequestHandler>(RequestHandler::Parts{server, *sessions_, *pages_, *messages_});
}

void WebEngine::start() { listener_->start(*handler_); }
