#pragma once
// Random bytes from the operating system's CSPRNG, for GUIDs and for keying the ids' generator.
#include <cstddef>

// Fills `size` bytes at `out`; throws std::runtime_error with `what` when the kernel gives none.
void randomBytes(unsigned char* out, std::size_t size, const char* what);

// Unpredictable bytes for session ids and page nonces, many a second: a ChaCha20 keystream of the
// calling thread's own, keyed from the kernel's CSPRNG, so that an id costs no system call and no
// lock. Throws as randomBytes() does when the kernel gives no key.
void idRandomBytes(unsigned char* out, std::size_t size, const char* what);
