// The Script string escaping on arbitrary bytes: the result is valid UTF-8 that holds no raw
// quote, backslash, line break or "</", so it can stand inside a double-quoted literal anywhere,
// an inline <script> included; and repaired input escapes to the same text as the broken one.
#include "platform/Text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out = text::scriptString(in);
    if (!text::isValidUtf8(out)) std::abort();
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == '"') std::abort();
        if (c == '\\') {
            if (i + 1 >= out.size()) std::abort();
            ++i; // the escaped character
            continue;
        }
        if (c == '<' && i + 1 < out.size() && out[i + 1] == '/') std::abort();
    }
    if (text::scriptString(text::repairUtf8(in)) != out) std::abort();
    return 0;
}
