// The static path mapping on arbitrary targets: every component it accepts is a plain, valid
// UTF-8 name that cannot step out of the folder or hide a separator.
#include "platform/Text.h"
#include "platform/web/StaticFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    auto parts = StaticFiles::components(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parts) return 0;
    if (parts->empty()) std::abort();
    for (const std::string& p : *parts) {
        if (p.empty() || p == "." || p == ".." || !text::isValidUtf8(p)) std::abort();
        if (p.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) std::abort();
    }
    return 0;
}
