#pragma once
// The parts of a request's target and of its Host, Origin and Referer fields that name where the
// request was sent (RFC 9112 section 3.2, RFC 6454).
#include <string_view>

namespace address {

// The authority of an absolute-form target ("http://host:port/path"); empty for any other form.
std::string_view authority(std::string_view target);

// The target as the origin form that a server answers: the path and query of an absolute-form
// target ("/" when it has no path), any other target as it is.
std::string_view originForm(std::string_view target);

// Whether a Host field value is uri-host [":" port]. Empty is valid: it is what a client sends
// for a target without an authority.
bool validHost(std::string_view host);

// Whether the scheme and authority at the start of an Origin or Referer value name `host` (a Host
// value): host names compared ignoring letter case, a missing port being the scheme's default.
// "null", and anything that is not an http or https address, name no host.
bool sameHost(std::string_view originOrUrl, std::string_view host);

} // namespace address
