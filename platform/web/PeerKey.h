#pragma once
// A client address as a fixed-size key: IPv4 addresses in their IPv6-mapped form.
#include <array>

using PeerKey = std::array<unsigned char, 16>;
