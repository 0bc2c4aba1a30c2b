// The generator behind session ids and page nonces: its block function gives the published
// ChaCha20 keystream, and what it gives out never repeats, across threads and batches alike.
#include "platform/ChaCha20.h"
#include "platform/Random.h"
#include "platform/web/SessionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(ChaCha20, BlocksMatchThePublishedKeystream) {
    struct Case {
        const char* name;
        chacha20::Key key;
        std::uint32_t counter;
        chacha20::Nonce nonce;
        const char* block;
    } cases[] = {
        {"all-zero key and nonce, block 0",
         {},
         0,
         {},
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
         "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
        {"key 00..1f, nonce 000000090000004a00000000, block 1",
         {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c},
         1,
         {0x09000000, 0x4a000000, 0x00000000},
         "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
         "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[64];
        chacha20::block(c.key, c.counter, c.nonce, out);
        EXPECT_EQ(hex(out, sizeof out), c.block);
    }
}

TEST(IdRandomBytes, NoStretchOfOutputRepeatsWhateverTheSizeOfTheDraws) {
    // Draws of sizes that end inside, at and across the generator's batches: a byte given out
    // twice, or one of the wiped key bytes given out, shows as a repeated 16-byte piece.
    for (std::size_t draw : {1u, 16u, 18u, 31u, 480u, 481u, 4096u}) {
        SCOPED_TRACE(draw);
        std::string all;
        std::vector<unsigned char> buf(draw);
        while (all.size() < 64 * 1024) {
            idRandomBytes(buf.data(), buf.size(), "test");
            all.append(reinterpret_cast<const char*>(buf.data()), buf.size());
        }
        std::set<std::string> pieces;
        for (std::size_t at = 0; at + 16 <= all.size(); at += 16) pieces.insert(all.substr(at, 16));
        EXPECT_EQ(pieces.size(), all.size() / 16);
    }
}

TEST(IdRandomBytes, SessionIdsOfManyThreadsAreAllWellFormedAndDistinct) {
    constexpr int threads = 8, each = 5000;
    std::vector<std::vector<std::string>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < each; ++i) made[static_cast<std::size_t>(t)].push_back(SessionTable::newId());
        });
    for (auto& w : workers) w.join();
    std::set<std::string> all;
    for (const auto& ids : made)
        for (const std::string& id : ids) {
            EXPECT_TRUE(SessionTable::wellFormed(id)) << id;
            all.insert(id);
        }
    EXPECT_EQ(all.size(), std::size_t(threads) * each);
}

} // namespace
