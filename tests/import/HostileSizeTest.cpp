// Sources whose sizes and counts promise far more than the file holds: each
// is refused at once with a message naming the promise, nothing is written,
// and no allocation comes near what was promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "import/SoundFontConverter.h"
#include "import/WavImporter.h"
#include "stream/ByteOrder.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/OggVorbisEncoder.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

using Bytes = std::vector<uint8_t>;

// The offset of the first chunk with this id.
std::size_t Find(const Bytes& bytes, const char (&id)[5]) {
    // std::search finds the first place these four bytes occur anywhere in the file. That is the
    // chunk's offset only while no earlier bytes happen to spell the id. If the id is absent, the
    // expectation fails and bytes.size() is returned.
    const auto at = std::search(bytes.begin(), bytes.end(), id, id + 4);
    EXPECT_NE(at, bytes.end()) << id;
    return static_cast<std::size_t>(at - bytes.begin());
}

// Takes the file by value and overwrites four bytes at offset, so each case spoils its own copy.
// Find plus 4 lands on a chunk's size field, right after the 4-byte id.
Bytes Patched(Bytes bytes, std::size_t offset, uint32_t value) {
    PutU32(bytes.data() + offset, value);
    return bytes;
}

Bytes Patched16(Bytes bytes, std::size_t offset, uint16_t value) {
    PutU16(bytes.data() + offset, value);
    return bytes;
}

// The smallest accepted SoundFont: one 100-point sample, one instrument zone using it and one
// preset zone using that instrument. Its layout fixes every offset and size that the messages
// below quote.
Bytes SoundFont() {
    test::TestSoundFont font;
    font.samples.push_back({"sample", std::vector<int16_t>(100, 7)});
    font.instruments.push_back({"inst", {test::TestSfZone{{{53, 0}}, {}}}});
    font.presets.push_back({"preset", 0, 0, {test::TestSfZone{{{41, 0}}, {}}}});
    return test::BuildSoundFont(font);
}

// An SF3 whose one stream's last page claims `frames`.
Bytes Sf3Claiming(int64_t frames) {
    test::TestSoundFont font;
    font.samples.push_back({"sample", {}});
    // The stream holds only 100 frames; its last page is rewritten to claim `frames`, so the
    // refusal must come from that claim and not from decoding.
    font.samples[0].ogg = test::WithLastGranule(test::EncodeOggVorbis(std::vector<int16_t>(100, 7)), frames);
    font.instruments.push_back({"inst", {test::TestSfZone{{{53, 0}}, {}}}});
    font.presets.push_back({"preset", 0, 0, {test::TestSfZone{{{41, 0}}, {}}}});
    return test::BuildSoundFont(font);
}

Bytes Wav(bool withSampler = false) {
    test::TestWav wav;
    wav.pcm = std::vector<int16_t>(100, 7);
    // A default sampler chunk gives the 'smpl' cases a chunk to patch.
    if (withSampler) wav.sampler = test::TestWavSampler{};
    return test::BuildWav(wav);
}

// A LIST chunk of 100 bytes before the data, the file cut inside it.
Bytes WavCutInAChunkBeforeTheData() {
    test::TestWav wav;
    wav.pcm = std::vector<int16_t>(100, 7);
    wav.chunksBeforeData.push_back({"LIST", Bytes(100, 'x')});
    Bytes bytes = test::BuildWav(wav);
    // The LIST header's 8 bytes plus 40 of its 100, which is the "only 40 remain" of its message.
    bytes.resize(Find(bytes, "LIST") + 8 + 40);
    return bytes;
}

enum class Kind { Wav, SoundFont };

// `kind` picks which converter runs, and `message` is the exact what() text expected.
struct HostileCase {
    const char* name;
    Kind kind;
    std::function<Bytes()> make;
    std::string message;
};

// Lets gtest print a case by its name instead of by the struct's bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSource : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSource, IsRefusedAtOnceWithoutAllocatingWhatItPromises) {
    const Bytes file = GetParam().make();
    CMemoryStreamIn in(file);
    CMemoryStreamOut out;
    // Created only after the source bytes and both streams exist, so the allocations made while
    // building them come before it.
    test::AllocationWatch watch;
    try {
        if (GetParam().kind == Kind::Wav) {
            ConvertWav(in, out);
        } else {
            ConvertSoundFont(in, out);
        }
        // Reached only if conversion returned normally.
        FAIL() << "accepted";
    } catch (const CError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_TRUE(out.Bytes().empty());
    // The bound is the larger of 64 KiB and four times the file. Every source here is well under
    // 64 KiB, so the bound is 64 KiB, far below the gigabytes promised.
    EXPECT_LE(watch.Largest(), std::max<std::size_t>(64 * 1024, 4 * file.size()));
}

// A chunk's size field is 4 bytes past its id; a record field is 8 past the id (the chunk header)
// plus its place in the record.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSource,
    testing::Values(
        HostileCase{"SoundFontListOfGigabytes", Kind::SoundFont, [] { return Patched(SoundFont(), 16, 0xFFFFFF00u); },
                    "the LIST chunk at offset 12 promises 4294967040 bytes but only 706 remain in the file"},
        HostileCase{"SampleDataOfGigabytes", Kind::SoundFont,
                    [] {
                        const Bytes sf2 = SoundFont();
                        // The 'smpl' size now exceeds the 292 bytes of the 'sdta' list that
                        // encloses it.
                        return Patched(sf2, Find(sf2, "smpl") + 4, 0x80000000u);
                    },
                    "the 'smpl' chunk promises 2147483648 bytes but its 'sdta' list holds only 292"},
        HostileCase{"SampleTableOfGigabytes", Kind::SoundFont,
                    [] {
                        const Bytes sf2 = SoundFont();
                        return Patched(sf2, Find(sf2, "shdr") + 4, 0xFFFFFF00u);
                    },
                    "the 'shdr' chunk at offset 626 promises 4294967040 bytes but its 'pdta' list holds only 92 more"},
        HostileCase{
            "SampleEndingGigabytesOut", Kind::SoundFont,
            [] {
                const Bytes sf2 = SoundFont();
                // 8 skips the header, and 24 reaches the end field of the first 46-byte sample
                // header, after its 20-byte name and 4-byte start.
                return Patched(sf2, Find(sf2, "shdr") + 8 + 24, 0xFFFFFFFFu);
            },
            "sample 0 \"sample\" ends past the sample data (end 4294967295, the 'smpl' chunk holds 146 points)"},
        HostileCase{"VorbisOfBillionsOfFrames", Kind::SoundFont, [] { return Sf3Claiming(5000000000); },
                    "sample 0 \"sample\": its Ogg Vorbis stream decodes to 5000000000 frames, more than a sample "
                    "record holds (4294967295)"},
        HostileCase{"RomSampleOfBillionsOfFrames", Kind::SoundFont,
                    [] {
                        const Bytes sf2 = SoundFont();
                        // Offset 44 of the same header is its sample type; 0x8001 is the ROM type
                        // these tests use, so the refusal comes from the limit on ROM silence
                        // instead of from a plain sample's bounds.
                        return Patched16(Patched(sf2, Find(sf2, "shdr") + 8 + 24, 0xFFFFFFFFu),
                                         Find(sf2, "shdr") + 8 + 44, 0x8001);
                    },
                    "sample 0 \"sample\" is a ROM sample outside the file's sample data, 4294967295 frames long: "
                    "more than the bank keeps as silence (16777216 frames)"},
        HostileCase{
            "ZoneIndexFarOut", Kind::SoundFont,
            [] {
                const Bytes sf2 = SoundFont();
                // Preset headers are 38 bytes: 38 reaches the terminal header and 24 its bag
                // index, past the 20-byte name and two 16-bit numbers. The terminal's index closes
                // preset 0's zones, so preset 0 is named.
                return Patched16(sf2, Find(sf2, "phdr") + 8 + 38 + 24, 0xFFFF);
            },
            "preset 0 \"preset\" points past the end of the zone table (zone index 65535, 'pbag' holds 2 records)"},
        HostileCase{
            "GeneratorIndexFarOut", Kind::SoundFont,
            [] {
                const Bytes sf2 = SoundFont();
                // Bag records are 4 bytes: 4 reaches the terminal bag's generator index, which
                // closes preset 0's zone 0.
                return Patched16(sf2, Find(sf2, "pbag") + 8 + 4, 0xFFFF);
            },
            "preset 0 \"preset\" zone 0 points past the end of the generator table (index 65535, 'pgen' holds 2 "
            "records)"},
        HostileCase{"WavDataOfGigabytes", Kind::Wav,
                    [] {
                        const Bytes wav = Wav();
                        return Patched(wav, Find(wav, "data") + 4, 0xFFFFFFFEu);
                    },
                    "the 'data' chunk at offset 36 promises 4294967294 bytes but only 200 remain in the file"},
        HostileCase{"WavFormatOfGigabytes", Kind::Wav,
                    [] {
                        const Bytes wav = Wav();
                        return Patched(wav, Find(wav, "fmt ") + 4, 0xFFFFFFF0u);
                    },
                    "the 'fmt ' chunk at offset 12 promises 4294967280 bytes but only 224 remain in the file"},
        HostileCase{"WavSamplerOfGigabytes", Kind::Wav,
                    [] {
                        const Bytes wav = Wav(true);
                        // With the sampler included, 'smpl' is the chunk at offset 36, before the
                        // data.
                        return Patched(wav, Find(wav, "smpl") + 4, 0xFFFFFFF0u);
                    },
                    "the 'smpl' chunk at offset 36 promises 4294967280 bytes but only 244 remain in the file"},
        HostileCase{"WavBillionsOfLoops", Kind::Wav,
                    [] {
                        const Bytes wav = Wav(true);
                        // 28 skips the seven 4-byte fields that come before the loop count in a
                        // WAV sampler chunk. The 36-byte chunk holds those and the count but no
                        // loop record.
                        return Patched(wav, Find(wav, "smpl") + 8 + 28, 0xFFFFFFFFu);
                    },
                    "the 'smpl' chunk promises 4294967295 loops but is only 36 bytes, too short for the first one"},
        HostileCase{"WavCutInAChunkBeforeTheData", Kind::Wav, WavCutInAChunkBeforeTheData,
                    "the 'LIST' chunk at offset 36 promises 100 bytes but only 40 remain in the file"}),
    [](const testing::TestParamInfo<HostileCase>& tested) { return std::string(tested.param.name); });

// Samples of 8 bytes become 2: they are read and converted in pieces, and
// no more is held at once than one channel's 16-bit samples.
TEST(WideWavSamples, TakeNoMoreMemoryThanTheir16BitChannel) {
    constexpr std::size_t kFrames = 1'000'000;
    test::TestWav wav;
    // Format 3 with 64 bits per sample: 8-byte floats, 16 bytes per stereo frame, all of them
    // zero.
    wav.formatTag = 3;
    wav.channels = 2;
    wav.bitsPerSample = 64;
    wav.dataBytes.assign(kFrames * 16, 0);
    const Bytes file = test::BuildWav(wav);
    CMemoryStreamIn in(file);
    CMemoryStreamOut out;
    test::AllocationWatch watch;
    ConvertWav(in, out);
    // 2 * kFrames is one channel at 2 bytes per sample. Holding both channels, or the 16 MB of
    // source data, at once would go past it.
    EXPECT_LE(watch.Largest(), 2 * kFrames);
}

}  // namespace
}  // namespace kbn
