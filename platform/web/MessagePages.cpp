/*
 * Builds the message pages: build() fills a template's markers with the message, its UTF-8
 * repaired and made HTML text, and the escaped address; answer() wraps that as an HTML answer with
 * the stored policy and the kind's name.
 */
#include "platform/web/MessagePages.h"

#include "platform/Text.h"

#include <iterator>

MessagePages::MessagePages(std::string exceptionTemplate, std::string invalidSessionTemplate,
                           std::string terminateTemplate, std::string policy)
    : templates_{std::move(exceptionTemplate), std::move(invalidSessionTemplate), std::move(terminateTemplate)},
      policy_(std::move(policy)) {}

namespace {

// Every marker of the template replaced in one pass from left to right, so that no inserted text
// is ever searched for markers again.
std::string fillMarkers(std::string_view t, std::string_view message, std::string_view url) {
    static constexpr std::string_view markers[] = {"[###message###]", "[###url###]"};
    const std::string_view with[] = {message, url};
    std::string out;
    out.reserve(t.size() + message.size());
    for (size_t from = 0;;) {
        size_t at = std::string_view::npos, which = 0;
        for (size_t i = 0; i < std::size(markers); ++i) {
            size_t found = t.find(markers[i], from);
            // The earliest marker wins; npos is the largest size_t, so a marker that is not found
            // never beats one that is.
            if (found < at) at = found, which = i;
        }
        // With at still npos, substr takes the rest of the template, so the tail after the last
        // marker goes out before returning.
        out.append(t.substr(from, at - from));
        if (at == std::string_view::npos) return out;
        out.append(with[which]);
        from = at + markers[which].size();
    }
}

} // namespace

std::string MessagePages::build(Kind kind, std::string_view message, std::string_view url) const {
    return fillMarkers(templates_[static_cast<std::size_t>(kind)], text::htmlText(text::repairUtf8(message)),
                       text::htmlText(url));
}

Answer MessagePages::answer(Kind kind, std::string_view message) const {
    Answer a;
    a.contentType = "text/html; charset=utf-8";
    a.page = name(kind);
    a.body = build(kind, message);
    a.policy = policy_;
    return a;
}

std::string_view MessagePages::name(Kind kind) {
    switch (kind) {
    case Kind::Exception: return "exception";
    case Kind::InvalidSession: return "invalid-session";
    case Kind::Terminate: return "terminate";
    }
    // Reached only for a value outside the three kinds, such as one made by a cast.
    return "";
}
