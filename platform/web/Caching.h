#pragma once
// How a browser may keep a client file, and whether a conditional request for it is answered
// "not modified" (RFC 9110, sections 8.8 and 13).
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The validators and the policy that go with one file's answers, 200 and 304 alike.
struct Caching {
    std::string etag;                      // a strong entity tag, quotes included
    std::optional<std::time_t> modified;   // the last modification, whole seconds; none for embedded files
    std::string lastModified;              // `modified` as an HTTP date, empty without it
    std::string_view policy = revalidated; // Cache-Control

    // Kept, but asked about again before each use: for an address whose bytes may change.
    static constexpr std::string_view revalidated = "no-cache";
    // Kept a year without asking: for an address that names one content (it carries the content's
    // hash), so that new content always comes under a new address.
    static constexpr std::string_view longLived = "public, max-age=31536000, immutable";
};

namespace caching {

// A date as an HTTP date in its preferred form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::time_t t);

// An HTTP date in any of the three forms that recipients must take (the preferred one, RFC 850's,
// asctime's); nothing for anything else.
std::optional<std::time_t> parseHttpDate(std::string_view s);

// Whether an If-None-Match field (its lines in order) names the entity tag by the weak comparison:
// "*", or a comma-separated list of tags with or without "W/". A field that cannot be read names
// nothing, so that the full answer goes out.
bool noneMatchNames(const std::vector<std::string_view>& lines, std::string_view etag);

// The conditional headers of a GET or HEAD: each field's lines as received.
struct Conditions {
    std::vector<std::string_view> ifNoneMatch;
    std::vector<std::string_view> ifModifiedSince;
};

// Whether the answer is "304 Not Modified": If-None-Match decides when it is present; otherwise a
// single valid If-Modified-Since no earlier than the last modification does.
bool notModified(const Conditions& c, const Caching& file);

} // namespace caching
