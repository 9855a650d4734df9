/*
 * Computes MD5 digests of data that arrives in pieces of any size. Update passes whole 64-byte
 * blocks to Blocks and keeps the remainder in buffer_, while length_ counts the bytes so far and
 * so also tells how many are held. Final sends the padding through Update and then writes out
 * state_. It does not reset the state, so an Update after it would carry on from the padded
 * message.
 */
#include "net/md5.h"

#include <cstring>

namespace net {
namespace {

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Builds the word byte by byte, so the result depends neither on the machine's byte order nor on
// alignment: 01 02 03 04 gives 0x04030201.
inline std::uint32_t LoadLe(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Each step adds the message word and constant to `a` first, off the path that waits for
// `b`. F is written d ^ (b & (c ^ d)); G's two halves never overlap, so they are added one by
// one and only b & d waits for `b`.
#define TARVO_MD5_F(a, b, c, d, k, s, t) \
    a += (d ^ (b & (c ^ d))) + w[k] + t; \
    a = Rotate(a, s) + b;
#define TARVO_MD5_G(a, b, c, d, k, s, t) \
    a += (c & ~d) + w[k] + t;            \
    a += b & d;                          \
    a = Rotate(a, s) + b;
#define TARVO_MD5_H(a, b, c, d, k, s, t) \
    a += (b ^ c ^ d) + w[k] + t;         \
    a = Rotate(a, s) + b;
#define TARVO_MD5_I(a, b, c, d, k, s, t) \
    a += (c ^ (b | ~d)) + w[k] + t;      \
    a = Rotate(a, s) + b;

}  // namespace

// Reads exactly count * 64 bytes; a count of 0 leaves the state as it was.
void Md5::Blocks(const std::uint8_t* data, std::size_t count) {
    std::uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
    for (; count > 0; --count, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadLe(data + 4 * i);
        // The steps work on copies, because a0 to d0 are needed again: the results are added to
        // them, modulo 2^32, to form the next block's starting state.
        std::uint32_t a = a0, b = b0, c = c0, d = d0;
        // Each step overwrites its first argument, so the names shift by one place from line to
        // line and are back in order after four. The first round takes the words in sequence. The
        // others step through them modulo 16: by 5 from word 1, by 3 from word 5, and by 7 from
        // word 0.
        TARVO_MD5_F(a, b, c, d, 0, 7, 0xd76aa478u)
        TARVO_MD5_F(d, a, b, c, 1, 12, 0xe8c7b756u)
        TARVO_MD5_F(c, d, a, b, 2, 17, 0x242070dbu)
        TARVO_MD5_F(b, c, d, a, 3, 22, 0xc1bdceeeu)
        TARVO_MD5_F(a, b, c, d, 4, 7, 0xf57c0fafu)
        TARVO_MD5_F(d, a, b, c, 5, 12, 0x4787c62au)
        TARVO_MD5_F(c, d, a, b, 6, 17, 0xa8304613u)
        TARVO_MD5_F(b, c, d, a, 7, 22, 0xfd469501u)
        TARVO_MD5_F(a, b, c, d, 8, 7, 0x698098d8u)
        TARVO_MD5_F(d, a, b, c, 9, 12, 0x8b44f7afu)
        TARVO_MD5_F(c, d, a, b, 10, 17, 0xffff5bb1u)
        TARVO_MD5_F(b, c, d, a, 11, 22, 0x895cd7beu)
        TARVO_MD5_F(a, b, c, d, 12, 7, 0x6b901122u)
        TARVO_MD5_F(d, a, b, c, 13, 12, 0xfd987193u)
        TARVO_MD5_F(c, d, a, b, 14, 17, 0xa679438eu)
        TARVO_MD5_F(b, c, d, a, 15, 22, 0x49b40821u)

        TARVO_MD5_G(a, b, c, d, 1, 5, 0xf61e2562u)
        TARVO_MD5_G(d, a, b, c, 6, 9, 0xc040b340u)
        TARVO_MD5_G(c, d, a, b, 11, 14, 0x265e5a51u)
        TARVO_MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aau)
        TARVO_MD5_G(a, b, c, d, 5, 5, 0xd62f105du)
        TARVO_MD5_G(d, a, b, c, 10, 9, 0x02441453u)
        TARVO_MD5_G(c, d, a, b, 15, 14, 0xd8a1e681u)
        TARVO_MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8u)
        TARVO_MD5_G(a, b, c, d, 9, 5, 0x21e1cde6u)
        TARVO_MD5_G(d, a, b, c, 14, 9, 0xc33707d6u)
        TARVO_MD5_G(c, d, a, b, 3, 14, 0xf4d50d87u)
        TARVO_MD5_G(b, c, d, a, 8, 20, 0x455a14edu)
        TARVO_MD5_G(a, b, c, d, 13, 5, 0xa9e3e905u)
        TARVO_MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8u)
        TARVO_MD5_G(c, d, a, b, 7, 14, 0x676f02d9u)
        TARVO_MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8au)

        TARVO_MD5_H(a, b, c, d, 5, 4, 0xfffa3942u)
        TARVO_MD5_H(d, a, b, c, 8, 11, 0x8771f681u)
        TARVO_MD5_H(c, d, a, b, 11, 16, 0x6d9d6122u)
        TARVO_MD5_H(b, c, d, a, 14, 23, 0xfde5380cu)
        TARVO_MD5_H(a, b, c, d, 1, 4, 0xa4beea44u)
        TARVO_MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9u)
        TARVO_MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60u)
        TARVO_MD5_H(b, c, d, a, 10, 23, 0xbebfbc70u)
        TARVO_MD5_H(a, b, c, d, 13, 4, 0x289b7ec6u)
        TARVO_MD5_H(d, a, b, c, 0, 11, 0xeaa127fau)
        TARVO_MD5_H(c, d, a, b, 3, 16, 0xd4ef3085u)
        TARVO_MD5_H(b, c, d, a, 6, 23, 0x04881d05u)
        TARVO_MD5_H(a, b, c, d, 9, 4, 0xd9d4d039u)
        TARVO_MD5_H(d, a, b, c, 12, 11, 0xe6db99e5u)
        TARVO_MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8u)
        TARVO_MD5_H(b, c, d, a, 2, 23, 0xc4ac5665u)

        TARVO_MD5_I(a, b, c, d, 0, 6, 0xf4292244u)
        TARVO_MD5_I(d, a, b, c, 7, 10, 0x432aff97u)
        TARVO_MD5_I(c, d, a, b, 14, 15, 0xab9423a7u)
        TARVO_MD5_I(b, c, d, a, 5, 21, 0xfc93a039u)
        TARVO_MD5_I(a, b, c, d, 12, 6, 0x655b59c3u)
        TARVO_MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92u)
        TARVO_MD5_I(c, d, a, b, 10, 15, 0xffeff47du)
        TARVO_MD5_I(b, c, d, a, 1, 21, 0x85845dd1u)
        TARVO_MD5_I(a, b, c, d, 8, 6, 0x6fa87e4fu)
        TARVO_MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0u)
        TARVO_MD5_I(c, d, a, b, 6, 15, 0xa3014314u)
        TARVO_MD5_I(b, c, d, a, 13, 21, 0x4e0811a1u)
        TARVO_MD5_I(a, b, c, d, 4, 6, 0xf7537e82u)
        TARVO_MD5_I(d, a, b, c, 11, 10, 0xbd3af235u)
        TARVO_MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bbu)
        TARVO_MD5_I(b, c, d, a, 9, 21, 0xeb86d391u)

        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state_[0] = a0;
    state_[1] = b0;
    state_[2] = c0;
    state_[3] = d0;
}

#undef TARVO_MD5_F
#undef TARVO_MD5_G
#undef TARVO_MD5_H
#undef TARVO_MD5_I

void Md5::Update(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Taken before length_ grows, since it must describe what buffer_ holds now.
    std::size_t held = static_cast<std::size_t>(length_ % 64);
    length_ += length;
    if (held > 0) {
        // Tops up the held block first. With 60 bytes held and 100 arriving, 4 complete the block,
        // one more block is hashed directly from the input, and the last 32 are kept.
        const std::size_t take = length < 64 - held ? length : 64 - held;
        std::memcpy(buffer_ + held, p, take);
        p += take;
        length -= take;
        held += take;
        // The block is still incomplete and its bytes are already stored, so there is nothing to
        // hash yet.
        if (held < 64) return;
        Blocks(buffer_, 1);
    }
    // Whole blocks are read from the caller's memory without a copy. Whatever buffer_ held has
    // been hashed by now, so the remainder may overwrite it from the start.
    Blocks(p, length / 64);
    std::memcpy(buffer_, p + length / 64 * 64, length % 64);
}

void Md5::Final(std::uint8_t digest[kDigestSize]) {
    // Must be read before the Update below, which adds the padding to length_.
    const std::uint64_t bits = length_ * 8;
    // The padding is a single 0x80 byte and then zeros. The longest case, 56 bytes held, uses all
    // 72: 64 of padding and 8 of length.
    std::uint8_t tail[72] = {0x80};
    // The padding ends 56 bytes into a block; the length in bits fills its last 8.
    const std::size_t held = static_cast<std::size_t>(length_ % 64);
    // With 3 bytes held the pad is 53, and 3 + 53 + 8 fills one block. With 60 held the length no
    // longer fits, so the pad is 60 and the total 128, two blocks. The pad is at least 1, which
    // leaves room for the 0x80.
    const std::size_t pad = held < 56 ? 56 - held : 120 - held;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Brings the total to a multiple of 64, so the last block is hashed here and state_ is final.
    Update(tail, pad + 8);
    // Each state word is written lowest byte first, the same order in which LoadLe reads the
    // input.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
}

}  // namespace net
