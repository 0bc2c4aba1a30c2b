#include "platform/Guid.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <stdexcept>

std::string CreateGUIDString() {
    uuid_t id;
    uuid_generate_random(id);
    // libuuid reports no failure; an all-zero GUID is what a failed generator would leave.
    if (std::all_of(id, id + sizeof id, [](unsigned char b) { return b == 0; }))
        throw std::runtime_error("The GUID generator failed.");
    char text[37];
    uuid_unparse_upper(id, text);
    return "{" + std::string(text) + "}";
}
