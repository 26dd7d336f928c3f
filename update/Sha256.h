#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace fwc::upd
{
// SHA-256 (FIPS 180-4) fed in pieces of any size, so a file can be hashed in large reads
// or as it is written. The framework's SHA256 takes a whole memory block, or a stream
// that it reads 64 bytes at a time.
class Sha256
{
public:
    using Digest = std::array<std::uint8_t, 32>;

    void update (const void* data, std::size_t size) noexcept;

    // The hash of everything given since the start; the object then starts afresh.
    Digest finish() noexcept;

    // 64 lower-case hexadecimal digits, as sha256sum writes them.
    static juce::String toHex (const Digest& digest);

private:
    void compress (const std::uint8_t* blocks, std::size_t count) noexcept;

    std::uint32_t state[8] { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::uint8_t pending[64] {};
    std::size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
};
} // namespace fwc::upd
