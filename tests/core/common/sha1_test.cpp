/*
 * Checks hex_of against known SHA-1 digests, then uses it as the reference for the streaming path,
 * where a message fed through update in pieces must give the same digest from finish.
 */
#include "core/common/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct vector_case {
    const char* name;
    std::string message;
    const char* digest;
};

// The published test vectors; the 56-byte message needs a second padding block.
TEST(sha1, published_vectors)
{
    const vector_case cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"56 bytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"112 bytes",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const vector_case& c : cases)
        EXPECT_EQ(c.digest, sha1::hex_of(c.message.data(), c.message.size())) << c.name;
}

TEST(sha1, pieces_of_any_size_give_the_digest_of_the_whole)
{
    std::string message;
    for (int i = 0; i < 300; ++i)
        message.push_back(char(i * 7 + 3));
    const std::string whole = sha1::hex_of(message.data(), message.size());
    // SHA-1 works on 64-byte blocks, so 63, 64 and 65 fall just short of, on and just past a
    // block's end. With 65, the 300 bytes go in as four full pieces and a last one of 40.
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
        sha1 h;
        for (std::size_t at = 0; at < message.size(); at += piece)
            h.update(message.data() + at, std::min(piece, message.size() - at));
        EXPECT_EQ(whole, sha1::to_hex(h.finish())) << "pieces of " << piece;
        // finish ends a digest; reset makes the same object ready for another message.
        h.reset();
        h.update(message.data(), message.size());
        EXPECT_EQ(whole, sha1::to_hex(h.finish())) << "after reset";
    }
}

}  // namespace
