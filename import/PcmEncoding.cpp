#include "import/PcmEncoding.h"

#include <array>

#include "stream/ByteOrder.h"

namespace kbn {
namespace {

constexpr uint32_t kPcm16Bits = 16;

// G.711 expansion of one mu-law byte to 16 bits: the byte is stored
// inverted; 3 bits of segment, 4 of step, the bias 0x84 taken off again.
constexpr int16_t ExpandMuLaw(uint8_t code) {
    const int inverted = ~code & 0xFF;
    const int magnitude = (((inverted & 0x0F) << 3) + 0x84) << ((inverted & 0x70) >> 4);
    return static_cast<int16_t>((inverted & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

// G.711 expansion of one A-law byte to 16 bits: even bits stored inverted;
// segment 0 is linear, each further one doubles the step.
constexpr int16_t ExpandALaw(uint8_t code) {
    const int toggled = code ^ 0x55;
    const int segment = (toggled & 0x70) >> 4;
    int magnitude = (toggled & 0x0F) << 4;
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1) magnitude <<= segment - 1;
    return static_cast<int16_t>((toggled & 0x80) != 0 ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> ExpansionTable() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = Expand(static_cast<uint8_t>(code));
    return table;
}

constexpr std::array<int16_t, 256> kMuLaw = ExpansionTable<ExpandMuLaw>();
constexpr std::array<int16_t, 256> kALaw = ExpansionTable<ExpandALaw>();

// The container's value with its top byte at bit 31: the valid bits are
// then the top ones, whatever the container's size. An unsigned 8-bit
// value becomes signed by flipping its top bit.
int32_t TopAligned(const uint8_t* sample, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= uint32_t{sample[i]} << (8 * (4 - bytes + i));
    if (bytes == 1) value ^= 0x80000000u;
    return static_cast<int32_t>(value);
}

int16_t IntegerToPcm16(int32_t topAligned, uint32_t validBits) {
    if (validBits <= kPcm16Bits) return static_cast<int16_t>(topAligned >> 16);
    const int64_t x = topAligned >> (32 - validBits);
    const int64_t rounded = (x + (int64_t{1} << (validBits - 17))) >> (validBits - 16);
    return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded);
}

// The 16-bit value nearest to mantissa * 2^exponent, ties to even, negated
// when `negative`, clamped to [-32768, 32767]; `clipped` is set when the
// clamp took effect. Exact for any float: no rounding mode takes part.
int16_t RoundToPcm16(bool negative, uint64_t mantissa, int exponent, bool& clipped) {
    constexpr uint64_t kFullScale = 32768;
    uint64_t magnitude = 0;
    if (mantissa == 0 || exponent <= -64) {
        magnitude = 0;  // a mantissa of at most 53 bits shifted this far is below one half
    } else if (exponent >= 0) {
        magnitude = exponent >= 16 || mantissa > (kFullScale >> exponent) ? kFullScale + 1 : mantissa << exponent;
    } else {
        const auto shift = static_cast<unsigned>(-exponent);
        magnitude = mantissa >> shift;
        const uint64_t rest = mantissa & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
    }
    const uint64_t limit = negative ? kFullScale : kFullScale - 1;
    if (magnitude > limit) {
        clipped = true;
        magnitude = limit;
    }
    const auto value = static_cast<int32_t>(magnitude);
    return static_cast<int16_t>(negative ? -value : value);
}

// An IEEE 754 value of `exponentBits` and `fractionBits` (its bits in
// `bits`) times 32768, rounded to 16 bits. Not-a-number gives 0, clipped.
template <int exponentBits, int fractionBits>
int16_t FloatToPcm16(uint64_t bits, bool& clipped) {
    constexpr uint64_t kFractionMask = (uint64_t{1} << fractionBits) - 1;
    constexpr int kExponentMax = (1 << exponentBits) - 1;
    constexpr int kBias = kExponentMax / 2;
    const bool negative = (bits >> (exponentBits + fractionBits)) != 0;
    const auto biased = static_cast<int>((bits >> fractionBits) & static_cast<uint64_t>(kExponentMax));
    const uint64_t fraction = bits & kFractionMask;
    if (biased == kExponentMax && fraction != 0) {
        clipped = true;
        return 0;
    }
    if (biased == kExponentMax) return RoundToPcm16(negative, 1, 16, clipped);  // infinity
    // value = mantissa * 2^(exponent - bias - fractionBits); times 2^15.
    const uint64_t mantissa = biased == 0 ? fraction : fraction | (kFractionMask + 1);
    const int exponent = (biased == 0 ? 1 : biased) - kBias - fractionBits + 15;
    return RoundToPcm16(negative, mantissa, exponent, clipped);
}

template <class Convert>
void ForEachSample(const uint8_t* src, std::size_t stride, uint32_t count, int16_t* dst, Convert convert) {
    for (uint32_t i = 0; i < count; ++i, src += stride) dst[i] = convert(src);
}

}  // namespace

std::string PcmEncoding::Name() const {
    switch (coding) {
        case Coding::Integer: return std::to_string(validBits) + "-bit";
        case Coding::Float: return std::to_string(8 * containerBytes) + "-bit float";
        case Coding::MuLaw: return "mu-law";
        case Coding::ALaw: return "A-law";
    }
    return {};
}

uint32_t ConvertToPcm16(const PcmEncoding& encoding, const uint8_t* src, std::size_t stride, uint32_t count,
                        int16_t* dst) {
    uint32_t clipped = 0;
    switch (encoding.coding) {
        case PcmEncoding::Coding::Integer:
            if (encoding.IsPcm16()) {
                ForEachSample(src, stride, count, dst, [](const uint8_t* p) { return GetS16(p); });
            } else {
                ForEachSample(src, stride, count, dst, [&encoding](const uint8_t* p) {
                    return IntegerToPcm16(TopAligned(p, encoding.containerBytes), encoding.validBits);
                });
            }
            break;
        case PcmEncoding::Coding::Float: {
            const bool wide = encoding.containerBytes == 8;
            ForEachSample(src, stride, count, dst, [wide, &clipped](const uint8_t* p) {
                bool clip = false;
                const int16_t value =
                    wide ? FloatToPcm16<11, 52>(GetU64(p), clip) : FloatToPcm16<8, 23>(GetU32(p), clip);
                clipped += clip ? 1 : 0;
                return value;
            });
            break;
        }
        case PcmEncoding::Coding::MuLaw:
            ForEachSample(src, stride, count, dst, [](const uint8_t* p) { return kMuLaw[*p]; });
            break;
        case PcmEncoding::Coding::ALaw:
            ForEachSample(src, stride, count, dst, [](const uint8_t* p) { return kALaw[*p]; });
            break;
    }
    return clipped;
}

}  // namespace kbn
