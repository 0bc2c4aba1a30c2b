#pragma once
// A text most of which is the same in many answers (a first page): it is sent from the pieces
// that all of them share, with the few bytes of its own between them, rather than copied into one
// string for each answer. Piece i is followed by the own bytes from ends[i - 1] (0 for the first)
// to ends[i] (for the last piece, to their end). The own bytes are kept apart (an answer's body)
// and found by these offsets, so that the text survives a copy or a move of them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct WovenText {
    static constexpr std::size_t maxPieces = 4;

    // `pieces` strings that outlive every answer that names them; none for a text of its own.
    const std::string* shared = nullptr;
    std::size_t pieces = 0;
    std::array<std::uint32_t, maxPieces - 1> ends{}; // where the own bytes after piece i end

    bool empty() const { return pieces == 0; }

    std::size_t size(std::string_view own) const {
        std::size_t n = own.size();
        for (std::size_t i = 0; i < pieces; ++i) n += shared[i].size();
        return n;
    }

    // The own bytes that follow shared piece i: the last piece is followed by all that are left.
    std::string_view after(std::size_t i, std::string_view own) const {
        std::size_t from = i ? ends[i - 1] : 0;
        return own.substr(from, i + 1 == pieces ? std::string_view::npos : ends[i] - from);
    }

    // The whole text as one string, for what must read it whole.
    std::string joined(std::string_view own) const {
        std::string out;
        out.reserve(size(own));
        for (std::size_t i = 0; i < pieces; ++i) {
            out += shared[i];
            out += after(i, own);
        }
        return out;
    }
};
