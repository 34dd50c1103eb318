// SF3 SoundFonts: samples stored as Ogg Vorbis streams, beside plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "bank/BankWriter.h"
#include "import/OggVorbisDecoder.h"
#include "import/SoundFontConverter.h"
#include "reader/BankReader.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/OggVorbisEncoder.h"
#include "tests/support/SoundFontBuilder.h"
#include "verify/BankVerifier.h"

namespace kbn {
namespace {

// A 5000-point sine and its Ogg Vorbis encoding, shared by every test in this file.
const std::vector<int16_t> kSine = test::MakeSignal(test::Signal::Sine, 5000);
const std::vector<uint8_t> kOgg = test::EncodeOggVorbis(kSine);

// A plain sample, then a compressed one looped from 100 to 4000.
test::TestSoundFont Font(std::vector<uint8_t> ogg) {
    test::TestSoundFont font;
    font.samples.push_back({"plain", test::MakeSignal(test::Signal::Noise, 300)});
    // Sample 1 has no PCM; only its Ogg stream is stored, looped from 100 to 4000 as the record
    // must keep.
    test::TestSfSample compressed{"sf3", {}, 100, 4000};
    compressed.ogg = std::move(ogg);
    font.samples.push_back(compressed);
    font.instruments.push_back({"i", {test::TestSfZone{{{53, 0}}, {}}, test::TestSfZone{{{53, 1}}, {}}}});
    font.presets.push_back({"p", 0, 0, {test::TestSfZone{{{41, 0}}, {}}}});
    return font;
}

TEST(SoundFont3, CompressedSamplesBecomeTheirDecodedPcm) {
    const std::vector<uint8_t> sf3 = test::BuildSoundFont(Font(kOgg));
    std::vector<uint8_t> first;
    // The first thread count's bank is the baseline: the others must match it byte for byte and
    // pass VerifyBank with the same thread count.
    for (const unsigned threads : {1u, 2u, 3u}) {
        CMemoryStreamIn in(sf3);
        CMemoryStreamOut out;
        ConvertedBank converted;
        ConvertSoundFont(in, out, &converted, threads);
        if (first.empty()) first = out.Bytes();
        EXPECT_TRUE(out.Bytes() == first) << threads << " threads give another bank";
        CMemoryStreamIn written(out.Bytes());
        EXPECT_NO_THROW(VerifyBank(written, converted, threads));
    }
    CMemoryStreamIn in(first);
    const Bank bank = ReadBank(in);
    const SampleRecord& record = bank.samples.at(1).record;
    // The length is the decoded frame count, 5000, the same as the source sine.
    EXPECT_EQ(record.length, kSine.size());
    EXPECT_EQ(record.loopStart, 100u);
    EXPECT_EQ(record.loopEnd, 4000u);
    EXPECT_EQ(record.flags, kSampleFlagPresent);  // the compressed bit is no bank flag
    // Exactly libvorbisfile's 16-bit output, which is close to the sine.
    CScratchBuffer<int16_t> buffer;
    // `expected` is a span into `buffer`, so the buffer must outlive every use of it below.
    const std::span<const int16_t> expected = DecodeOggVorbis(kOgg, buffer);
    const std::vector<int16_t> pcm = ReadSamplePcm(in, bank.samples[1], 1);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), expected.begin(), expected.end()));
    // Vorbis is lossy: each point only has to stay within 1000 of the source.
    for (std::size_t i = 0; i < pcm.size(); ++i) ASSERT_LT(std::abs(pcm[i] - kSine[i]), 1000) << i;
    EXPECT_EQ(ReadSamplePcm(in, bank.samples[0], 0), test::MakeSignal(test::Signal::Noise, 300));
}

struct BrokenStream {
    const char* name;
    std::vector<uint8_t> ogg;
    const char* problem;
};

class SoundFont3Broken : public testing::TestWithParam<BrokenStream> {};

TEST_P(SoundFont3Broken, IsRefusedNamingTheSample) {
    // The broken stream is always sample 1, which is why every message starts with sample 1 "sf3".
    const std::vector<uint8_t> sf3 = test::BuildSoundFont(Font(GetParam().ogg));
    CMemoryStreamIn in(sf3);
    CMemoryStreamOut out;
    try {
        ConvertSoundFont(in, out, nullptr, 2);
        FAIL() << "accepted";
    } catch (const CError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("sample 1 \"sf3\": its Ogg Vorbis stream ") + GetParam().problem);
    }
}

std::vector<int16_t> Stereo() {
    std::vector<int16_t> both;
    // Each value twice, so both channels are the same sine.
    for (const int16_t value : kSine) both.insert(both.end(), {value, value});
    return both;
}

// A mono stream, then a stereo one: its links must each be checked.
std::vector<uint8_t> Chained() {
    std::vector<uint8_t> both = kOgg;
    const std::vector<uint8_t> stereo = test::EncodeOggVorbis(Stereo(), 2, 44100, 2);
    both.insert(both.end(), stereo.begin(), stereo.end());
    return both;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFont3Broken,
    testing::Values(BrokenStream{"Stereo", test::EncodeOggVorbis(Stereo(), 2), "has 2 channels; a sample has one"},
                    BrokenStream{"Chained", Chained(), "holds 2 logical streams; a sample is one"},
                    BrokenStream{"CutShort", std::vector<uint8_t>(kOgg.begin(), kOgg.end() - 100),
                                 "is cut short: its last page is missing"},
                    BrokenStream{"NotVorbis", std::vector<uint8_t>(3000, 'x'),
                                 "cannot be opened: it is not Vorbis data"}),
    [](const testing::TestParamInfo<BrokenStream>& tested) { return std::string(tested.param.name); });

// A square wave at full scale overshoots as Vorbis decodes it.
std::vector<int16_t> FullScaleSquare() {
    std::vector<int16_t> square(kSine.size());
    // Runs of 50 values at the top, then 50 at the bottom, alternating.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? INT16_MIN : INT16_MAX;
    return square;
}

// Before a compressed sample is decoded, its PCM's size is known exactly,
// from its last page; once decoded, what the 16-bit output clipped is too.
TEST(SoundFont3, LengthBeforeAndClippingAfterDecoding) {
    for (const bool loud : {false, true}) {
        SCOPED_TRACE(loud ? "full-scale square" : "sine");
        const std::vector<int16_t>& pcm = loud ? FullScaleSquare() : kSine;
        const std::vector<uint8_t> sf3 = test::BuildSoundFont(Font(test::EncodeOggVorbis(pcm)));
        CMemoryStreamIn in(sf3);
        CMemoryStreamOut out;
        // Imported without writing: the PCM size of sample 1 is already exact, 2 bytes per frame,
        // for example 10000 for the 5000-point sine.
        ConvertedBank converted = ImportSoundFont(in);
        EXPECT_EQ(converted.contents.pcm->PcmBytes(1), 2 * pcm.size());
        // The clipping record is checked only after WriteBank, since it is present only once
        // decoding has run.
        WriteBank(out, converted.contents, 2);
        ASSERT_TRUE(converted.clipped);
        // The sine clips nowhere; the square clips in exactly one sample, sample 1.
        EXPECT_EQ(converted.clipped->Count(), loud ? 1u : 0u);
        if (!loud) continue;
        const CClippedSamples::Sample worst = *converted.clipped->Worst();
        EXPECT_EQ(worst.index, 1u);
        EXPECT_GT(worst.values, 0u);
        EXPECT_GT(worst.peak, 1.0f);
        // Each clipped value is at full scale, and so many are.
        CMemoryStreamIn written(out.Bytes());
        const Bank bank = ReadBank(written);
        const std::vector<int16_t> decoded = ReadSamplePcm(written, bank.samples[1], 1);
        // Each clipped value lands on an extreme. The square's own full-scale values count as
        // well, so the total can exceed worst.values but never fall below it.
        EXPECT_GE(std::count_if(decoded.begin(), decoded.end(),
                                [](int16_t v) { return v == INT16_MAX || v == INT16_MIN; }),
                  static_cast<std::ptrdiff_t>(worst.values));
    }
}

}  // namespace
}  // namespace kbn
