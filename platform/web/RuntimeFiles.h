#pragma once
// The runtime's own files below /uni/, built into the executable. Each has a version, a hash of its
// bytes: the page names a file with its version in the address, so that a browser keeps it as long
// as it likes and fetches it again only when a new build changes it.
#include "platform/web/Caching.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RuntimeFiles {
public:
    struct File {
        std::string_view name; // below /uni/
        std::string_view contentType;
        std::string bytes;
        std::string version; // hexadecimal digits
        // The validators, with the policy for the versioned address and for any other.
        std::shared_ptr<const Caching> longLived, revalidated;
    };

    // The files of this executable, read once.
    static const RuntimeFiles& get();

    // The file served under that name, or nothing.
    const File* find(std::string_view name) const;
    // The address the page names the file by: "/uni/<name>?v=<version>".
    std::string address(std::string_view name) const;
    // Whether a request's query is the one of the file's versioned address.
    static bool isVersioned(const File& f, std::string_view query) {
        return query.starts_with("v=") && query.substr(2) == f.version;
    }

private:
    RuntimeFiles();
    std::vector<File> files_;
};
