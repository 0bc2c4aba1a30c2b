#include "platform/web/RequestHandler.h"

#include "platform/Embedded.h"
#include "platform/Form.h"
#include "platform/Limits.h"
#include "platform/MainModule.h"
#include "platform/Registry.h"
#include "platform/ServerModule.h"
#include "platform/Session.h"
#include "platform/Text.h"
#include "platform/web/Caching.h"
#include "platform/web/EventRequest.h"
#include "platform/web/FieldTexts.h"
#include "platform/web/HeaderValue.h"
#include "platform/web/LiveSession.h"
#include "platform/web/MessagePages.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/RequestTarget.h"
#include "platform/web/RuntimeFiles.h"
#include "platform/web/SessionTable.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace http = boost::beast::http;

namespace {

// Any site's page can make a browser post to this address, and the browser names that page's
// origin (or, failing that, its address); a request that names neither comes from no page (curl,
// an older client) and is taken.
bool fromThisSite(const HttpRequest& req) {
    std::string_view sentTo = address::authority(req.target());
    if (sentTo.empty()) sentTo = req[http::field::host];
    if (auto origin = req.find(http::field::origin); origin != req.end())
        return address::sameHost(origin->value(), sentTo);
    auto referer = req.find(http::field::referer);
    return referer == req.end() || address::sameHost(referer->value(), sentTo);
}

std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown error";
    }
}

// An error inside a handler is the page's: it is shown there, after what was queued before it.
void showOnPage(TUniGUISession& s, std::exception_ptr e) {
    s.AddJS("uni.showError(\"" + text::scriptString(describe(e)) + "\")");
}

// What an event names on its page: a button and its click handler, or (for the page's ajax
// event) neither.
struct EventTarget {
    TUniButton* button = nullptr;
    const NotifyThunk* click = nullptr;
};

// The event's field values by control index, each the last the body gives for its name; none
// for a control whose value the event does not report.
using FieldValues = std::vector<const JsonValue*>;

// What the event names and every field value it reports are checked before anything of the page
// changes: a refused event leaves the page as it was. The reason of the refusal, or empty.
std::string check(TUniForm& form, const EventRequest& ev, EventTarget& target, FieldValues& values) {
    const FormModel& model = form.model();
    if (ev.event == "click") {
        int i = model.indexOf(ev.control);
        if (i < 0) return "The event names no control of the page.";
        target.button = dynamic_cast<TUniButton*>(form.control(static_cast<size_t>(i)));
        target.click = &model.onClick(static_cast<size_t>(i));
        if (!target.button || (!*target.click && target.button->ModalResult() == 0))
            return "The control " + std::string(ev.control) + " has no click event.";
    } else if (ev.event == "ajax") {
        if (ev.control != model.description().name) return "Ajax events are raised on the page.";
    } else {
        return "Unknown event.";
    }
    // Of several fields that cannot be taken, the refusal names the first by name.
    const auto& controls = model.description().controls;
    values.assign(controls.size(), nullptr);
    std::optional<std::string_view> refused;
    auto refuse = [&](std::string_view name) {
        if (!refused || name < *refused) refused = name;
    };
    for (const JsonMember& field : ev.fields) {
        int i = model.indexOf(field.name);
        if (i < 0) refuse(field.name);
        else values[static_cast<size_t>(i)] = &field.value;
    }
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] && !form.control(i)->acceptsReport(reported(*values[i]))) refuse(controls[i].name);
    if (refused) return "The field value for " + std::string(*refused) + " cannot be taken.";
    return fieldTexts::refusal(form, values, ev.params);
}

// Runs the handler that the event names. An error inside it is the page's.
void raise(TUniGUISession& s, TUniForm& form, const EventRequest& ev, const EventTarget& target) {
    try {
        if (target.button) {
            if (*target.click) (*target.click)(form, target.button);
            if (target.button->ModalResult() != 0) form.setModalResult(target.button->ModalResult());
        } else if (const AjaxThunk& onAjax = form.model().onAjaxEvent()) {
            TUniStrings params(ev.params);
            onAjax(form, &form, std::string(ev.ajaxName), &params);
        }
    } catch (...) {
        showOnPage(s, std::current_exception());
    }
}

// A client file that the browser holds already goes out as its validators and policy alone.
void keepIfUnchanged(const HttpRequest& req, Answer& a) {
    if (!a.caching || a.status != 200) return;
    caching::Conditions c;
    for (auto [at, end] = req.equal_range(http::field::if_none_match); at != end; ++at)
        c.ifNoneMatch.push_back(at->value());
    for (auto [at, end] = req.equal_range(http::field::if_modified_since); at != end; ++at)
        c.ifModifiedSince.push_back(at->value());
    if (!caching::notModified(c, *a.caching)) return;
    a.status = 304;
    a.contentType.clear();
    a.body.clear();
    a.woven = {};
    a.file.reset();
}

} // namespace

RequestHandler::RequestHandler(const Parts& parts)
    : server_(parts.server), sessions_(parts.sessions), pages_(parts.pages), messages_(parts.messages),
      files_(server_.folder(server_.settings().FilesFolder)),
      serverName_(header::cleaned(text::trim(server_.settings().Title))), policy_(server_.settings()),
      countEvents_(limits::tuned().reportEvents) {}

RequestHandler::~RequestHandler() {
    if (countEvents_) std::fprintf(stderr, "events run: %llu\n", static_cast<unsigned long long>(eventsRun_.load()));
}

HttpResponse RequestHandler::respond(const Answer& a, unsigned version, bool keepAlive) const {
    return respond(a, std::string(a.body), version, keepAlive);
}

HttpResponse RequestHandler::respond(Answer&& a, unsigned version, bool keepAlive) const {
    std::string body = std::move(a.body);
    return respond(a, std::move(body), version, keepAlive);
}

HttpResponse RequestHandler::respond(const Answer& a, std::string body, unsigned version, bool keepAlive) const {
    // Every value but the focus is this server's own, made safe for a header line where it was
    // composed (the name and the policies at start, the rest of fixed texts and digits); the
    // focus names a control of the application's.
    HttpResponse res{static_cast<http::status>(a.status), version};
    res.insert(http::field::server, serverName_);
    if (!a.contentType.empty()) res.insert(http::field::content_type, a.contentType);
    res.insert("X-Content-Type-Options", "nosniff");
    if (a.caching) {
        res.insert(http::field::cache_control, a.caching->policy);
        res.insert(http::field::etag, a.caching->etag);
        if (!a.caching->lastModified.empty()) res.insert(http::field::last_modified, a.caching->lastModified);
    } else if (a.noStore) {
        res.insert(http::field::cache_control, "no-store");
    }
    if (!a.page.empty()) res.insert("X-Uni-Page", a.page);
    if (!a.focus.empty()) {
        std::string cleaned = header::needsCleaning(a.focus) ? header::cleaned(a.focus) : std::string();
        res.insert("X-Uni-Focus", cleaned.empty() ? std::string_view(a.focus) : std::string_view(cleaned));
    }
    if (!a.policy.empty()) {
        // A document of this site is framed by this site alone, and names no address of it to others.
        res.insert("Content-Security-Policy", a.policy);
        res.insert("X-Frame-Options", "SAMEORIGIN");
        res.insert("Referrer-Policy", "same-origin");
    }
    if (a.sequenceUnused) res.insert("X-Uni-Sequence", "unused");
    if (a.retryAfter) res.insert(http::field::retry_after, std::to_string(a.retryAfter));
    res.body() = std::move(body);
    res.body().file = a.file;
    res.body().woven = a.woven;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    // A 204 has no body to measure, and a length on a 304 would have to be the full answer's: HTTP
    // forbids the one and none says nothing wrong on the other.
    if (a.status == 204 || a.status == 304) res.erase(http::field::content_length);
    return res;
}

void RequestHandler::handle(const HttpRequest& req, const boost::asio::ip::address& peer, Send send) {
    std::string_view target = address::originForm(req.target());
    std::string_view path = target.substr(0, target.find('?'));
    unsigned version = req.version();
    bool keepAlive = req.keep_alive();
    auto reply = [&](Answer a) {
        keepIfUnchanged(req, a);
        HttpResponse res = respond(std::move(a), version, keepAlive);
        // The headers alone, the length still that of the whole answer.
        if (req.method() == http::verb::head) res.body() = HttpResponse::body_type::value_type();
        send(std::move(res));
    };
    bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    try {
        if (path == "/uni/event") {
            if (req.method() != http::verb::post) return reply(Answer::refused(405, "Events are sent with POST."));
            if (!fromThisSite(req))
                return reply(Answer::refused(403, "Events are taken from this site's own pages only."));
            return event(req, std::move(send));
        }
        if (path == "/uni/confirm") {
            if (req.method() != http::verb::post)
                return reply(Answer::refused(405, "Sessions are confirmed with POST."));
            return reply(confirm(req));
        }
        if (!get) return reply(Answer::refused(405, "This address answers GET only."));
        if (path == "/") return reply(firstPage(peer));
        if (path.starts_with("/uni/"))
            return reply(
                runtimeFile(path.substr(5), target.size() > path.size() ? target.substr(path.size() + 1) : ""));
        if (path.starts_with("/files/")) return reply(staticFile(target.substr(7)));
        return reply(Answer::refused(404, "Not found."));
    } catch (...) {
        // An error that escapes the framework's own handling: the exception page.
        return reply(messagePage(MessagePages::Kind::Exception, describe(std::current_exception())));
    }
}

Answer RequestHandler::messagePage(MessagePages::Kind kind, std::string_view message) const {
    return messages_.answer(kind, message);
}

Answer RequestHandler::firstPage(const boost::asio::ip::address& peer) {
    const MainModuleClass* moduleClass = server_.mainModuleClass();
    const FormModel* model = server_.mainFormModel();
    if (!moduleClass)
        return messagePage(MessagePages::Kind::Exception, "TUGS(FUniServerInstance).MainModuleClass = nil");
    if (!model) return messagePage(MessagePages::Kind::Exception, "TUGS(FUniServerInstance).MainFormClass = nil");
    SessionTable& table = sessions_;
    // The session is counted before its page is made, so that a full table costs no page.
    std::shared_ptr<LiveSession> live = std::allocate_shared<LiveSession>(
        SessionAllocator<LiveSession>(), SessionTable::newId(), server_, SessionQuota::keyOf(peer));
    if (!table.reserve(*live)) {
        Answer full = Answer::refused(503, "The server has too many sessions; try again later.");
        full.retryAfter = static_cast<unsigned>(std::chrono::seconds(limits::fullRetryAfter).count());
        return full;
    }
    Answer page;
    try {
        TUniGUISession& s = live->session();
        SessionScope scope(s);
        auto module = moduleClass->create(nullptr, s);
        auto form = model->instantiate(s);
        TUniForm& f = *form;
        s.setModules(std::move(module), std::move(form));
        if (const NotifyThunk& onShow = model->onShow()) {
            try {
                onShow(f, &f);
            } catch (...) {
                showOnPage(s, std::current_exception());
            }
        }
        page.contentType = "text/html; charset=utf-8";
        std::string nonce = SecurityPolicy::newNonce();
        page.policy = policy_.page(nonce);
        page.woven = pages_.render(s, nonce, page.body);
        s.releaseScript(); // the page holds its own copy
    } catch (...) {
        table.unreserve(*live);
        throw;
    }
    table.insert(std::move(live));
    return page;
}

Answer RequestHandler::confirm(const HttpRequest& req) {
    // Called once per page, as soon as its runtime starts: a lookup, no parsing, an empty answer.
    if (!sessions_.confirm(text::trim(req.body()))) return Answer::refused(404, "No such session.");
    Answer a;
    a.status = 204;
    a.contentType.clear();
    return a;
}

void RequestHandler::event(const HttpRequest& req, Send send) {
    unsigned version = req.version();
    bool keepAlive = req.keep_alive();
    auto reply = [this, send = std::move(send), version, keepAlive](const Answer& a) {
        send(respond(a, version, keepAlive));
    };
    std::string error;
    std::optional<EventRequest> ev = EventRequest::decode(req.body(), error);
    if (!ev) {
        Answer refused = Answer::refused(400, error);
        refused.sequenceUnused = true;
        return reply(refused);
    }
    std::shared_ptr<LiveSession> s = sessions_.find(ev->session);
    if (!s || s->closed()) {
        std::string shown = text::repairUtf8(std::string_view(ev->session).substr(0, limits::shownIdLength));
        return reply(messagePage(MessagePages::Kind::InvalidSession,
                                 std::string(MessagePages::invalidSessionText) + " Session not found: " + shown));
    }
    s->touch();
    s->confirm(); // an event is the runtime speaking too, should its first word have been lost
    std::uint64_t seq = ev->seq, digest = ev->digest;
    EventOrder& order = s->order();
    // The event runs on this thread when its turn has come, which is nearly always; only an event
    // that must wait is copied into the session's queue.
    order.submit(
        seq, digest,
        [this, s = std::move(s), ev = std::move(*ev)] {
            if (countEvents_) eventsRun_.fetch_add(1, std::memory_order_relaxed);
            try {
                return runEvent(s, ev);
            } catch (...) {
                return messagePage(MessagePages::Kind::Exception, describe(std::current_exception()));
            }
        },
        std::move(reply));
}

Answer RequestHandler::runEvent(const std::shared_ptr<LiveSession>& live, const EventRequest& ev) {
    if (live->closed()) return messagePage(MessagePages::Kind::InvalidSession, MessagePages::sessionClosed());
    TUniGUISession& s = live->session();
    SessionScope scope(s);
    TUniForm& form = *s.MainForm();

    EventTarget target;
    FieldValues values;
    if (std::string refusal = check(form, ev, target, values); !refusal.empty())
        return Answer::refused(400, std::move(refusal));
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i]) form.control(i)->applyReport(form, reported(*values[i]));
    raise(s, form, ev, target);

    if (form.ModalResult() != 0) {
        // The main page closed: the session ends, and the browser gets the terminate page.
        sessions_.end(live);
        return messagePage(MessagePages::Kind::Terminate, MessagePages::terminateText);
    }
    Answer a;
    a.body = s.queuedScript();
    if (const TUniControl* focus = form.ActiveControl()) a.focus = focus->Name();
    return a;
}

Answer RequestHandler::staticFile(std::string_view target) const {
    auto parts = StaticFiles::components(target);
    auto file = parts ? files_.open(*parts) : std::nullopt;
    if (!file) return Answer::refused(404, "Not found.");
    Answer a;
    a.contentType = file->contentType;
    a.file = std::move(file->file);
    a.caching = std::move(file->caching);
    a.noStore = false;
    return a;
}

Answer RequestHandler::runtimeFile(std::string_view name, std::string_view query) const {
    const RuntimeFiles::File* f = RuntimeFiles::get().find(name);
    if (!f) return Answer::refused(404, "Not found.");
    Answer a;
    a.contentType = f->contentType;
    a.body = f->bytes;
    a.caching = RuntimeFiles::isVersioned(*f, query) ? f->longLived : f->revalidated;
    a.noStore = false;
    return a;
}
