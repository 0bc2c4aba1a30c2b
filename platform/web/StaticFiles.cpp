/*
 * Serves files from one folder that is held open as a directory descriptor from construction.
 * components turns a request target into decoded path components and refuses any target that could
 * leave the folder or read two ways. open takes those components and walks them with openat from
 * the root descriptor, refusing links. It returns the regular file's descriptor together with a
 * content type and caching headers taken from fstat.
 */
#include "platform/web/StaticFiles.h"

#include "platform/Text.h"
#include "platform/web/ReplyBody.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StaticFiles::StaticFiles(const std::string& root) {
    // On failure rootFd_ stays -1 and open refuses every request.
    rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

StaticFiles::~StaticFiles() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::vector<std::string>> StaticFiles::components(std::string_view target) {
    // The query and fragment are cut before decoding, so an encoded "?" stays part of a name.
    target = target.substr(0, target.find_first_of("?#"));
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&]() {
        // An empty part also refuses a leading "/", "a//b" and a trailing "/".
        if (part.empty() || part == "." || part == ".." || !text::isValidUtf8(part)) return false;
        parts.push_back(std::move(part));
        part.clear();
        return true;
    };
    for (size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '/') {
            if (!finish()) return std::nullopt;
            continue;
        }
        if (c == '%') {
            // Two characters must follow '%': "%4" at the end is refused, and "%41" decodes to
            // 'A'.
            int hi = i + 2 < target.size() ? hexValue(target[i + 1]) : -1;
            int lo = hi >= 0 ? hexValue(target[i + 2]) : -1;
            if (lo < 0) return std::nullopt;
            // Checked after decoding: "%2e%2e" becomes "..", which finish still refuses.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
            // Decoded once: an encoded "/" would split differently than it reads.
            if (c == '/') return std::nullopt;
        }
        // NUL would cut the C string that openat receives; an encoded "%00" is caught here too.
        if (c == '\0' || c == '\\') return std::nullopt;
        part += c;
    }
    if (!finish()) return std::nullopt;
    return parts;
}

std::optional<StaticFiles::File> StaticFiles::open(const std::vector<std::string>& components) const {
    if (rootFd_ < 0 || components.empty()) return std::nullopt;
    int dir = rootFd_;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        // O_NOFOLLOW makes a component that is a symbolic link fail to open as a directory.
        int next = ::openat(dir, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Each intermediate descriptor is closed once the next one is open; the root stays open.
        if (dir != rootFd_) ::close(dir);
        if (next < 0) return std::nullopt;
        dir = next;
    }
    // O_NONBLOCK keeps opening a FIFO or device from blocking; the S_ISREG check then refuses it.
    int fd = ::openat(dir, components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (dir != rootFd_) ::close(dir);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto caching = std::make_shared<Caching>();
    char tag[80];
    // Four hex numbers of at most 16 digits each, plus separators and quotes, fit in 80
    // characters.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx.%lx\"", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<unsigned long>(st.st_mtim.tv_nsec));
    caching->etag = tag;
    caching->modified = st.st_mtim.tv_sec;
    caching->lastModified = caching::httpDate(st.st_mtim.tv_sec);
    return File{std::make_shared<const OpenFile>(fd, static_cast<std::uint64_t>(st.st_size)),
                contentType(components.back()), std::move(caching)};
}

std::string_view StaticFiles::contentType(std::string_view name) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type types[] = {
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // Suffixes are compared case-insensitively and the first match wins: "app.JS" gives
    // text/javascript.
    for (const Type& t : types)
        if (name.size() >= t.ext.size() && text::equalsIgnoreCase(name.substr(name.size() - t.ext.size()), t.ext))
            return t.type;
    return "application/octet-stream";
}
