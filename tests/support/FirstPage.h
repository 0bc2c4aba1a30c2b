#pragma once
// The session id that a first page hands its runtime, read as the browser's start-up call gets it:
// the HTTP tests, the benchmark and the in-process fuzz target all open a session this way.
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// The session id in a first page's start-up call; none when the page holds no start-up call.
inline std::optional<std::string> sessionOf(std::string_view page) {
    constexpr std::string_view key = R"("session":")";
    auto at = page.find(key);
    if (at == std::string_view::npos || page.find("uni.start(") == std::string_view::npos) return std::nullopt;
    auto end = page.find('"', at + key.size());
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(page.substr(at + key.size(), end - at - key.size()));
}

} // namespace testsupport
