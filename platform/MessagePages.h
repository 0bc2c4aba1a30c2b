#pragma once
// The framework's message pages (exception, invalid session, terminate), built from templates.
#include <string>
#include <string_view>

class MessagePages {
public:
    enum Kind { Exception, InvalidSession, Terminate };

    MessagePages(std::string exceptionTemplate, std::string invalidSessionTemplate, std::string terminateTemplate);

    // The template of that kind with every "[###message###]" replaced by the message as HTML text
    // and every "[###url###]" by the application's address.
    std::string build(Kind kind, std::string_view message, std::string_view url = "/") const;

    static std::string_view name(Kind kind);

    static constexpr std::string_view invalidSessionText = "Invalid session or session Timeout.";
    static constexpr std::string_view terminateText = "Web session terminated.";

private:
    std::string templates_[3];
};
