#include "import/PcmEncoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "tests/support/ByteBuilder.h"

namespace kbn {
namespace {

using Coding = PcmEncoding::Coding;

struct ConversionCase {
    const char* name;
    PcmEncoding encoding;
    std::vector<uint8_t> bytes;  // the samples, one container after another
    std::vector<int16_t> expected;
    uint32_t clipped;
};

std::vector<uint8_t> Ints(uint32_t bytesEach, std::initializer_list<int64_t> values) {
    test::ByteBuilder b;
    for (int64_t v : values) {
        for (uint32_t i = 0; i < bytesEach; ++i) b.U8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    }
    return b.Take();
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    test::ByteBuilder b;
    for (float v : values) b.U32(std::bit_cast<uint32_t>(v));
    return b.Take();
}

constexpr float kStep = 1.0f / 32768;  // one 16-bit step
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class PcmConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(PcmConversion, GivesTheDocumentedValues) {
    const ConversionCase& c = GetParam();
    std::vector<int16_t> out(c.expected.size());
    const uint32_t clipped = ConvertToPcm16(c.encoding, c.bytes.data(), c.encoding.containerBytes,
                                            static_cast<uint32_t>(out.size()), out.data());
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(clipped, c.clipped);
}

// The rules at their edges; every mu-law and A-law code, 8-bit, 32-bit and
// 64-bit float samples are checked against libsndfile besides.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcmConversion,
    testing::Values(
        // Ties go upward; the top half step saturates.
        ConversionCase{"Rounded24",
                       {Coding::Integer, 3, 24},
                       Ints(3, {0x80, -0x80, -0x81, 0x17F, 0x7FFF7F, 0x7FFF80, 0x7FFFFF, -0x800000}),
                       {1, 0, -1, 1, 32767, 32767, 32767, -32768},
                       0},
        // 20 valid bits in 24: the container's low bits do not change the rounding.
        ConversionCase{"Rounded20In24", {Coding::Integer, 3, 20}, Ints(3, {0x70, 0x80, 0x8F}), {0, 1, 1}, 0},
        // Ties to even; 1.0, beyond and NaN clip; -1.0 does not.
        ConversionCase{"Float32",
                       {Coding::Float, 4, 32},
                       Floats({0.5f * kStep, 1.5f * kStep, 2.5f * kStep, -0.5f * kStep, -1.5f * kStep, 1e-45f, -0.0f,
                               1.0f, -1.0f, 32767.5f * kStep, 32767.25f * kStep, -32768.5f * kStep, -32769 * kStep,
                               1e30f, kInf, -kInf, kNaN}),
                       {0, 2, 2, 0, -2, 0, 0, 32767, -32768, 32767, 32767, -32768, -32768, 32767, 32767, -32768, 0},
                       7}),
    [](const testing::TestParamInfo<ConversionCase>& tested) { return std::string(tested.param.name); });

// One channel of interleaved frames: every other container.
TEST(PcmConversion, TakesEveryStrideBytes) {
    const std::vector<uint8_t> frames = Ints(3, {0x100, -1, 0x200, -1, 0x300});
    std::vector<int16_t> left(3);
    ConvertToPcm16({Coding::Integer, 3, 24}, frames.data(), 6, 3, left.data());
    EXPECT_EQ(left, (std::vector<int16_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kbn
