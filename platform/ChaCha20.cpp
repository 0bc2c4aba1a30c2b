/*
 * Fills the 16-word state with the constants, key, counter and nonce, then runs ten
 * column-and-diagonal double rounds. It adds the starting state back and writes each word out
 * little-endian.
 */
#include "platform/ChaCha20.h"

namespace chacha20 {
namespace {

// n is 7, 8, 12 or 16 here, never 0, so neither shift reaches 32 bits.
constexpr std::uint32_t rotl(std::uint32_t v, int n) { return v << n | v >> (32 - n); }

void quarterRound(std::uint32_t* x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 7);
}

} // namespace

void block(const Key& key, std::uint32_t counter, const Nonce& nonce, unsigned char out[64]) {
    // "expand 32-byte k"
    std::uint32_t input[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i) input[4 + i] = key[static_cast<std::size_t>(i)];
    input[12] = counter;
    for (int i = 0; i < 3; ++i) input[13 + i] = nonce[static_cast<std::size_t>(i)];
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = input[i];
    // Ten double rounds make the 20 rounds.
    for (int round = 0; round < 10; ++round) {
        // A column round, then a diagonal round.
        quarterRound(x, 0, 4, 8, 12);
        quarterRound(x, 1, 5, 9, 13);
        quarterRound(x, 2, 6, 10, 14);
        quarterRound(x, 3, 7, 11, 15);
        quarterRound(x, 0, 5, 10, 15);
        quarterRound(x, 1, 6, 11, 12);
        quarterRound(x, 2, 7, 8, 13);
        quarterRound(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t v = x[i] + input[i];
        // Low byte first: 0x04030201 gives the bytes 01 02 03 04.
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

} // namespace chacha20
