/*
 * Splits a request target or an Origin or Referer value into its http or https prefix, its
 * authority, and that authority's host and optional port. Each public function first measures the
 * prefix with schemePrefix, then cuts the authority with authorityAfter. split checks an authority
 * as a bracketed literal or a reg-name, then checks any port. sameHost compares two authorities
 * only after filling in the scheme's default port and dropping leading zeros.
 */
#include "platform/web/RequestTarget.h"

#include "platform/Text.h"

namespace address {

namespace {

// The length of an "http://" or "https://" prefix (letter case ignored), or 0.
std::size_t schemePrefix(std::string_view s) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (s.size() >= scheme.size() && text::equalsIgnoreCase(s.substr(0, scheme.size()), scheme))
            return scheme.size();
    return 0;
}

std::string_view authorityAfter(std::string_view s, std::size_t prefix) {
    std::string_view rest = s.substr(prefix);
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters of a reg-name or IPv4 address: unreserved, sub-delims and percent escapes.
bool validRegName(std::string_view s) {
    static constexpr std::string_view others = "-._~!$&'()*+,;=";
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // A '%' must be followed by two hex digits, which the loop then skips.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || others.find(c) != others.npos)) {
            return false;
        }
    }
    return true;
}

bool validPort(std::string_view p) {
    // At most five digits, and its value is not checked; an empty port, as in "host:", passes.
    if (p.size() > 5) return false;
    for (char c : p)
        if (!isDigit(c)) return false;
    return true;
}

struct HostPort {
    std::string_view host, port;
};

// Splits uri-host [":" port]; false when it is not one.
bool split(std::string_view s, HostPort& out) {
    std::size_t end;
    if (s.starts_with('[')) {
        end = s.find(']');
        // A bracketed literal needs at least one character, so "[]" fails; end then moves past ']'
        // so the host keeps its brackets.
        if (end == s.npos || end < 2) return false;
        for (char c : s.substr(1, end - 1))
            if (!(isHex(c) || c == ':' || c == '.')) return false;
        ++end;
    } else {
        end = s.find(':');
        if (end == s.npos) end = s.size();
        if (!validRegName(s.substr(0, end))) return false;
    }
    out.host = s.substr(0, end);
    out.port = {};
    if (end == s.size()) return true;
    if (s[end] != ':') return false;
    out.port = s.substr(end + 1);
    return validPort(out.port);
}

std::string_view withoutLeadingZeros(std::string_view p) {
    while (p.size() > 1 && p.front() == '0') p.remove_prefix(1);
    return p;
}

} // namespace

std::string_view authority(std::string_view t) {
    std::size_t prefix = schemePrefix(t);
    return prefix ? authorityAfter(t, prefix) : std::string_view();
}

std::string_view originForm(std::string_view t) {
    std::size_t prefix = schemePrefix(t);
    if (!prefix) return t;
    std::string_view rest = t.substr(prefix + authorityAfter(t, prefix).size());
    return rest.starts_with('/') ? rest : std::string_view("/");
}

bool validHost(std::string_view host) {
    HostPort hp;
    return host.empty() || split(host, hp);
}

bool sameHost(std::string_view originOrUrl, std::string_view host) {
    std::size_t prefix = schemePrefix(originOrUrl);
    if (!prefix) return false;
    std::string_view defaultPort = prefix == 7 ? "80" : "443";
    HostPort from, to;
    if (!split(authorityAfter(originOrUrl, prefix), from) || !split(host, to) || from.host.empty()) return false;
    std::string_view a = from.port.empty() ? defaultPort : withoutLeadingZeros(from.port);
    std::string_view b = to.port.empty() ? defaultPort : withoutLeadingZeros(to.port);
    return a == b && text::equalsIgnoreCase(from.host, to.host);
}

} // namespace address
