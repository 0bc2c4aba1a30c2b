#pragma once
// Files built into the executable (see cmake/Embed.cmake): stored settings, page descriptions,
// the browser runtime.
#include <optional>
#include <string_view>
#include <vector>

namespace embedded {

struct File {
    std::string_view path;
    std::string_view bytes;
};

const std::vector<File>& all();

inline std::optional<std::string_view> find(std::string_view path) {
    for (const File& f : all())
        if (f.path == path) return f.bytes;
    return std::nullopt;
}

} // namespace embedded
