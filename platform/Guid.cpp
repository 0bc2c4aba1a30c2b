#include "platform/Guid.h"

#include "platform/Random.h"

std::string CreateGUIDString() {
    // A version 4 (random) GUID, 122 bits straight from the operating system's CSPRNG: one system
    // call, no lock shared between threads.
    unsigned char id[16];
    randomBytes(id, sizeof id, "The GUID generator failed.");
    id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40); // version 4
    id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80); // the RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(38);
    text += '{';
    for (size_t i = 0; i < sizeof id; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[id[i] >> 4];
        text += hex[id[i] & 15];
    }
    text += '}';
    return text;
}
