#pragma once
// Random bytes from the operating system's CSPRNG, for session ids and GUIDs.
#include <cstddef>

// Fills `size` bytes at `out`; throws std::runtime_error with `what` when the kernel gives none.
void randomBytes(unsigned char* out, std::size_t size, const char* what);
