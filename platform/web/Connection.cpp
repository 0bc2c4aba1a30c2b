#include "platform/web/Connection.h"

#include "platform/Limits.h"
#include "platform/Text.h"
#include "platform/web/HeaderValue.h"
#include "platform/web/RequestHandler.h"
#include "platform/web/RequestTarget.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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

    const auto& req = parser.get();
    auto count = [&](http::field f) {
        auto [b, e] = req.equal_range(f);
        return std::distance(b, e);
    };
    auto te = count(http::field::transfer_encoding);
    auto cl = count(http::field::content_length);
    // Both framings at once, or either one twice: the parser and a proxy in front of it could
    // each pick another one, and the body of one request would become the next request.
    if ((te && cl) || te > 1 || cl > 1) return 400;
    if (te) {
        // "chunked" is the only transfer coding this server decodes, and HTTP/1.0 has none.
        if (!text::equalsIgnoreCase(text::trim(req[http::field::transfer_encoding]), "chunked")) return 400;
        if (req.version() < 11) return 400;
    }
    if (cl) {
        // Digits only: the parser also takes a list of equal values ("5, 5").
        std::string_view v = text::trim(req[http::field::content_length]);
        if (v.empty() || v.size() > 19) return 400;
        for (char c : v)
            if (c < '0' || c > '9') return 400;
    }
    // One valid Host, which HTTP/1.1 requires and HTTP/1.0 may leave out: with two, the server
    // and whatever stands before it could each take the request for another site.
    auto hosts = count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return 400;
    if (hosts && !address::validHost(req[http::field::host])) return 400;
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
        : stream_(std::move(socket)), io_(io), answerDeadline_(io), handler_(handler), live_(live) {}

    ~Connection() {
        std::lock_guard lock(live_.mutex);
        live_.all.erase(this);
    }

    void run() {
        {
            std::lock_guard lock(live_.mutex);
            live_.all.emplace(this, weak_from_this());
        }
        doRead();
    }

    // The server is shutting down: an idle connection closes now; one in the middle of an
    // exchange finishes it, and its answer says the connection closes.
    void drain() {
        if (idle_) stream_.cancel();
    }

private:
    void doRead() {
        if (live_.draining) return shutdown();
        parser_.emplace();
        rawHeader_.clear();
        parser_->header_limit(limits::headerLimit);
        parser_->body_limit(limits::bodyLimit);
        // Until the first byte of the next request the connection is idle (keep-alive time-out);
        // from there on the headers must come within the read time-out.
        idle_ = buffer_.size() == 0;
        stream_.expires_after(requests_ && idle_ ? limits::tuned().keepAliveTimeout : limits::tuned().readTimeout);
        readHeader();
    }

    // The header block is read here rather than by async_read_header, so that its raw bytes can
    // be checked before the parser's reading of them counts.
    void readHeader() {
        if (buffer_.size() > 0) {
            if (idle_) {
                idle_ = false;
                if (requests_) stream_.expires_after(limits::tuned().readTimeout);
            }
            beast::error_code ec;
            std::size_t n = parser_->put(buffer_.data(), ec);
            if (ec && ec != http::error::need_more) return fail(ec);
            // The parser takes the fields as they come: what it took is kept for the check.
            rawHeader_.append(static_cast<const char*>(buffer_.data().data()), n);
            buffer_.consume(n);
            if (parser_->is_header_done()) {
                unsigned status = checkFraming(rawHeader_, *parser_);
                if (status) return refuse(status);
                if (expectsContinue()) return sendContinue();
                return readBody();
            }
        }
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                                    if (ec) return self->fail(ec);
                                    self->buffer_.commit(got);
                                    self->readHeader();
                                });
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
        stream_.expires_after(limits::tuned().writeTimeout);
        asio::async_write(stream_, asio::buffer(line.data(), line.size()),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->fail(ec);
                              self->readBody();
                          });
    }

    void readBody() {
        // The body has a deadline of its own, counted from the end of the headers.
        stream_.expires_after(limits::tuned().readTimeout);
        feedBody();
    }

    // The body is given to the parser here, as the header is, so that what the parser leaves
    // waiting can be judged before more is read.
    void feedBody() {
        while (buffer_.size() > 0 && !parser_->is_done()) {
            beast::error_code ec;
            std::size_t n = parser_->put(buffer_.data(), ec);
            buffer_.consume(n);
            if (ec == http::error::need_more || (!ec && n == 0)) break;
            if (ec) return fail(ec);
        }
        if (parser_->is_done()) return onRead({}, 0);
        if (parser_->chunked()) {
            std::string_view waiting(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            if (unsigned status = checkChunkLine(waiting)) return refuse(status);
        }
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                                    if (ec) return self->fail(ec);
                                    self->buffer_.commit(got);
                                    self->feedBody();
                                });
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        ++requests_;
        awaiting_ = true;
        // An answer that comes from another thread later is work this worker still has to do.
        busy_.emplace(io_.get_executor());
        auto self = shared_from_this();
        HttpRequest req = parser_->release();
        beast::error_code ignored;
        handler_.handle(req, stream_.socket().remote_endpoint(ignored).address(), [self](HttpResponse&& res) {
            // The answer may come from the thread of another connection (an event that waited
            // for its turn): the write belongs to this connection's own thread.
            asio::dispatch(
                self->stream_.get_executor(),
                [self, r = std::make_shared<HttpResponse>(std::move(res))]() mutable { self->write(std::move(r)); });
        });
        // Nearly every answer has been written by now; one that waits (for its turn, or on another
        // thread) comes from this thread's queue after this returns, so the deadline is set first.
        if (awaiting_) awaitAnswer();
    }

    // The stream's own deadline covers its reads and writes only; while nothing is read or
    // written, this timer ends a wait that no answer ends.
    void awaitAnswer() {
        answerDeadline_.expires_after(limits::tuned().answerTimeout);
        answerDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->awaiting_) return;
            // The answer, should it still come, finds the connection closed and is dropped.
            self->awaiting_ = false;
            self->busy_.reset();
            self->shutdown();
        });
    }

    void write(std::shared_ptr<HttpResponse> res) {
        if (!awaiting_) return;
        awaiting_ = false;
        answerDeadline_.cancel();
        response_ = std::move(res);
        busy_.reset();
        if (live_.draining) response_->keep_alive(false);
        cleanFields(*response_);
        serializer_.emplace(*response_);
        writeSome();
    }

    // The deadline is for each piece: a file streamed to a slow reader may take long as a whole,
    // but a client that takes nothing for the write time-out is dropped.
    void writeSome() {
        stream_.expires_after(limits::tuned().writeTimeout);
        http::async_write_some(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail(ec);
            if (!self->serializer_->is_done()) return self->writeSome();
            self->onWrite();
        });
    }

    void onWrite() {
        bool close = response_->need_eof();
        serializer_.reset();
        response_.reset();
        if (close) return shutdown();
        doRead();
    }

    // No value reaches a header line with a line break in it, whatever it came from.
    static void cleanFields(HttpResponse& res) {
        std::vector<std::pair<std::string, std::string>> fixed;
        for (const auto& f : res)
            if (header::needsCleaning(f.value()))
                fixed.emplace_back(std::string(f.name_string()), header::cleaned(f.value()));
        for (auto& [name, value] : fixed) res.set(name, value);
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
        Answer a = Answer::refused(status, status == 413 ? "The request body is too large." :
                                           status == 431 ? "The request headers are too large." :
                                                           "The request is malformed.");
        a.sequenceUnused = true;
        auto res = std::make_shared<HttpResponse>(handler_.respond(a, 11, false));
        response_ = res;
        stream_.expires_after(limits::tuned().writeTimeout);
        http::async_write(stream_, *response_,
                          [self = shared_from_this()](beast::error_code, std::size_t) { self->shutdown(); });
    }

    void shutdown() {
        idle_ = false;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    asio::io_context& io_;
    beast::flat_buffer buffer_;
    std::string rawHeader_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpResponse> response_;
    std::optional<http::response_serializer<HttpResponse::body_type>> serializer_;
    asio::steady_timer answerDeadline_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> busy_;
    RequestHandler& handler_;
    LiveConnections& live_;
    unsigned requests_ = 0;
    bool idle_ = false;     // waiting for the first byte of a request
    bool awaiting_ = false; // a request read, its answer not yet come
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
