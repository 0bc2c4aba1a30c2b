#pragma once
// The body of an answer: text held in memory (whole, or woven between pieces that many answers
// share), or a file that goes out piece by piece as the socket takes it, so that a large file
// costs a connection one piece of memory and not its whole size.
#include "platform/Limits.h"
#include "platform/web/WovenText.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>

// A regular file opened for an answer; closed when the last answer that sends it is gone.
struct OpenFile {
    int fd = -1;
    std::uint64_t size = 0; // as found when opened: the Content-Length that was promised

    OpenFile(int descriptor, std::uint64_t bytes) : fd(descriptor), size(bytes) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Buffers written at once, and what of them a write has not taken yet.
class GatheredBuffers {
public:
    static constexpr std::size_t capacity = 1 + 2 * WovenText::maxPieces; // a head, and a woven text

    void clear() { first_ = count_ = 0; }
    void push(boost::asio::const_buffer b) {
        if (empty()) clear();
        if (!b.size()) return;
        assert(count_ < capacity);
        buffers_[count_++] = b;
    }
    bool empty() const { return first_ == count_; }
    const boost::asio::const_buffer* begin() const { return buffers_.data() + first_; }
    const boost::asio::const_buffer* end() const { return buffers_.data() + count_; }

    // `n` bytes were written, from the front.
    void consume(std::size_t n) {
        while (n && first_ < count_) {
            std::size_t of = std::min(n, buffers_[first_].size());
            buffers_[first_] += of;
            n -= of;
            if (buffers_[first_].size() == 0) ++first_;
        }
    }

private:
    std::array<boost::asio::const_buffer, capacity> buffers_;
    std::size_t first_ = 0, count_ = 0;
};

struct ReplyBody {
    // Text as a string, so that everything that makes or reads an answer's text sees one; with
    // `woven` set, the string holds the text's own bytes between the shared pieces (see
    // WovenText); with `file` set, the file is sent instead.
    struct value_type : std::string {
        using std::string::operator=;
        std::shared_ptr<const OpenFile> file;
        WovenText woven;
    };

    static std::uint64_t size(const value_type& body) { return body.file ? body.file->size : body.woven.size(body); }

    class writer {
    public:
        using const_buffers_type = GatheredBuffers;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(boost::beast::error_code& ec) {
            ec = {};
            if (body_.file) piece_ = std::make_unique<char[]>(limits::fileChunk);
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            const_buffers_type out;
            if (!body_.file) {
                if (body_.woven.empty()) out.push(boost::asio::buffer(body_.data(), body_.size()));
                for (std::size_t i = 0; i < body_.woven.pieces; ++i) {
                    out.push(boost::asio::buffer(body_.woven.shared[i]));
                    out.push(boost::asio::buffer(body_.woven.after(i, body_)));
                }
                return {{out, false}};
            }
            const OpenFile& f = *body_.file;
            if (offset_ >= f.size) return boost::none;
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(f.size - offset_, limits::fileChunk));
            ssize_t got;
            do got = ::pread(f.fd, piece_.get(), want, static_cast<off_t>(offset_));
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                // The file shrank (or cannot be read) after its length went out: the answer cannot
                // be completed, and the connection must end rather than mis-frame the next one.
                ec = boost::beast::error_code(got < 0 ? errno : EIO, boost::beast::system_category());
                return boost::none;
            }
            offset_ += static_cast<std::uint64_t>(got);
            out.push(boost::asio::const_buffer(piece_.get(), static_cast<std::size_t>(got)));
            return {{out, offset_ < f.size}};
        }

    private:
        const value_type& body_;
        std::unique_ptr<char[]> piece_;
        std::uint64_t offset_ = 0;
    };
};
