#pragma once
// The head of an answer as it goes on the wire: the status line, the header fields in their order,
// the empty line, appended to one buffer. The bytes are those of Beast's own serializer; only the
// buffer sequences it builds for them are spared.
#include <boost/beast/http/message.hpp>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

inline void appendHead(std::string& out, const boost::beast::http::response_header<>& head) {
    unsigned version = head.version(), code = head.result_int();
    // Measured first, then written in place: one allocation, and no check of room for each part.
    std::size_t size = 13 + head.reason().size() + 4;
    for (const auto& f : head) size += f.name_string().size() + f.value().size() + 4;
    std::size_t from = out.size();
    out.resize(from + size);
    char* at = out.data() + from;
    auto put = [&at](std::string_view s) {
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    };
    const char line[] = {'H',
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
    put(std::string_view(line, sizeof line));
    put(head.reason());
    put("\r\n");
    for (const auto& f : head) {
        put(f.name_string());
        put(": ");
        put(f.value());
        put("\r\n");
    }
    put("\r\n");
}
