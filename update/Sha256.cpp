/*
 * Computes a SHA-256 hash over input that arrives in pieces. Bytes that do not fill a 64-byte
 * block wait in pending, while whole blocks go to compress straight from the caller's memory. Each
 * block is mixed into state, so pieces must come in message order. Finishing sends the padding
 * through update as if it were more input, then reads the digest out of state and resets the
 * object.
 */
#include "update/Sha256.h"

#include <algorithm>
#include <cstring>

namespace fwc::upd
{
namespace
{
constexpr std::uint32_t sha256Constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

inline std::uint32_t rotateRight (std::uint32_t x, int n) noexcept
{
    // n must stay between 1 and 31, since a shift by 32 is undefined.
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t bigEndianWord (const std::uint8_t* p) noexcept
{
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters.
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

// One round; the eight working variables move one place per round, so the caller names
// them in turn instead of copying them.
inline void sha256Round (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                   std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t constantPlusWord) noexcept
{
    // The last bitwise term takes each bit from f where e has a 1 and from g where it has a 0.
    const auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25)) + (g ^ (e & (f ^ g))) + constantPlusWord;
    // The last bitwise term is the majority of a, b and c, bit by bit.
    const auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22)) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}
} // namespace

void Sha256::compress (const std::uint8_t* blocks, std::size_t count) noexcept
{
    for (; count > 0; --count, blocks += 64)
    {
        std::uint32_t w[64];

        for (int i = 0; i < 16; ++i)
            w[i] = bigEndianWord (blocks + 4 * i);

        // Each word needs the ones 2, 7, 15 and 16 places before it, so they are filled in rising
        // order.
        for (int i = 16; i < 64; ++i)
        {
            const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        auto a = state[0], b = state[1], c = state[2], d = state[3];
        auto e = state[4], f = state[5], g = state[6], h = state[7];

        // After eight rounds every name is back in its own role, so the same eight calls can
        // repeat.
        for (int i = 0; i < 64; i += 8)
        {
            sha256Round (a, b, c, d, e, f, g, h, sha256Constants[i] + w[i]);
            sha256Round (h, a, b, c, d, e, f, g, sha256Constants[i + 1] + w[i + 1]);
            sha256Round (g, h, a, b, c, d, e, f, sha256Constants[i + 2] + w[i + 2]);
            sha256Round (f, g, h, a, b, c, d, e, sha256Constants[i + 3] + w[i + 3]);
            sha256Round (e, f, g, h, a, b, c, d, sha256Constants[i + 4] + w[i + 4]);
            sha256Round (d, e, f, g, h, a, b, c, sha256Constants[i + 5] + w[i + 5]);
            sha256Round (c, d, e, f, g, h, a, b, sha256Constants[i + 6] + w[i + 6]);
            sha256Round (b, c, d, e, f, g, h, a, sha256Constants[i + 7] + w[i + 7]);
        }

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

void Sha256::update (const void* data, std::size_t size) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*> (data);
    totalBytes += size;

    if (pendingBytes > 0)
    {
        // With 40 bytes pending and 100 given, 24 complete the block, 64 are compressed in place
        // below and 12 are kept.
        const auto taken = std::min (size, sizeof (pending) - pendingBytes);
        std::memcpy (pending + pendingBytes, bytes, taken);
        pendingBytes += taken;
        bytes += taken;
        size -= taken;

        if (pendingBytes < sizeof (pending))
            return;

        compress (pending, 1);
        // Needed even when nothing is left over, because the code below sets the count only for a
        // non-empty rest.
        pendingBytes = 0;
    }

    compress (bytes, size / 64);

    if (const auto rest = size % 64; rest > 0)
    {
        std::memcpy (pending, bytes + size - rest, rest);
        pendingBytes = rest;
    }
}

Sha256::Digest Sha256::finish() noexcept
{
    // Taken before the padding goes through update, which adds to totalBytes.
    const auto bits = totalBytes * 8;

    // A one bit, zeros up to 56 bytes into a block, then the length in bits.
    std::uint8_t tail[128] {};
    tail[0] = 0x80;
    // Counts the 0x80 byte: 3 pending bytes give 53, and 3 + 53 + 8 fills one block; 60 give 60,
    // and 60 + 60 + 8 fills two.
    const auto padding = (pendingBytes < 56 ? 56 : 120) - pendingBytes;

    for (int i = 0; i < 8; ++i)
        tail[padding + (std::size_t) i] = (std::uint8_t) (bits >> (56 - 8 * i));

    // Ends exactly on a block boundary, so nothing stays pending and state is final.
    update (tail, padding + 8);

    Digest digest;

    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[(std::size_t) (4 * i + j)] = (std::uint8_t) (state[i] >> (24 - 8 * j));

    *this = Sha256();
    return digest;
}

juce::String Sha256::toHex (const Digest& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}
} // namespace fwc::upd
