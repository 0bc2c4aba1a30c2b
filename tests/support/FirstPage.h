#pragma once
// The session id that a first page hands its runtime, read as the browser's start-up call gets it:
// the HTTP tests, the benchmark and the in-process fuzz target all open a session this way.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Where `needle` first stands in `s`, or npos. The benchmark reads every first page with this:
// string_view::find restarts at each occurrence of the needle's first character, and a page of
// JSON holds a quote every few bytes.
inline std::size_t findIn(std::string_view s, std::string_view needle) {
    const void* at = ::memmem(s.data(), s.size(), needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data()) : std::string_view::npos;
}

// The session id in a first page's start-up call; none when the page holds no start-up call.
inline std::optional<std::string> sessionOf(std::string_view page) {
    constexpr std::string_view key = R"("session":")";
    auto at = findIn(page, key);
    if (at == std::string_view::npos || findIn(page, "uni.start(") == std::string_view::npos) return std::nullopt;
    auto end = page.find('"', at + key.size());
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(page.substr(at + key.size(), end - at - key.size()));
}

} // namespace testsupport
