/*
 * Fills the message page templates and wraps a filled page as an HTML Answer named after its kind.
 * The templates are kept in the order of Kind, so a Kind indexes them directly.
 */
#include "platform/MessagePages.h"

#include "platform/Text.h"

MessagePages::MessagePages(std::string exceptionTemplate, std::string invalidSessionTemplate,
                           std::string terminateTemplate)
    : templates_{std::move(exceptionTemplate), std::move(invalidSessionTemplate), std::move(terminateTemplate)} {}

namespace {

std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that itself contains the marker
    // is not replaced again.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

} // namespace

std::string MessagePages::build(Kind kind, std::string_view message, std::string_view url) const {
    // The message has its UTF-8 repaired before HTML escaping, while the url is only escaped.
    std::string page = replaceAll(templates_[kind], "[###message###]", text::htmlText(text::repairUtf8(message)));
    return replaceAll(std::move(page), "[###url###]", text::htmlText(url));
}

AnswerPtr MessagePages::answer(Kind kind, std::string_view message) const {
    auto a = std::make_shared<Answer>();
    a->contentType = "text/html; charset=utf-8";
    a->page = name(kind);
    // Uses build's default url of "/".
    a->body = build(kind, message);
    return a;
}

std::string_view MessagePages::name(Kind kind) {
    switch (kind) {
    case Exception: return "exception";
    case InvalidSession: return "invalid-session";
    case Terminate: return "terminate";
    }
    // Reached only by a value outside the three kinds.
    return "";
}
