#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kbn {

// How an uncompressed source stores each sample. The bank holds 16-bit
// samples: ConvertToPcm16 turns each into one, in integer arithmetic only,
// so that every platform and build gives the same bank.
struct PcmEncoding {
    enum class Coding : uint8_t {
        Integer,  // two's complement, little-endian; a 1-byte container is unsigned (128 is zero)
        Float,    // IEEE 754 binary32 or binary64, little-endian
        MuLaw,    // G.711 mu-law, one byte
        ALaw,     // G.711 A-law, one byte
    };
    Coding coding = Coding::Integer;
    uint32_t containerBytes = 2;
    // Integers: how many of the container's top bits hold the value.
    uint32_t validBits = 16;

    // 16-bit integers: the bank's own samples, nothing to convert.
    bool IsPcm16() const { return coding == Coding::Integer && containerBytes == 2; }
    // Whether 16 bits lose something: integers of more than 16 bits, floats.
    bool IsRounded() const { return coding == Coding::Float || (coding == Coding::Integer && validBits > 16); }
    // For messages: "24-bit", "32-bit float", "mu-law", "A-law".
    std::string Name() const;

    friend bool operator==(const PcmEncoding&, const PcmEncoding&) = default;
};

// Converts `count` samples, the first at `src` and each `stride` bytes
// after the one before, into `dst`:
// - integers of 16 bits or fewer: the container's top 16 bits (an 8-bit
//   sample u gives (u - 128) * 256), exact;
// - n-bit integers, n > 16: rounded to nearest, ties upward,
//   (x + 2^(n-17)) >> (n-16), saturating at 32767;
// - floats: x * 32768 rounded to nearest, ties to even, clamped to
//   [-32768, 32767]; not-a-number gives 0;
// - mu-law and A-law: the G.711 expansion to 16 bits.
// Returns how many samples were clipped: floats beyond the 16-bit range
// (1.0 among them) or not a number.
uint32_t ConvertToPcm16(const PcmEncoding& encoding, const uint8_t* src, std::size_t stride, uint32_t count,
                        int16_t* dst);

}  // namespace kbn
