/*
 * Turns slash arguments into lower-cased name/value pairs and reads a port number from them.
 */
#include "platform/CommandLine.h"

#include "platform/Text.h"

#include <charconv>

namespace commandline {

std::map<std::string, std::string> parse(const std::vector<std::string>& args) {
    std::map<std::string, std::string> pairs;
    for (const std::string& raw : args) {
        std::string a = text::lower(raw);
        if (a.empty() || a.front() != '/') continue;
        auto eq = a.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so "/Port=80" gives port→80 and "/a=b=c" gives a→b=c.
        pairs[a.substr(1, eq - 1)] = a.substr(eq + 1);
    }
    return pairs;
}

std::uint16_t port(const std::map<std::string, std::string>& pairs) {
    auto it = pairs.find("port");
    if (it == pairs.end()) return 0;
    const std::string& v = it->second;
    long n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Trailing text such as "80x" gives 0, and so does a value too big for long; "-5" parses but
    // fails the range test.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return 0;
    return n >= 1 && n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
}

} // namespace commandline
