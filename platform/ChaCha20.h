#pragma once
// The ChaCha20 block function (20 rounds, a 256-bit key, a 32-bit block counter, a 96-bit nonce),
// the keystream behind the per-thread generator of ids (Random.h).
#include <array>
#include <cstdint>

namespace chacha20 {

using Key = std::array<std::uint32_t, 8>;
using Nonce = std::array<std::uint32_t, 3>;

// The 64 bytes of keystream of block `counter`; key and nonce words are read little-endian from
// their bytes, as the block is written out.
void block(const Key& key, std::uint32_t counter, const Nonce& nonce, unsigned char out[64]);

} // namespace chacha20
