#include "platform/web/RuntimeFiles.h"

#include "platform/Embedded.h"
#include "platform/web/StaticFiles.h"

#include <cstdint>
#include <cstdio>

namespace {

// Served name, embedded file: the runtime's own files, and the font its style sheet names.
constexpr std::string_view known[][2] = {
    {"runtime.js", "platform/client/runtime.js"},
    {"runtime.css", "platform/client/runtime.css"},
    {"fallback.js", "platform/client/fallback.js"},
    {"favicon.svg", "platform/client/favicon.svg"},
    {"arimo-400.woff2", "node_modules/@fontsource/arimo/files/arimo-latin-400-normal.woff2"},
    {"arimo-700.woff2", "node_modules/@fontsource/arimo/files/arimo-latin-700-normal.woff2"},
};

// 64-bit FNV-1a: a version tells builds of one file apart, it guards against no adversary (the
// bytes are this executable's own).
std::string versionOf(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

void stamp(RuntimeFiles::File& f) {
    f.version = versionOf(f.bytes);
    Caching c;
    c.etag = "\"" + f.version + "\"";
    c.policy = Caching::revalidated;
    f.revalidated = std::make_shared<const Caching>(c);
    c.policy = Caching::longLived;
    f.longLived = std::make_shared<const Caching>(std::move(c));
}

} // namespace

const RuntimeFiles& RuntimeFiles::get() {
    static const RuntimeFiles files;
    return files;
}

RuntimeFiles::RuntimeFiles() {
    for (const auto& [name, path] : known)
        if (auto bytes = embedded::find(path)) {
            File& f = files_.emplace_back();
            f.name = name;
            f.contentType = StaticFiles::contentType(name);
            f.bytes = std::string(*bytes);
            stamp(f);
        }
    // A style sheet names the other files by their versioned addresses too (its fonts), so that
    // they are kept as long as it is; its own version then covers theirs.
    for (File& sheet : files_) {
        if (!sheet.name.ends_with(".css")) continue;
        for (const File& named : files_) {
            std::string plain = "url(/uni/" + std::string(named.name) + ")";
            std::string versioned = "url(" + address(named.name) + ")";
            for (size_t at = 0; (at = sheet.bytes.find(plain, at)) != std::string::npos; at += versioned.size())
                sheet.bytes.replace(at, plain.size(), versioned);
        }
        stamp(sheet);
    }
}

const RuntimeFiles::File* RuntimeFiles::find(std::string_view name) const {
    for (const File& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

std::string RuntimeFiles::address(std::string_view name) const {
    const File* f = find(name);
    return "/uni/" + std::string(name) + (f ? "?v=" + f->version : "");
}
