/*
 * Tests DecodeSample against the encoder and against damage. Every signal at every length must
 * come back exactly, and so must the most negative sample after any earlier value. A damaged
 * stream, whether its bit count is shifted, it has an extra byte, a padding bit is set or one
 * random bit is flipped, must either throw CError or decode to other samples.
 */
#include "codec/SampleDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/codec/EncodedStream.h"
#include "tests/codec/SignalGenerator.h"

namespace kbn {
namespace {

using test::Decode;
using test::Encode;
using test::EncodedStream;

struct RoundTripCase {
    test::Signal signal;
    std::size_t length;
};

class DecoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(DecoderRoundTrip, GivesBackEverySample) {
    const auto samples = test::MakeSignal(GetParam().signal, GetParam().length, 11);
    EXPECT_EQ(Decode(Encode(samples), samples.size()), samples);
}

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (test::Signal s : {test::Signal::Silence, test::Signal::Square, test::Signal::Noise, test::Signal::Extremes,
                           test::Signal::Sine, test::Signal::Ramp}) {
        // Six signals at seven lengths give 42 cases; length 0 tests the empty sample, and 31, 32
        // and 33 sit on either side of one length.
        for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 1000u, 100000u}) cases.push_back({s, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, DecoderRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const testing::TestParamInfo<RoundTripCase>& tested) {
                             // The case's name joins the signal's name and its length with an
                             // underscore.
                             return test::SignalName(tested.param.signal) + "_" + std::to_string(tested.param.length);
                         });

TEST(SampleDecoder, RoundTripsTheMostNegativeValueAfterAnyHistory) {
    for (int16_t before : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
        // -32768 alternates with 32767, so neighbouring samples differ by 65535, a step too wide
        // for int16_t, after each starting value.
        const std::vector<int16_t> samples = {before, -32768, 32767, -32768, before};
        EXPECT_EQ(Decode(Encode(samples), samples.size()), samples) << before;
    }
}

// Each kind of damage must be refused with a message, never crash, and
// never decode silently into other samples when the damage is structural.
TEST(SampleDecoder, RefusesBitCountsThatDoNotMatchTheBlocks) {
    const auto samples = test::MakeSignal(test::Signal::Sine, 1000);
    const EncodedStream good = Encode(samples);
    std::vector<int16_t> pcm(samples.size());
    for (int64_t delta : {-1, 1, -8, 8}) {
        EncodedStream bad = good;
        bad.bitCount = static_cast<uint64_t>(static_cast<int64_t>(good.bitCount) + delta);
        // The bytes are resized to bitCount / 8 + 1, any new ones zero, so only the bit count's
        // mismatch with the blocks is left to refuse.
        bad.packed.resize(static_cast<std::size_t>(bad.bitCount / 8 + 1), 0);
        EXPECT_THROW(DecodeSample(bad.packed, bad.bitCount, pcm), CError) << delta;
    }
}

TEST(SampleDecoder, RefusesAByteLengthThatDoesNotMatchTheBitCount) {
    EncodedStream stream = Encode({1, 2, 3});
    std::vector<int16_t> pcm(3);
    // One zero byte more than the bit count needs must be refused too.
    stream.packed.push_back(0);
    EXPECT_THROW(DecodeSample(stream.packed, stream.bitCount, pcm), CError);
}

TEST(SampleDecoder, RefusesNonZeroPaddingBits) {
    EncodedStream stream = Encode({1, 2, 3});  // 11 bits: 5 padding bits in the last byte
    // Sets bit 7 of the last byte, which is stream bit 15, past the 11 counted bits.
    stream.packed.back() = static_cast<uint8_t>(stream.packed.back() | 0x80);
    std::vector<int16_t> pcm(3);
    EXPECT_THROW(DecodeSample(stream.packed, stream.bitCount, pcm), CError);
}

TEST(SampleDecoder, FlippedBitsAreCaughtOrChangeTheSamples) {
    const auto samples = test::MakeSignal(test::Signal::Sine, 2000);
    const EncodedStream good = Encode(samples);
    std::mt19937 random(5);
    int caught = 0;
    const int trials = 500;
    for (int trial = 0; trial < trials; ++trial) {
        EncodedStream bad = good;
        // The flipped bit lies below the bit count, so only counted bits change; bit / 8 picks the
        // byte and bit % 8 the bit, counting from the least significant.
        const uint64_t bit = random() % good.bitCount;
        bad.packed[static_cast<std::size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::vector<int16_t> pcm(samples.size());
        try {
            DecodeSample(bad.packed, bad.bitCount, pcm);
            EXPECT_NE(pcm, samples);  // a flip that decodes still changes the samples
        } catch (const CError&) {
            ++caught;
        }
    }
    // At least one of the 500 flips must be refused outright.
    EXPECT_GT(caught, 0);
}

}  // namespace
}  // namespace kbn
