/*
 * Routes HTTP requests to answers: POST to /uni/event runs a session event, and GET or HEAD serves
 * the first page, the embedded runtime files or files from the files folder, while anything else
 * gets 405 or 404. Each route builds an Answer, and respond() turns it into a beast response with
 * the shared headers. firstPage() reserves a table slot, builds the session's module and main form
 * under a SessionScope, renders the page and only then inserts the session. An event is decoded,
 * matched to its session and handed to that session's EventOrder with its sequence number.
 * runEvent() checks the named control and every field before it changes any of them, then runs the
 * handler.
 */
#include "platform/RequestHandler.h"

#include "platform/Embedded.h"
#include "platform/EventRequest.h"
#include "platform/Form.h"
#include "platform/Limits.h"
#include "platform/MainModule.h"
#include "platform/MessagePages.h"
#include "platform/PageRenderer.h"
#include "platform/Registry.h"
#include "platform/ServerModule.h"
#include "platform/Session.h"
#include "platform/SessionTable.h"
#include "platform/Text.h"

#include <cstdio>

namespace http = boost::beast::http;

namespace {

AnswerPtr plain(unsigned status, std::string text) { return Answer::refused(status, std::move(text)); }

// Gets a caught exception's text by rethrowing it, so any exception derived from std::exception
// gives its what(), and any other thrown type gives a fixed text. Callers pass
// std::current_exception() from inside a catch, so the pointer is never null.
std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

RequestHandler::RequestHandler(TUniGUIServerModule& server)
    : server_(server), files_(server.folder(server.settings().FilesFolder)),
      serverName_(text::trim(server.settings().Title)), countEvents_(limits::tuned().reportEvents) {
    // A header value holds no line break: the title is stored, but never trusted to be one line.
    for (char& c : serverName_)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
}

// The counter is read once here, and only when counting was turned on at construction.
RequestHandler::~RequestHandler() {
    if (countEvents_)
        std::fprintf(stderr, "events run: %llu\n", static_cast<unsigned long long>(eventsRun_.load()));
}

// Copies the body, so an Answer held by more than one owner stays whole for the others.
HttpResponse RequestHandler::respond(const Answer& a, unsigned version, bool keepAlive) const {
    return respond(a, std::string(a.body), version, keepAlive);
}

// Every answer carries the server name, its content type and nosniff. The page and focus headers
// are added only when set. prepare_payload comes last, after the body, file and keep-alive are in
// place, so the framing it writes matches them.
HttpResponse RequestHandler::respond(const Answer& a, std::string body, unsigned version, bool keepAlive) const {
    HttpResponse res{static_cast<http::status>(a.status), version};
    res.set(http::field::server, serverName_);
    res.set(http::field::content_type, a.contentType);
    res.set("X-Content-Type-Options", "nosniff");
    if (a.noStore) res.set(http::field::cache_control, "no-store");
    if (!a.page.empty()) res.set("X-Uni-Page", a.page);
    if (!a.focus.empty()) res.set("X-Uni-Focus", a.focus);
    res.body() = std::move(body);
    res.body().file = a.file;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

// Only the path, without its query, chooses the route.
void RequestHandler::handle(const HttpRequest& req, Send send) {
    std::string_view target = req.target();
    std::string_view path = target.substr(0, target.find('?'));
    unsigned version = req.version();
    bool keepAlive = req.keep_alive();
    auto reply = [&](const AnswerPtr& a) {
        // An answer made for this request alone (a first page, a file) gives its body away
        // rather than having it copied; every Answer is made as a mutable object.
        HttpResponse res = a.use_count() == 1
                               ? respond(*a, std::move(const_cast<Answer&>(*a).body), version, keepAlive)
                               : respond(*a, version, keepAlive);
        // The headers alone, the length still that of the whole answer.
        if (req.method() == http::verb::head) res.body() = HttpResponse::body_type::value_type();
        send(std::move(res));
    };
    // HEAD is routed as GET; reply() then empties the body but keeps the length.
    bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    try {
        // Events are matched before the GET-only rule, since they come by POST.
        if (path == "/uni/event") {
            if (req.method() != http::verb::post) return reply(plain(405, "Events are sent with POST."));
            // event() takes send over because the answer may be sent after this call returns, once
            // an earlier event of the session has run.
            return event(req, std::move(send));
        }
        if (!get) return reply(plain(405, "This address answers GET only."));
        if (path == "/") return reply(firstPage());
        // For example "/uni/runtime.js" asks for "runtime.js".
        if (path.starts_with("/uni/")) return reply(runtimeFile(path.substr(5)));
        if (path.starts_with("/files/")) return reply(staticFile(target.substr(7)));
        return reply(plain(404, "Not found."));
    } catch (...) {
        // An error that escapes the framework's own handling: the exception page.
        return reply(messagePage(MessagePages::Exception, describe(std::current_exception())));
    }
}

// The kind's name goes out as the X-Uni-Page header; the server module's message templates build
// the body.
AnswerPtr RequestHandler::messagePage(int kind, std::string_view message) const {
    auto a = std::make_shared<Answer>();
    auto k = static_cast<MessagePages::Kind>(kind);
    a->contentType = "text/html; charset=utf-8";
    a->page = MessagePages::name(k);
    a->body = server_.messages().build(k, message);
    return a;
}

// Both class references are checked before a slot is reserved, so a server without them refuses
// without using the table. A full table gives 503.
AnswerPtr RequestHandler::firstPage() {
    const MainModuleClass* moduleClass = server_.mainModuleClass();
    const FormModel* model = server_.mainFormModel();
    if (!moduleClass) return messagePage(MessagePages::Exception, "TUGS(FUniServerInstance).MainModuleClass = nil");
    if (!model) return messagePage(MessagePages::Exception, "TUGS(FUniServerInstance).MainFormClass = nil");
    SessionTable& table = server_.sessions();
    if (!table.reserve()) return plain(503, "The server has too many sessions; try again later.");
    std::shared_ptr<TUniGUISession> s;
    auto page = std::make_shared<Answer>();
    // Any throw after the reservation gives the slot back and rethrows to handle(), which answers
    // with the exception page.
    try {
        s = std::allocate_shared<TUniGUISession>(SessionAllocator<TUniGUISession>(), SessionTable::newId(), server_);
        // Under the scope, UniSession() returns the new session while its module and form are
        // built, and their script goes into its queue.
        SessionScope scope(*s);
        auto module = moduleClass->create(nullptr, *s);
        auto form = model->instantiate(*s);
        // The reference stays valid after the move, since the session then owns the form.
        TUniForm& f = *form;
        s->setModules(std::move(module), std::move(form));
        // An error in OnShow does not fail the page: it is queued as a uni.showError call that the
        // page shows.
        if (const NotifyThunk& onShow = model->onShow()) {
            try {
                onShow(f, &f);
            } catch (...) {
                s->AddJS("uni.showError(\"" + text::scriptString(describe(std::current_exception())) + "\")");
            }
        }
        page->contentType = "text/html; charset=utf-8";
        page->body = server_.pages().render(*s);
    } catch (...) {
        table.unreserve();
        throw;
    }
    // Inserted only after the page is rendered and the scope has released the lock, so no event
    // can find a session that is still being built.
    table.insert(std::move(s));
    return page;
}

void RequestHandler::event(const HttpRequest& req, Send send) {
    unsigned version = req.version();
    bool keepAlive = req.keep_alive();
    // Send, version and keep-alive are held by value, since the reply may run after req is gone.
    auto reply = [this, send = std::move(send), version, keepAlive](const AnswerPtr& a) {
        send(respond(*a, version, keepAlive));
    };
    std::string error;
    std::optional<EventRequest> ev = EventRequest::decode(req.body(), error);
    // A body that does not decode gets 400 with the decoder's own message.
    if (!ev) return reply(plain(400, error));
    std::shared_ptr<TUniGUISession> s = server_.sessions().find(ev->session);
    if (!s || s->closed()) {
        // The shown id is cut to shownIdLength bytes and repaired to valid UTF-8, since the cut or
        // the sender may split a character.
        std::string shown = text::repairUtf8(std::string_view(ev->session).substr(0, limits::shownIdLength));
        return reply(messagePage(MessagePages::InvalidSession,
                                 std::string(MessagePages::invalidSessionText) + " Session not found: " + shown));
    }
    s->touch();
    // Read out before ev is moved into the task, because the order in which submit's arguments are
    // evaluated is not fixed.
    std::uint64_t seq = ev->seq, digest = ev->digest;
    EventOrder& order = s->order();
    // The event runs on this thread when its turn has come, which is nearly always; only an event
    // that must wait is copied into the session's queue.
    order.submit(
        seq, digest,
        [this, s = std::move(s), ev = std::move(*ev)] {
            // Relaxed order is enough: only the total is read, at destruction.
            if (countEvents_) eventsRun_.fetch_add(1, std::memory_order_relaxed);
            try {
                return runEvent(s, ev);
            } catch (...) {
                return messagePage(MessagePages::Exception, describe(std::current_exception()));
            }
        },
        std::move(reply));
}

AnswerPtr RequestHandler::runEvent(const std::shared_ptr<TUniGUISession>& s, const EventRequest& ev) {
    // Checked again when the event's turn comes, since an earlier event of the session may have
    // ended it.
    if (s->closed())
        return messagePage(MessagePages::InvalidSession,
                           std::string(MessagePages::invalidSessionText) + " Session closed.");
    SessionScope scope(*s);
    TUniForm& form = *s->MainForm();
    const FormModel& model = form.model();

    // What the event names is checked before anything of the page changes.
    TUniButton* button = nullptr;
    const NotifyThunk* click = nullptr;
    // A click must name a button that either has a click handler or a non-zero ModalResult.
    // dynamic_cast gives null for any other control.
    if (ev.event == "click") {
        int i = model.indexOf(ev.control);
        if (i < 0) return plain(400, "The event names no control of the page.");
        button = dynamic_cast<TUniButton*>(form.control(static_cast<size_t>(i)));
        click = &model.onClick(static_cast<size_t>(i));
        if (!button || (!*click && button->ModalResult() == 0))
            return plain(400, "The control " + ev.control + " has no click event.");
    } else if (ev.event == "ajax") {
        // An ajax event must name the form itself.
        if (ev.control != model.description().name) return plain(400, "Ajax events are raised on the page.");
    } else {
        return plain(400, "Unknown event.");
    }
    // Every field value is checked before any is taken: a refused event leaves the page as it was.
    for (auto& [name, value] : ev.fields.items()) {
        int i = model.indexOf(name);
        // An unknown name, or a value the control refuses, rejects the whole event.
        if (i < 0 || !form.control(static_cast<size_t>(i))->acceptsReport(value))
            return plain(400, "The field value for " + name + " cannot be taken.");
    }
    // The index is looked up again; the first pass proved that it is not negative.
    for (auto& [name, value] : ev.fields.items())
        form.control(static_cast<size_t>(model.indexOf(name)))->applyReport(value);

    // An error inside a handler is the page's: it is shown there, after what was queued before it.
    try {
        // The handler runs first, then a non-zero button ModalResult closes the form. For example,
        // a button with ModalResult 1 and no handler closes the main page.
        if (button) {
            if (*click) (*click)(form, button);
            if (button->ModalResult() != 0) form.setModalResult(button->ModalResult());
        } else if (const AjaxThunk& onAjax = model.onAjaxEvent()) {
            TUniStrings params(ev.params);
            onAjax(form, &form, ev.ajaxName, &params);
        }
    } catch (...) {
        // The error is queued after any script the handler queued before it threw.
        s->AddJS("uni.showError(\"" + text::scriptString(describe(std::current_exception())) + "\")");
    }

    // The queued script is dropped: the browser gets only the terminate page.
    if (form.ModalResult() != 0) {
        // The main page closed: the session ends, and the browser gets the terminate page.
        s->close();
        server_.sessions().remove(s->id());
        return messagePage(MessagePages::Terminate, MessagePages::terminateText);
    }
    // The queued script is copied into the body, since the session reuses its queue. SessionScope
    // cleared the active control, so only a control focused during this event is named.
    auto a = std::make_shared<Answer>();
    a->body = s->queuedScript();
    if (TUniControl* focus = form.ActiveControl()) a->focus = focus->Name();
    return a;
}

// A target that components() refuses and a file that cannot be opened both give 404. Files may be
// cached, and the open file goes to the response rather than into a body string.
AnswerPtr RequestHandler::staticFile(std::string_view target) const {
    auto parts = StaticFiles::components(target);
    auto file = parts ? files_.open(*parts) : std::nullopt;
    if (!file) return plain(404, "Not found.");
    auto a = std::make_shared<Answer>();
    a->contentType = file->contentType;
    a->file = std::move(file->file);
    a->noStore = false;
    return a;
}

// Only the two listed names are served. A name on the list with no embedded entry leaves the loop
// and gets 404 too.
AnswerPtr RequestHandler::runtimeFile(std::string_view name) const {
    static constexpr std::string_view known[] = {"runtime.js", "runtime.css"};
    for (std::string_view k : known)
        if (name == k) {
            auto bytes = embedded::find("platform/client/" + std::string(k));
            if (!bytes) break;
            auto a = std::make_shared<Answer>();
            a->contentType = StaticFiles::contentType(k);
            a->body = *bytes;
            a->noStore = false;
            return a;
        }
    return plain(404, "Not found.");
}
