#pragma once
// The head of an answer as it goes on the wire: the status line, the header fields in their order,
// the empty line, appended to one buffer. The bytes are those of Beast's own serializer; only the
// buffer sequences it builds for them are spared.
#include <boost/beast/http/message.hpp>

#include <string>

inline void appendHead(std::string& out, const boost::beast::http::response_header<>& head) {
    unsigned version = head.version(), code = head.result_int();
    char line[] = {'H',
                   'T',
                   'T',
                   'P',
                   '/',
                   static_cast<char>('0' + version / 10),
                   '.',
                   static_cast<char>('0' + version % 10),
                   ' ',
                   static_cast<char>('0' + code / 100 % 10),
                   static_cast<char>('0' + code / 10 % 10),
                   static_cast<char>('0' + code % 10),
                   ' '};
    out.append(line, sizeof line);
    out.append(head.reason());
    out.append("\r\n");
    for (const auto& f : head) {
        out.append(f.name_string());
        out.append(": ");
        out.append(f.value());
        out.append("\r\n");
    }
    out.append("\r\n");
}
