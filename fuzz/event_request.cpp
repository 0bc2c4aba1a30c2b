// The event-request decoder on arbitrary bodies: it refuses or decodes, never crashes, and what it
// decodes is valid UTF-8 throughout.
#include "platform/Text.h"
#include "platform/web/EventRequest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string error;
    auto ev = EventRequest::decode(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!ev) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (ev->seq == 0 || !text::isValidUtf8(ev->session) || !text::isValidUtf8(ev->control) ||
        !text::isValidUtf8(ev->ajaxName))
        std::abort();
    for (auto& [k, v] : ev->params)
        if (!text::isValidUtf8(k) || !text::isValidUtf8(v)) std::abort();
    ev->fields.dump(); // throws on invalid UTF-8
    return 0;
}
