#pragma once
// The body of an answer: text held in memory, or a file that goes out piece by piece as the socket
// takes it, so that a large file costs a connection one piece of memory and not its whole size.
#include "platform/Limits.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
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

struct ReplyBody {
    // Text as a string, so that everything that makes or reads an answer's text sees one; with
    // `file` set, the file is sent instead.
    struct value_type : std::string {
        using std::string::operator=;
        std::shared_ptr<const OpenFile> file;
    };

    static std::uint64_t size(const value_type& body) { return body.file ? body.file->size : body.size(); }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(boost::beast::error_code& ec) {
            ec = {};
            if (body_.file) piece_ = std::make_unique<char[]>(limits::fileChunk);
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (!body_.file) return {{const_buffers_type(body_.data(), body_.size()), false}};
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
            return {{const_buffers_type(piece_.get(), static_cast<std::size_t>(got)), offset_ < f.size}};
        }

    private:
        const value_type& body_;
        std::unique_ptr<char[]> piece_;
        std::uint64_t offset_ = 0;
    };
};
