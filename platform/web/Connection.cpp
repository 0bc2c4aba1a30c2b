#include "platform/web/Connection.h"

#include "platform/Limits.h"
#include "platform/Text.h"
#include "platform/web/ReplyHead.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/RequestTarget.h"
#include "platform/web/Unparsed.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <optional>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The framing rules that the parser leaves to us. `raw` is the header block as received (request
// line, fields, the empty line); the parser has accepted it. 0 when the request may go on,
// otherwise the status of the refusal.
unsigned checkFraming(std::string_view raw, const http::request_parser<http::string_body>& parser) {
    // A line that starts with a blank continues the field before it (obs-fold); the parser joins
    // the lines, an intermediary may not, and the two would read different requests.
    std::size_t lines = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\r' || raw[i + 1] != '\n') continue;
        ++lines;
        if (i + 2 < raw.size() && (raw[i + 2] == ' ' || raw[i + 2] == '\t')) return 400;
    }
    if (lines > limits::maxHeaderFields + 2) return 431;

    // The fields that frame the request, counted in one pass over the few a request has.
    const auto& req = parser.get();
    std::size_t te = 0, cl = 0, hosts = 0;
    std::string_view coding, length, host;
    for (const auto& f : req) {
        switch (f.name()) {
        case http::field::transfer_encoding:
            if (!te++) coding = f.value();
            break;
        case http::field::content_length:
            if (!cl++) length = f.value();
            break;
        case http::field::host:
            if (!hosts++) host = f.value();
            break;
        default: break;
        }
    }
    // Both framings at once, or either one twice: the parser and a proxy in front of it could
    // each pick another one, and the body of one request would become the next request.
    if ((te && cl) || te > 1 || cl > 1) return 400;
    if (te) {
        // "chunked" is the only transfer coding this server decodes, and HTTP/1.0 has none.
        if (!text::equalsIgnoreCase(text::trim(coding), "chunked")) return 400;
        if (req.version() < 11) return 400;
    }
    if (cl) {
        // Digits only: the parser also takes a list of equal values ("5, 5").
        std::string_view v = text::trim(length);
        if (v.empty() || v.size() > 19) return 400;
        for (char c : v)
            if (c < '0' || c > '9') return 400;
    }
    // One valid Host, which HTTP/1.1 requires and HTTP/1.0 may leave out: with two, the server
    // and whatever stands before it could each take the request for another site.
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return 400;
    if (hosts && !address::validHost(host)) return 400;
    return 0;
}

// The part of a chunked body that the parser left unread: the start of a chunk line or of the
// trailer, which it takes only once a CRLF ends it. A line feed without its CR ends no line it
// will ever take, and a line longer than a header block would be held without end; both are
// refused now rather than at the read time-out. 0 when more may be read.
unsigned checkChunkLine(std::string_view waiting) {
    for (std::size_t i = 0; i < waiting.size(); ++i)
        if (waiting[i] == '\n' && (i == 0 || waiting[i - 1] != '\r')) return 400;
    return waiting.size() > limits::headerLimit ? 400 : 0;
}

} // namespace

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, asio::io_context& io, RequestHandler& handler, LiveConnections& live)
        : socket_(std::move(socket)), io_(io), deadline_(io), handler_(handler), live_(live) {}

    ~Connection() {
        std::lock_guard lock(live_.mutex);
        live_.all.erase(this);
    }

    void run() {
        {
            std::lock_guard lock(live_.mutex);
            live_.all.emplace(this, weak_from_this());
        }
        beast::error_code ec;
        peer_ = socket_.remote_endpoint(ec).address();
        // The rest of a read that filled the connection's buffer is taken without waiting.
        socket_.non_blocking(true, ec);
        if (ec) return shutdown();
        doRead();
    }

    // The server is shutting down: an idle connection closes now; one in the middle of an
    // exchange finishes it, and its answer says the connection closes.
    void drain() {
        beast::error_code ignored;
        if (idle_) socket_.cancel(ignored);
    }

private:
    using Clock = asio::steady_timer::clock_type;
    using Step = void (Connection::*)();

    void doRead() {
        if (live_.draining) return shutdown();
        parser_.emplace();
        parser_->header_limit(limits::headerLimit);
        parser_->body_limit(limits::bodyLimit);
        // Until the first byte of the next request the connection is idle (keep-alive time-out);
        // from there on the headers must come within the read time-out.
        idle_ = input_.empty();
        setDeadline(requests_ && idle_ ? limits::tuned().keepAliveTimeout : limits::tuned().readTimeout);
        readHeader();
    }

    // The header block is given to the parser here rather than by async_read_header, so that its
    // raw bytes can be checked before the parser's reading of them counts.
    void readHeader() {
        std::string_view in = input_.view();
        if (in.empty()) return readMore(&Connection::readHeader);
        if (idle_) {
            idle_ = false;
            if (requests_) setDeadline(limits::tuned().readTimeout);
        }
        beast::error_code ec;
        std::size_t n = parser_->put(asio::buffer(in.data(), in.size()), ec);
        if (ec && ec != http::error::need_more) return fail(ec);
        // The parser takes the fields as they come: what it took is kept for the check, unless
        // the whole block came at once.
        std::string_view taken = in.substr(0, n);
        if (!parser_->is_header_done()) {
            rawHeader_.append(taken);
            input_.consume(n);
            return readMore(&Connection::readHeader);
        }
        unsigned status = 0;
        if (rawHeader_.empty()) status = checkFraming(taken, *parser_);
        else {
            rawHeader_.append(taken);
            status = checkFraming(rawHeader_, *parser_);
            std::string().swap(rawHeader_);
        }
        input_.consume(n);
        if (status) return refuse(status);
        if (expectsContinue()) return sendContinue();
        readBody();
    }

    // The bytes that have come; `next` goes on with them. The read is the event loop's own, which
    // tries it at once and, when nothing has come, waits for the socket without a system call of
    // its own (a wait with no read re-arms the descriptor each time); it reads into the
    // connection's small buffer, and what did not fit comes at once into the thread's.
    void readMore(Step next) {
        input_.keep();
        socket_.async_read_some(asio::buffer(waited_),
                                [self = shared_from_this(), next](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->fail(ec);
                                    self->input_.arrived(std::string_view(self->waited_.data(), n));
                                    if (n == self->waited_.size() && !self->readRest()) return;
                                    (self.get()->*next)();
                                });
    }

    // False when the connection has failed.
    bool readRest() {
        static thread_local char piece[limits::readPiece];
        input_.keep();
        beast::error_code ec;
        std::size_t got = socket_.read_some(asio::buffer(piece, sizeof piece), ec);
        if (ec == asio::error::would_block) return true;
        if (ec) {
            fail(ec);
            return false;
        }
        input_.arrived(std::string_view(piece, got));
        return true;
    }

    // A client that asks whether to send its body waits for a "100 Continue" (curl does so for
    // larger bodies, for a second); a refusal has already been answered by now.
    bool expectsContinue() const {
        const auto& req = parser_->get();
        return req.version() >= 11 && !parser_->is_done() &&
               text::equalsIgnoreCase(text::trim(req[http::field::expect]), "100-continue");
    }

    void sendContinue() {
        static constexpr std::string_view line = "HTTP/1.1 100 Continue\r\n\r\n";
        input_.keep();
        setDeadline(limits::tuned().writeTimeout);
        asio::async_write(socket_, asio::buffer(line.data(), line.size()),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->fail(ec);
                              self->readBody();
                          });
    }

    void readBody() {
        // The body has a deadline of its own, counted from the end of the headers.
        setDeadline(limits::tuned().readTimeout);
        feedBody();
    }

    // The body is given to the parser here, as the header is, so that what the parser leaves
    // waiting can be judged before more is read.
    void feedBody() {
        while (!input_.empty() && !parser_->is_done()) {
            std::string_view in = input_.view();
            beast::error_code ec;
            std::size_t n = parser_->put(asio::buffer(in.data(), in.size()), ec);
            input_.consume(n);
            if (ec == http::error::need_more || (!ec && n == 0)) break;
            if (ec) return fail(ec);
        }
        if (parser_->is_done()) return onRead();
        if (parser_->chunked()) {
            if (unsigned status = checkChunkLine(input_.view())) return refuse(status);
        }
        readMore(&Connection::feedBody);
    }

    void onRead() {
        // What follows the request (the next one, sent ahead) waits for its turn in the
        // connection's own buffer.
        input_.keep();
        ++requests_;
        awaiting_ = true;
        auto self = shared_from_this();
        HttpRequest req = parser_->release();
        handler_.handle(req, peer_, [self](HttpResponse&& res) {
            // The answer may come from the thread of another connection (an event that waited
            // for its turn): the write belongs to this connection's own thread.
            asio::dispatch(
                self->socket_.get_executor(),
                [self, r = std::make_shared<HttpResponse>(std::move(res))]() mutable { self->write(std::move(r)); });
        });
        // Nearly every answer has been written by now; one that waits (for its turn, or on another
        // thread) comes from this thread's queue after this returns, so this worker counts it as
        // work still to do and its deadline is set first.
        if (awaiting_) {
            busy_.emplace(io_.get_executor());
            setDeadline(limits::tuned().answerTimeout);
        }
    }

    void write(std::shared_ptr<HttpResponse> res) {
        if (!awaiting_) return;
        awaiting_ = false;
        busy_.reset();
        if (live_.draining) res->keep_alive(false);
        send(std::move(res));
    }

    void send(std::shared_ptr<HttpResponse> res) {
        response_ = std::move(res);
        appendHead(head_, *response_);
        out_.clear();
        out_.push(asio::buffer(head_));
        body_.emplace(*response_, response_->body());
        beast::error_code ec;
        body_->init(ec);
        if (ec) return fail(ec);
        if (nextPiece()) writeSome();
    }

    // The next piece of the body (the whole of a text, a part of a file) joins what is still to
    // be written; false when it cannot be had, and the connection has failed.
    bool nextPiece() {
        beast::error_code ec;
        auto got = body_->get(ec);
        if (ec) {
            fail(ec);
            return false;
        }
        if (got)
            for (const asio::const_buffer& b : got->first) out_.push(b);
        morePieces_ = got && got->second;
        return true;
    }

    // The deadline is for each piece: a file streamed to a slow reader may take long as a whole,
    // but a client that takes nothing for the write time-out is dropped.
    void writeSome() {
        setDeadline(limits::tuned().writeTimeout);
        socket_.async_write_some(out_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->fail(ec);
            self->out_.consume(n);
            if (!self->out_.empty()) return self->writeSome();
            if (!self->morePieces_) return self->onWrite();
            if (self->nextPiece()) self->writeSome();
        });
    }

    void onWrite() {
        bool close = response_->need_eof();
        body_.reset();
        response_.reset();
        std::string().swap(head_);
        if (close) return shutdown();
        doRead();
    }

    // The connection's one deadline, which each stage of an exchange sets (waiting for a request,
    // reading it, awaiting its answer, writing it). An end later than the one the timer waits
    // for, the usual case, only moves a time: the timer, when it fires before it, waits again
    // for the rest. Only an earlier end re-arms it.
    void setDeadline(Clock::duration d) {
        due_ = Clock::now() + d;
        if (!armed_ || due_ < armedFor_) arm();
    }

    void arm() {
        armed_ = true;
        armedFor_ = due_;
        deadline_.expires_at(due_);
        deadline_.async_wait([self = shared_from_this(), arming = ++armings_](beast::error_code ec) {
            if (arming != self->armings_) return; // a wait that an earlier end replaced
            self->armed_ = false;
            if (ec || self->ended_) return;
            if (Clock::now() < self->due_) return self->arm();
            self->expire();
        });
    }

    void expire() {
        if (awaiting_) {
            // The answer, should it still come, finds the connection closed and is dropped.
            awaiting_ = false;
            busy_.reset();
            return shutdown();
        }
        // A read or a write that took too long: the socket closes under it, and it fails.
        beast::error_code ignored;
        socket_.close(ignored);
    }

    // The one place that decides what a failed operation means for the connection.
    void fail(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof) return shutdown();
        unsigned status = 0;
        if (ec == http::error::body_limit) status = 413;
        else if (ec == http::error::header_limit) status = 431;
        else if (&ec.category() == &http::make_error_code(http::error::bad_method).category() &&
                 ec != http::error::partial_message)
            status = 400;
        if (!status) return shutdown(); // timeouts, resets, a cut mid-message: nothing to answer
        refuse(status);
    }

    // A request that cannot be read as one: answered, and the connection closes, since where the
    // next request would start is not known.
    void refuse(unsigned status) {
        idle_ = false;
        input_.drop();
        Answer a = Answer::refused(status, status == 413 ? "The request body is too large." :
                                           status == 431 ? "The request headers are too large." :
                                                           "The request is malformed.");
        a.sequenceUnused = true;
        send(std::make_shared<HttpResponse>(handler_.respond(a, 11, false)));
    }

    void shutdown() {
        idle_ = false;
        if (ended_) return;
        ended_ = true;
        beast::error_code ignored;
        deadline_.cancel();
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::io_context& io_;
    asio::ip::address peer_;
    Unparsed input_;
    std::array<char, limits::waitPiece> waited_; // what a wait read; input_ views it until kept
    std::string rawHeader_;                      // a header block that came in pieces, as the parser took them
    std::optional<http::request_parser<http::string_body>> parser_;
    // The answer being written: its head, and its body piece by piece.
    std::shared_ptr<HttpResponse> response_;
    std::string head_;
    std::optional<ReplyBody::writer> body_;
    GatheredBuffers out_; // of the head and the body, what the socket has not taken yet
    bool morePieces_ = false;
    asio::steady_timer deadline_;
    Clock::time_point due_, armedFor_;
    std::uint64_t armings_ = 0;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> busy_;
    RequestHandler& handler_;
    LiveConnections& live_;
    unsigned requests_ = 0;
    bool idle_ = false;     // waiting for the first byte of a request
    bool awaiting_ = false; // a request read, its answer not yet come
    bool armed_ = false;    // the deadline's timer waits
    bool ended_ = false;
};

void serveConnection(tcp::socket socket, asio::io_context& io, RequestHandler& handler, LiveConnections& live) {
    std::make_shared<Connection>(std::move(socket), io, handler, live)->run();
}

void drainConnections(LiveConnections& live) {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(live.mutex);
        for (auto& [raw, weak] : live.all)
            if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->drain();
}
