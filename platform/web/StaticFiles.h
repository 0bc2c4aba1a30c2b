#pragma once
// The client files below /files/, served from one folder, never from outside it.
#include "platform/web/Caching.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct OpenFile;

class StaticFiles {
public:
    // `root`: the client-files folder. Opened once; a missing folder serves nothing.
    explicit StaticFiles(const std::string& root);
    ~StaticFiles();
    StaticFiles(const StaticFiles&) = delete;
    StaticFiles& operator=(const StaticFiles&) = delete;

    // The path below the folder that a request target names, as its components, or nothing when
    // the target may not name a file: percent-decoded once, then refused for ".", "..", empty
    // components, NUL, backslash, an encoded "/", invalid UTF-8.
    static std::optional<std::vector<std::string>> components(std::string_view relativeTarget);

    struct File {
        std::shared_ptr<const OpenFile> file; // read later, as the answer goes out
        std::string_view contentType;
        std::shared_ptr<const Caching> caching;
    };
    // The regular file at those components, opened one component at a time without following a
    // link; nothing for a directory, a link, or anything missing. Its entity tag is made of its
    // inode, size and modification time (to the nanosecond): a file that is written or replaced
    // gets a new one, and the file is never read to make it.
    std::optional<File> open(const std::vector<std::string>& components) const;

    static std::string_view contentType(std::string_view name);

private:
    int rootFd_ = -1;
};
