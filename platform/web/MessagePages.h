#pragma once
// The framework's message pages (exception, invalid session, terminate), built from templates.
#include "platform/web/Answer.h"

#include <string>
#include <string_view>

class MessagePages {
public:
    enum class Kind { Exception, InvalidSession, Terminate };

    // `policy` is the Content-Security-Policy that every page of these carries as a document.
    MessagePages(std::string exceptionTemplate, std::string invalidSessionTemplate, std::string terminateTemplate,
                 std::string policy = {});

    // The template of that kind with every "[###message###]" replaced by the message as HTML text
    // and every "[###url###]" by the application's address.
    std::string build(Kind kind, std::string_view message, std::string_view url = "/") const;

    // The page of that kind as the answer to a request.
    Answer answer(Kind kind, std::string_view message) const;

    static std::string_view name(Kind kind);

    static constexpr std::string_view invalidSessionText = "Invalid session or session Timeout.";
    static constexpr std::string_view terminateText = "Web session terminated.";
    // The invalid-session message for a request whose session ended while it waited or ran.
    static std::string sessionClosed() { return std::string(invalidSessionText) + " Session closed."; }

private:
    std::string templates_[3]; // by Kind
    std::string policy_;
};
