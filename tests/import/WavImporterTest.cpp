/*
 * Converts WAV files built in memory by WavBuilder and reads the written bank back with ReadBank
 * and ReadSamplePcm to check what came out. One test pins a three-sample file to exact bank bytes.
 * Others check how a 'smpl' chunk sets the root key, loop and sample mode, and how stereo becomes
 * two panned samples. Others cover walking odd-sized, late, or out-of-place chunks. Refused files
 * must give an exact message and write nothing, and the extensible format must give the same bank
 * as the plain one.
 */
#include "import/WavImporter.h"

#include <gtest/gtest.h>

#include "reader/BankReader.h"
#include "stream/MemoryStream.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

// No ConvertedBank is passed, and any exception reaches the caller; WavRejected and WavExtensible
// catch them to check the message.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& wav) {
    CMemoryStreamIn in(wav);
    CMemoryStreamOut out;
    ConvertWav(in, out);
    return out.Bytes();
}

Bank ConvertAndRead(const test::TestWav& wav) {
    const std::vector<uint8_t> bank = Convert(test::BuildWav(wav));
    CMemoryStreamIn in(bank);
    return ReadBank(in);
}

// Opens a fresh stream over the bank bytes for each read. The index picks both the bank sample and
// the channel, so 0 is left and 1 is right.
std::vector<int16_t> Pcm(const std::vector<uint8_t>& bankBytes, const Bank& bank, uint32_t index) {
    CMemoryStreamIn in(bankBytes);
    return ReadSamplePcm(in, bank.samples[index], index);
}

std::vector<int16_t> Ramp(std::size_t frames) {
    std::vector<int16_t> pcm(frames);
    // The arithmetic is done in size_t and then narrowed, so i = 0 gives -500 and i = 999 gives
    // 2497, a rising ramp with no repeated values.
    for (std::size_t i = 0; i < frames; ++i) pcm[i] = static_cast<int16_t>(i * 3 - 500);
    return pcm;
}

TEST(WavImporter, MonoOneTwoThreeIsTheDocumentedBank) {
    test::TestWav wav;
    wav.sampleRate = 8000;
    wav.pcm = {1, 2, 3};
    test::ByteBuilder expected;
    // The whole 148-byte bank is built field by field and compared byte for byte, so any change to
    // the layout or the defaults fails here.
    expected.Text("KBN-").U32(1).Name("sample").U32(3).U32(0).U32(3).U32(8000);
    expected.U8(0x3C).U8(0).U8(0x01).Zeros(5);
    expected.Bytes({0x20, 0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x07});
    expected.U32(1).Name("sample").U32(1).U16(2).U32(0x00000001).U32(0x00000006).U32(0);
    expected.U32(1).Name("sample").U16(0).U16(0).U32(1).U16(1).U32(0x00000034).U32(0);
    const std::vector<uint8_t> bank = Convert(test::BuildWav(wav));
    // The size is checked first, so a difference in length shows plainly before the byte
    // comparison.
    EXPECT_EQ(bank.size(), 148u);
    EXPECT_EQ(bank, expected.Get());
}

// The expected root key, loop bounds and sample-mode amount for one 'smpl' setup, on a 1000-frame
// ramp.
struct SamplerCase {
    const char* name;
    std::optional<test::TestWavSampler> sampler;
    uint8_t rootKey;
    uint32_t loopStart, loopEnd;
    uint16_t sampleMode;
};

class WavSampler : public testing::TestWithParam<SamplerCase> {};

TEST_P(WavSampler, SetsRootKeyLoopAndSampleMode) {
    test::TestWav wav;
    wav.pcm = Ramp(1000);
    wav.sampler = GetParam().sampler;
    const Bank bank = ConvertAndRead(wav);
    ASSERT_EQ(bank.samples.size(), 1u);
    const SampleRecord& record = bank.samples[0].record;
    EXPECT_EQ(record.rootKey, GetParam().rootKey);
    EXPECT_EQ(record.loopStart, GetParam().loopStart);
    EXPECT_EQ(record.loopEnd, GetParam().loopEnd);
    EXPECT_EQ(record.flags, kSampleFlagPresent);
    // The only zone of the first instrument holds two generators for mono: the sample id, then the
    // sample modes.
    const auto zone = bank.GeneratorsOf(bank.ZonesOf(bank.Instruments()[0])[0]);
    ASSERT_EQ(zone.size(), 2u);
    EXPECT_EQ(zone[0].id, kGenSampleId);
    EXPECT_EQ(zone[1].id, kGenSampleModes);
    EXPECT_EQ(zone[1].amount, GetParam().sampleMode);
}

test::TestWavSampler Sampler(uint32_t unity, std::vector<test::TestWavLoop> loops) {
    test::TestWavSampler sampler;
    sampler.unityNote = unity;
    sampler.loops = std::move(loops);
    return sampler;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavSampler,
    testing::Values(SamplerCase{"NoSmpl", std::nullopt, 60, 0, 1000, 0},
                    SamplerCase{"OneLoop", Sampler(64, {{100, 199}}), 64, 100, 200, 1},
                    SamplerCase{"TwoLoopsTakeTheFirst", Sampler(64, {{100, 199}, {5, 6}}), 64, 100, 200, 1},
                    SamplerCase{"NoLoops", Sampler(70, {}), 70, 0, 1000, 0},
                    SamplerCase{"UnityNoteLowByte", Sampler(300, {}), 44, 0, 1000, 0}),
    [](const testing::TestParamInfo<SamplerCase>& tested) { return std::string(tested.param.name); });

// The chunk walk keeps going past 'data', so a 'smpl' chunk after it still sets the root key, and
// its loop end of 19 becomes 20.
TEST(WavImporter, SmplAfterDataIsStillUsed) {
    test::TestWav wav;
    wav.pcm = Ramp(300);
    wav.sampler = Sampler(50, {{10, 19}});
    wav.samplerAfterData = true;
    const Bank bank = ConvertAndRead(wav);
    EXPECT_EQ(bank.samples[0].record.rootKey, 50);
    EXPECT_EQ(bank.samples[0].record.loopEnd, 20u);
}

TEST(WavImporter, StereoBecomesTwoPannedSamples) {
    test::TestWav wav;
    wav.channels = 2;
    std::vector<int16_t> left = Ramp(777), right(777);
    // The right channel falls by 7 per frame while the left rises by 3, so swapped or mixed
    // channels would not compare equal.
    for (std::size_t i = 0; i < right.size(); ++i) right[i] = static_cast<int16_t>(-7 * static_cast<int>(i));
    for (std::size_t i = 0; i < left.size(); ++i) {
        wav.pcm.push_back(left[i]);
        wav.pcm.push_back(right[i]);
    }
    const std::vector<uint8_t> bytes = Convert(test::BuildWav(wav));
    CMemoryStreamIn in(bytes);
    const Bank bank = ReadBank(in);
    ASSERT_EQ(bank.samples.size(), 2u);
    for (const BankSample& sample : bank.samples) {
        // Both samples are flagged stereo, and each holds 777 frames, not the 1554 interleaved
        // values.
        EXPECT_EQ(sample.record.flags, kSampleFlagPresent | kSampleFlagStereo);
        EXPECT_EQ(sample.record.length, 777u);
    }
    EXPECT_EQ(Pcm(bytes, bank, 0), left);
    EXPECT_EQ(Pcm(bytes, bank, 1), right);
    const auto zones = bank.ZonesOf(bank.Instruments()[0]);
    ASSERT_EQ(zones.size(), 2u);
    const auto leftZone = bank.GeneratorsOf(zones[0]), rightZone = bank.GeneratorsOf(zones[1]);
    // Each stereo zone has a third generator, the pan: -500 on the left, 500 on the right.
    ASSERT_EQ(leftZone.size(), 3u);
    ASSERT_EQ(rightZone.size(), 3u);
    EXPECT_EQ(leftZone[2].id, kGenPan);
    EXPECT_EQ(static_cast<int16_t>(leftZone[2].amount), -500);
    EXPECT_EQ(rightZone[0].amount, 1);  // the right channel's sample
    EXPECT_EQ(static_cast<int16_t>(rightZone[2].amount), 500);
}

// A one-byte 'note' chunk is followed by a pad byte. If the walk did not skip it, the 'smpl' chunk
// after it would be read one byte off, and its root key of 61 would be lost.
TEST(WavImporter, ChunksOfOddSizeAreFollowedByTheirPadByte) {
    test::TestWav wav;
    wav.pcm = Ramp(100);
    wav.chunksBeforeData.push_back({"LIST", test::OddInfoList()});
    wav.chunksAfterData.push_back({"note", {'x'}});
    wav.sampler = Sampler(61, {});
    wav.samplerAfterData = true;
    const std::vector<uint8_t> bytes = Convert(test::BuildWav(wav));
    CMemoryStreamIn in(bytes);
    const Bank bank = ReadBank(in);
    EXPECT_EQ(Pcm(bytes, bank, 0), wav.pcm);
    EXPECT_EQ(bank.samples[0].record.rootKey, 61);
}

TEST(WavImporter, ARiffSizeBeyondTheFileEndsTheWalkAtTheEnd) {
    test::TestWav wav;
    wav.pcm = Ramp(10);
    // The RIFF size promises far more than the file holds, but the walk stops at the real end and
    // the ten frames still convert.
    wav.riffSizeOverride = 1000000;
    EXPECT_EQ(ConvertAndRead(wav).samples.at(0).record.length, 10u);
}

// Files the importer must refuse, with the message it must give.
struct RejectCase {
    // Becomes the test name.
    const char* name;
    std::vector<uint8_t> file;
    // Chooses which catch branch must run, and whether TryConvertWav must also return false.
    bool unsupportedFormat;  // CWavLoadException rather than another source error
    const char* message;
};

// Builds a four-sample mono file after change has edited the defaults. The captureless lambdas in
// the cases convert to this function pointer.
std::vector<uint8_t> With(void (*change)(test::TestWav&)) {
    test::TestWav wav;
    wav.pcm = {1, 2, 3, 4};
    change(wav);
    return test::BuildWav(wav);
}

std::vector<uint8_t> WithRiffId(const char* id) {
    std::vector<uint8_t> file = With([](test::TestWav&) {});
    // Overwrites only the first four bytes, so the rest stays a valid WAV file.
    std::copy(id, id + 4, file.begin());
    return file;
}

// A file whose last chunk header is cut off after 3 bytes.
std::vector<uint8_t> CutInAHeader() {
    // There is no 'data' chunk, and the RIFF size is too large, so the walk reads on past the 'fmt
    // ' chunk. It then reaches three bytes where an eight-byte header should start, at offset 36,
    // which is 12 + 8 + 16, and the file ends at 39.
    std::vector<uint8_t> file = With([](test::TestWav& w) {
        w.withData = false;
        w.riffSizeOverride = 1000;
    });
    file.insert(file.end(), {'d', 'a', 't'});
    return file;
}

class WavRejected : public testing::TestWithParam<RejectCase> {};

TEST_P(WavRejected, WithAMessageAndNothingWritten) {
    CMemoryStreamIn in(GetParam().file);
    CMemoryStreamOut out;
    try {
        ConvertWav(in, out);
        FAIL() << "accepted";
    } catch (const CWavLoadException& e) {
        EXPECT_TRUE(GetParam().unsupportedFormat) << e.what();
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    } catch (const CError& e) {
        EXPECT_FALSE(GetParam().unsupportedFormat) << e.what();
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    // A refused file must leave the output empty; nothing is written before the whole file has
    // been checked.
    EXPECT_TRUE(out.Bytes().empty());
    CMemoryStreamIn again(GetParam().file);
    if (GetParam().unsupportedFormat) {
        // A new stream is needed because the first one was already consumed. Only unsupported
        // formats are expected to give false here instead of throwing.
        EXPECT_FALSE(TryConvertWav(again, out));
    }
}

// Joined onto the format messages by literal concatenation, so each expected text holds the
// supported list in full.
#define SUPPORTED " (supported: PCM of 1 to 32 bits, 32- and 64-bit IEEE float, mu-law and A-law)"

INSTANTIATE_TEST_SUITE_P(
    Cases, WavRejected,
    testing::Values(
        RejectCase{"ThreeChannels", With([](test::TestWav& w) { w.channels = 3; }), true,
                   "3 channels: the bank holds mono or stereo"},
        RejectCase{"Adpcm", With([](test::TestWav& w) { w.formatTag = 0x11; w.bitsPerSample = 4; }), true,
                   "unsupported WAV format: IMA ADPCM, 4-bit, 1 channel" SUPPORTED},
        RejectCase{"SixtyFourBitIntegers", With([](test::TestWav& w) { w.bitsPerSample = 64; }), true,
                   "unsupported WAV format: PCM, 64-bit, 1 channel" SUPPORTED},
        RejectCase{"BigEndian", WithRiffId("RIFX"), true, "big-endian (RIFX) WAV files are not supported"},
        RejectCase{"Rf64", WithRiffId("RF64"), true, "RF64 files (64-bit WAV, for 4 GB and more) are not supported"},
        RejectCase{"NoFmt", With([](test::TestWav& w) { w.withFmt = false; }), true, "no 'fmt ' chunk"},
        RejectCase{"ShortFmt", With([](test::TestWav& w) { w.fmtSize = 14; }), true,
                   "the 'fmt ' chunk is 14 bytes, shorter than 16"},
        RejectCase{"BlockAlignZero", With([](test::TestWav& w) { w.blockAlign = 0; }), true,
                   "the 'fmt ' chunk gives a block align of 0 bytes, but a frame of PCM, 16-bit, 1 channel takes 2"},
        RejectCase{"BlockAlignOf24BitsIn32",
                   With([](test::TestWav& w) {
                       w.bitsPerSample = 24;
                       w.blockAlign = 8;
                       w.channels = 2;
                   }),
                   true,
                   "the 'fmt ' chunk gives a block align of 8 bytes, but a frame of PCM, 24-bit, 2 channels takes 6"},
        RejectCase{"NoData", With([](test::TestWav& w) { w.withData = false; }), false, "no 'data' chunk"},
        RejectCase{"CutInAHeader", CutInAHeader(), false,
                   "the file ends at offset 39, in the middle of a chunk header at offset 36"},
        RejectCase{"TwoData", With([](test::TestWav& w) { w.chunksAfterData.push_back({"data", {9, 9}}); }), false,
                   "two 'data' chunks, at offsets 36 and 52; a WAV file has one"},
        RejectCase{"StereoFmtAfterData",
                   With([](test::TestWav& w) {
                       test::TestWav stereo;
                       stereo.channels = 2;
                       // A second 'fmt ' chunk is refused even though it differs from the first
                       // only in its channel count.
                       w.chunksAfterData.push_back({"fmt ", test::FmtChunkBody(stereo)});
                   }), false,
                   "two 'fmt ' chunks, at offsets 12 and 52; a WAV file has one"},
        RejectCase{"TwoSmpl",
                   With([](test::TestWav& w) {
                       w.sampler = test::TestWavSampler{};
                       w.chunksAfterData.push_back({"smpl", std::vector<uint8_t>(36, 0)});
                   }),
                   false, "two 'smpl' chunks, at offsets 36 and 96; a WAV file has one"},
        RejectCase{"NotWave", With([](test::TestWav& w) { w.form = "AVI "; }), false,
                   "not a WAV file: the RIFF form is 'AVI ', not 'WAVE'"},
        RejectCase{"DataPastTheEnd", With([](test::TestWav& w) { w.dataSizeOverride = 4000; }), false,
                   "the 'data' chunk at offset 36 promises 4000 bytes but only 8 remain in the file"},
        RejectCase{"SmplShorterThanItsHeader",
                   With([](test::TestWav& w) { w.sampler = test::TestWavSampler{}; w.sampler->sizeOverride = 20; }),
                   false, "the 'smpl' chunk is 20 bytes, shorter than its 36-byte header"},
        RejectCase{"SmplWithoutItsFirstLoop",
                   With([](test::TestWav& w) { w.sampler = test::TestWavSampler{}; w.sampler->loopCountOverride = 2; }),
                   false, "the 'smpl' chunk promises 2 loops but is only 36 bytes, too short for the first one"}),
    [](const testing::TestParamInfo<RejectCase>& tested) { return std::string(tested.param.name); });

// The 'fmt ' chunk may come after 'data', and the result is then byte for byte the bank from the
// usual order.
TEST(WavImporter, FmtAfterDataGivesTheSameBank) {
    test::TestWav wav;
    wav.channels = 2;
    wav.pcm = Ramp(1000);
    const std::vector<uint8_t> usual = Convert(test::BuildWav(wav));
    wav.fmtAfterData = true;
    EXPECT_EQ(Convert(test::BuildWav(wav)), usual);
}

// The extensible format with the standard GUID of format `subFormat`: the
// same bank as the plain format of the same container and samples.
struct ExtensibleCase {
    const char* name;
    uint16_t channels, containerBits, validBits, subFormat;
    uint32_t fmtSize;
    const char* error;  // nullptr: the same bank as the plain format
};

class WavExtensible : public testing::TestWithParam<ExtensibleCase> {};

// The plain file takes the valid bits as bitsPerSample but keeps the container's block align.
// Pcm20In24 thus compares against a 20-bit file with 3-byte frames.
TEST_P(WavExtensible, ReadsAsThePlainFormat) {
    const ExtensibleCase& c = GetParam();
    test::TestWav plain;
    plain.channels = c.channels;
    plain.formatTag = c.subFormat;
    plain.bitsPerSample = c.validBits;
    plain.blockAlign = static_cast<uint16_t>(c.channels * c.containerBits / 8);
    plain.pcm = Ramp(240);
    test::TestWav extensible = plain;
    extensible.formatTag = 0xFFFE;
    extensible.bitsPerSample = c.containerBits;
    extensible.fmtSize = c.fmtSize;
    test::ByteBuilder extension;  // its size, the valid bits, a channel mask, the GUID
    // The channel mask is 3 whatever the channel count. The first GUID bytes hold subFormat,
    // followed by the rest of the standard GUID.
    extension.U16(22).U16(c.validBits).U32(3).U16(c.subFormat);
    extensible.fmtExtension = extension.Bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}).Take();
    // A null error means the two banks must be identical. Any other case must throw
    // CWavLoadException with exactly that text.
    if (!c.error) {
        EXPECT_EQ(Convert(test::BuildWav(extensible)), Convert(test::BuildWav(plain)));
        return;
    }
    try {
        Convert(test::BuildWav(extensible));
        FAIL() << "accepted";
    } catch (const CWavLoadException& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavExtensible,
    testing::Values(ExtensibleCase{"PcmMono", 1, 16, 16, 1, 40, nullptr},
                    ExtensibleCase{"PcmStereo", 2, 16, 16, 1, 40, nullptr},
                    ExtensibleCase{"Float", 1, 32, 32, 3, 40, nullptr},
                    ExtensibleCase{"Pcm24", 2, 24, 24, 1, 40, nullptr},
                    ExtensibleCase{"Pcm20In24", 1, 24, 20, 1, 40, nullptr},
                    ExtensibleCase{"MuLaw", 2, 8, 8, 7, 40, nullptr},
                    ExtensibleCase{"NoValidBits", 2, 32, 0, 1, 40,
                                   "the 'fmt ' chunk gives PCM of 0 valid bits (in 32-bit containers); a sample has "
                                   "at least 1"},
                    ExtensibleCase{"MoreValidBitsThanTheContainer", 1, 16, 24, 1, 40,
                                   "the 'fmt ' chunk gives PCM of 24 valid bits in 16-bit containers, which hold only "
                                   "16"},
                    ExtensibleCase{"ChunkTooShort", 1, 16, 16, 1, 18,
                                   "the 'fmt ' chunk is 18 bytes, shorter than the extensible format's 40"}),
    [](const testing::TestParamInfo<ExtensibleCase>& tested) { return std::string(tested.param.name); });

TEST(WavImporter, ShortFilesAreNotWavFiles) {
    const std::vector<uint8_t> rifx = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // The cases are an empty file, a five-byte 'RIFF' start, and a 12-byte 'RIFX' header.
    // EXPECT_THROW also accepts any type derived from CError, and no case may write any output.
    for (const std::vector<uint8_t>& file : {std::vector<uint8_t>{}, std::vector<uint8_t>{'R', 'I', 'F', 'F', 0}, rifx}) {
        CMemoryStreamIn in(file);
        CMemoryStreamOut out;
        EXPECT_THROW(ConvertWav(in, out), CError);
        EXPECT_TRUE(out.Bytes().empty());
    }
}

}  // namespace
}  // namespace kbn
