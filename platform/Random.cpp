#include "platform/Random.h"

#include "platform/ChaCha20.h"
#include "platform/Limits.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>

void randomBytes(unsigned char* out, std::size_t size, const char* what) {
    for (std::size_t got = 0; got < size;) {
        ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(what);
        }
        got += static_cast<std::size_t>(n);
    }
}

namespace {

std::uint32_t littleEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A thread's keystream, made a batch of blocks at a time. The first bytes of each batch become
// the next key and are never given out, and every byte given out is wiped from the batch: what
// the memory holds cannot be worked back to an id already issued.
struct Stream {
    chacha20::Key key{};
    chacha20::Nonce nonce{};
    std::array<unsigned char, 8 * 64> batch{};
    std::size_t at = batch.size();                        // the batch is used up to here
    std::size_t sinceKeyed = limits::idStreamBytesPerKey; // keyed at the first use
};

constexpr std::size_t keyBytes = sizeof(chacha20::Key);

void refill(Stream& s, const char* what) {
    if (s.sinceKeyed >= limits::idStreamBytesPerKey) {
        unsigned char seed[keyBytes + sizeof(chacha20::Nonce)];
        randomBytes(seed, sizeof seed, what);
        for (std::size_t i = 0; i < s.key.size(); ++i) s.key[i] = littleEndian(seed + 4 * i);
        for (std::size_t i = 0; i < s.nonce.size(); ++i) s.nonce[i] = littleEndian(seed + keyBytes + 4 * i);
        std::memset(seed, 0, sizeof seed);
        s.sinceKeyed = 0;
    }
    for (std::uint32_t b = 0; b < s.batch.size() / 64; ++b) chacha20::block(s.key, b, s.nonce, s.batch.data() + 64 * b);
    for (std::size_t i = 0; i < s.key.size(); ++i) s.key[i] = littleEndian(s.batch.data() + 4 * i);
    std::memset(s.batch.data(), 0, keyBytes);
    s.at = keyBytes;
    s.sinceKeyed += s.batch.size();
}

} // namespace

void idRandomBytes(unsigned char* out, std::size_t size, const char* what) {
    thread_local Stream s;
    while (size) {
        if (s.at == s.batch.size()) refill(s, what);
        std::size_t n = std::min(size, s.batch.size() - s.at);
        std::memcpy(out, s.batch.data() + s.at, n);
        std::memset(s.batch.data() + s.at, 0, n);
        s.at += n;
        out += n;
        size -= n;
    }
}
