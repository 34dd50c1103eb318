// WAV files converted, against an independent reader: every sample a bank
// holds is what libsndfile reads from the file, made 16-bit here by the
// documented rules, computed another way (the floating-point unit rounds
// floats; integers are rounded at bit 16 of libsndfile's 32-bit values).
// The files: every WAV file of Debian's python3-scipy and Python test
// suites, each listed with what it gives so that a change is seen; files
// sox writes in every format the converter reads; and files built here
// with every mu-law and A-law code and awkward floats.
#include <sndfile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "import/WavImporter.h"
#include "reader/BankReader.h"
#include "stream/MemoryStream.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

// Interleaved 16-bit samples and how many values were clipped, or why the
// file was refused.
struct Samples {
    // Number of interleaved channels; SameAsSndfile compares it, and ConvertToBank sets it to the
    // number of samples in the bank.
    int channels = 0;
    // Frames are interleaved, so value i belongs to frame i / channels and channel i % channels.
    std::vector<int16_t> values;
    // Only the float branch of ReadWithSndfile adds to this count; the integer branch leaves it at
    // zero, so for integer files the converter must report zero clipped values too.
    uint64_t clipped = 0;
    // Empty when the file was read. SameAsSndfile checks each side's refusal before it compares
    // any value.
    std::string refusal;
};

// Clamps in double before the cast, so the int16_t conversion only ever gets values in range. For
// example, 32768.0 becomes 32767 and -40000.0 becomes -32768. The callers pass whole numbers only,
// so the cast never cuts off a fraction.
int16_t Clamp16(double value) { return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0)); }

// Reads every frame through libsndfile and brings it to 16 bits by the rules in the file's header
// comment. This gives the expected side of SameAsSndfile, independent of the importer's own
// decoding.
Samples ReadWithSndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // sf_strerror(nullptr) gives libsndfile's message for the last failed open; it becomes the
    // refusal text.
    if (file == nullptr) return {0, {}, 0, sf_strerror(nullptr)};
    Samples samples;
    samples.channels = info.channels;
    // The value count is frames times channels, so a stereo file of 4800 frames gives 9600
    // interleaved values.
    const auto count = static_cast<std::size_t>(info.frames * info.channels);
    samples.values.resize(count);
    // The subtype alone picks the branch: 32- and 64-bit float go through doubles, and every other
    // subtype through 32-bit ints.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        std::vector<double> read(count);
        EXPECT_EQ(sf_read_double(file, read.data(), static_cast<sf_count_t>(count)), static_cast<sf_count_t>(count));
        // std::nearbyint follows the current rounding mode, so this check pins it to
        // round-half-to-even. Under another mode the expected values would shift by one at every
        // tie.
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        for (std::size_t i = 0; i < count; ++i) {
            // Scaling by 32768 maps -1.0 to -32768 exactly and 1.0 to 32768, which lies out of
            // range. Ties go to even: 0.5 steps gives 0, 1.5 gives 2, 2.5 gives 2, 12345.5 gives
            // 12346, 12346.5 gives 12346, and 32767.5 gives 32768, which is clipped.
            const double scaled = std::nearbyint(read[i] * 32768);
            // NaN, infinities and anything past either end count as clipped. -32768.5 steps rounds
            // to the even -32768, so it is in range and not counted.
            const bool clipped = std::isnan(scaled) || scaled < -32768 || scaled > 32767;
            samples.clipped += clipped ? 1 : 0;
            // NaN is written as 0; every other value is clamped, so +inf gives 32767.
            samples.values[i] = std::isnan(scaled) ? 0 : Clamp16(scaled);
        }
    } else {
        // libsndfile gives every integer format as 32 bits, the value in
        // the top ones; more than 16 bits are rounded, ties upward.
        std::vector<int> read(count);
        EXPECT_EQ(sf_read_int(file, read.data(), static_cast<sf_count_t>(count)), static_cast<sf_count_t>(count));
        // Only 24- and 32-bit PCM carry bits below the 16 kept. For every other integer subtype
        // the value is shifted down, and nothing is added first.
        const bool rounded = subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
        for (std::size_t i = 0; i < count; ++i) {
            // Adding half a step before the arithmetic shift rounds ties upward. 0x18000 gives 2,
            // -0x18000 gives -1, and -0x8000 gives 0. The sum is taken in int64_t so that
            // 0x7FFF8000 + 0x8000 does not overflow; its result, 32768, is clamped to 32767.
            samples.values[i] = rounded ? Clamp16(static_cast<double>((int64_t{read[i]} + 0x8000) >> 16))
                                        : static_cast<int16_t>(read[i] >> 16);
        }
    }
    sf_close(file);
    return samples;
}

// Runs the importer on the bytes, then reads the written bank back with ReadBank and
// ReadSamplePcm. Samples come back interleaved, in the same layout ReadWithSndfile gives. A thrown
// CError becomes the refusal, with no values.
Samples ConvertToBank(const std::vector<uint8_t>& wav) {
    CMemoryStreamIn in(wav);
    CMemoryStreamOut out;
    ConvertedBank converted;
    try {
        // The &converted argument lets the importer report how many values it clipped; it is read
        // on the next lines.
        ConvertWav(in, out, &converted);
    } catch (const CError& e) {
        return {0, {}, 0, e.Problem()};
    }
    // A fresh input stream over the output bytes, used for the header and then for each sample's
    // PCM.
    CMemoryStreamIn written(out.Bytes());
    const Bank bank = ReadBank(written);
    Samples samples;
    // The importer writes one bank sample per channel, so the sample count stands for the channel
    // count.
    samples.channels = static_cast<int>(bank.samples.size());
    samples.clipped = converted.clipped->Values();
    for (uint32_t channel = 0; channel < bank.samples.size(); ++channel) {
        const std::vector<int16_t> pcm = ReadSamplePcm(written, bank.samples[channel], channel);
        // Sized from each channel's length; this assumes that all channels hold the same number of
        // frames.
        samples.values.resize(pcm.size() * bank.samples.size());
        // Channel c of frame i goes to index i * channels + c, which undoes the split into one
        // sample per channel.
        for (std::size_t i = 0; i < pcm.size(); ++i) samples.values[i * bank.samples.size() + channel] = pcm[i];
    }
    return samples;
}

// Checks, in order: libsndfile's refusal, the importer's refusal, the shape, the first differing
// value, then the clipped count. The first failure found is reported alone, and success reports
// the number of values compared.
testing::AssertionResult SameAsSndfile(const std::string& path) {
    const Samples expected = ReadWithSndfile(path);
    const Samples bank = ConvertToBank(test::ReadFileBytes(path));
    if (!expected.refusal.empty()) return testing::AssertionFailure() << "libsndfile: " << expected.refusal;
    if (!bank.refusal.empty()) return testing::AssertionFailure() << "refused: " << bank.refusal;
    if (bank.channels != expected.channels || bank.values.size() != expected.values.size()) {
        return testing::AssertionFailure() << bank.channels << " channels of " << bank.values.size()
                                           << " values, libsndfile " << expected.channels << " of "
                                           << expected.values.size();
    }
    // Finds the first differing interleaved value. Its index divided by the channel count gives
    // the frame.
    const auto [mine, theirs] = std::mismatch(bank.values.begin(), bank.values.end(), expected.values.begin());
    if (mine != bank.values.end()) {
        return testing::AssertionFailure() << "value " << (mine - bank.values.begin()) << " is " << *mine
                                           << ", libsndfile's " << *theirs;
    }
    if (bank.clipped != expected.clipped) {
        return testing::AssertionFailure() << bank.clipped << " clipped, by the rules " << expected.clipped;
    }
    return testing::AssertionSuccess() << bank.values.size() << " values";
}

// Every WAV file of two Debian packages, and what it gives.
const std::string kScipy = "/usr/lib/python3/dist-packages/scipy/io/tests/data/";
const std::string kPython = "/usr/lib/python3.11/test/audiodata/";

// A file from the installed test suites. A null refusal means the file must convert as libsndfile
// reads it; otherwise the importer must refuse it with exactly this message.
struct RealFile {
    const std::string* dir;
    const char* name;
    const char* refusal;  // nullptr: converts
};

// Messages shared by several entries; they must match the importer's text character for character.
const char* const kRifx = "big-endian (RIFX) WAV files are not supported";
const char* const kThree = "3 channels: the bank holds mono or stereo";

// Every WAV file found in both directories, in the order that AreAllListed and the parameterized
// tests use. A file that appears in or goes from either directory makes AreAllListed fail until
// the list is updated.
const RealFile kRealFiles[] = {
    {&kScipy, "test-44100Hz-2ch-32bit-float-be.wav", kRifx},
    {&kScipy, "test-44100Hz-2ch-32bit-float-le.wav", nullptr},
    {&kScipy, "test-44100Hz-be-1ch-4bytes.wav", kRifx},
    {&kScipy, "test-44100Hz-le-1ch-4bytes-early-eof-no-data.wav", "no 'data' chunk"},
    {&kScipy, "test-44100Hz-le-1ch-4bytes-early-eof.wav",
     "the 'data' chunk at offset 72 promises 17640 bytes but only 944 remain in the file"},
    {&kScipy, "test-44100Hz-le-1ch-4bytes-incomplete-chunk.wav",
     "the file ends at offset 13, in the middle of a chunk header at offset 12"},
    {&kScipy, "test-44100Hz-le-1ch-4bytes.wav", nullptr},
    {&kScipy, "test-48000Hz-2ch-64bit-float-le-wavex.wav", nullptr},
    {&kScipy, "test-8000Hz-be-3ch-5S-24bit.wav", kRifx},
    {&kScipy, "test-8000Hz-le-1ch-10S-20bit-extra.wav", nullptr},
    {&kScipy, "test-8000Hz-le-1ch-1byte-ulaw.wav", nullptr},
    {&kScipy, "test-8000Hz-le-2ch-1byteu.wav", nullptr},
    {&kScipy, "test-8000Hz-le-3ch-5S-24bit-inconsistent.wav", kThree},
    {&kScipy, "test-8000Hz-le-3ch-5S-24bit.wav", kThree},
    {&kScipy, "test-8000Hz-le-3ch-5S-36bit.wav", kThree},
    {&kScipy, "test-8000Hz-le-3ch-5S-45bit.wav", kThree},
    {&kScipy, "test-8000Hz-le-3ch-5S-53bit.wav", kThree},
    {&kScipy, "test-8000Hz-le-3ch-5S-64bit.wav", kThree},
    {&kScipy, "test-8000Hz-le-4ch-9S-12bit.wav", "4 channels: the bank holds mono or stereo"},
    {&kScipy, "test-8000Hz-le-5ch-9S-5bit.wav", "5 channels: the bank holds mono or stereo"},
    {&kPython, "pluck-pcm16.wav", nullptr},
    {&kPython, "pluck-pcm24.wav", nullptr},
    {&kPython, "pluck-pcm32.wav", nullptr},
    {&kPython, "pluck-pcm8.wav", nullptr},
};

// Returns the full path of every .wav file directly inside dir, spelled as *dir + name so the
// paths compare equal to the entries of kRealFiles.
std::set<std::string> WavFilesIn(const std::string& dir, const char* package) {
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing: install Debian's " << package
                                                    << " package (scripts/install-deps.sh)";
    std::set<std::string> names;
    std::error_code error;
    // The error_code overload does not throw, so a missing directory gives an empty set; the
    // expectation above reports why.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".wav") names.insert(entry.path().string());
    }
    return names;
}

// Compares the installed files with the list both ways: an unlisted file and a listed file that is
// missing both fail.
TEST(RealWavFiles, AreAllListed) {
    std::set<std::string> found = WavFilesIn(kScipy, "python3-scipy");
    found.merge(WavFilesIn(kPython, "libpython3.11-testsuite"));
    std::set<std::string> listed;
    for (const RealFile& file : kRealFiles) listed.insert(*file.dir + file.name);
    EXPECT_EQ(found, listed);
}

// Prints a parameter as its file name alone in gtest's messages.
void PrintTo(const RealFile& file, std::ostream* os) { *os << file.name; }

class RealWavFile : public testing::TestWithParam<RealFile> {};

TEST_P(RealWavFile, ConvertsAsLibsndfileReadsItOrIsRefused) {
    // The dir strings end in '/', so plain concatenation builds the path.
    const std::string path = *GetParam().dir + GetParam().name;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: install Debian's python3-scipy and "
                                               << "libpython3.11-testsuite packages (scripts/install-deps.sh)";
    if (GetParam().refusal == nullptr) {
        EXPECT_TRUE(SameAsSndfile(path));
    } else {
        EXPECT_EQ(ConvertToBank(test::ReadFileBytes(path)).refusal, GetParam().refusal);
    }
}

// Makes a gtest-legal name out of a file name. Every non-alphanumeric character becomes '_', and
// the copy stops where only ".wav" remains. For example, test-8000Hz-le-2ch-1byteu.wav becomes
// test_8000Hz_le_2ch_1byteu.
std::string TestName(const char* name) {
    std::string text;
    for (const char* c = name; *c != '\0' && std::string_view(c) != ".wav"; ++c) {
        text += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(Debian, RealWavFile, testing::ValuesIn(kRealFiles),
                         [](const testing::TestParamInfo<RealFile>& tested) { return TestName(tested.param.name); });

// Files sox writes: every format, mono and stereo; sox writes integers of
// more than 16 bits in the extensible format, and plainly as "wavpcm".
struct SoxFile {
    // The test name; the instantiation passes it straight to gtest.
    const char* name;
    // sox options for the output file. They are placed just before the output path, where sox
    // applies them to the file written.
    std::vector<std::string> format;
    // Whether sox is expected to write the extensible format tag for this format.
    bool extensible;
};

void PrintTo(const SoxFile& file, std::ostream* os) { *os << file.name; }

class SoxWavFile : public testing::TestWithParam<SoxFile> {};

TEST_P(SoxWavFile, ConvertsAsLibsndfileReadsIt) {
    test::TempDir dir;
    for (const char* channels : {"1", "2"}) {
        const std::string path = dir / (std::string(channels) + ".wav");
        // -n gives sox no input file, so the sound comes from the synth effect at 16000 Hz.
        std::vector<std::string> command = {"/usr/bin/sox", "-n", "-r", "16000", "-c", channels};
        command.insert(command.end(), GetParam().format.begin(), GetParam().format.end());
        // A 0.3 s sine sweep from 100 to 3000 Hz plus pink noise, at volume 0.99. This yields
        // varied values across the whole range.
        command.insert(command.end(), {path, "synth", "0.3", "sine", "100-3000", "pinknoise", "vol", "0.99"});
        const test::ProgramResult made = test::RunProgram(command);
        ASSERT_EQ(made.status, 0) << "sox is needed (Debian package sox): " << made.err;
        const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
        // At least 22 bytes are needed before bytes 20 and 21 can be indexed.
        ASSERT_GE(bytes.size(), 22u);
        // Bytes 20 and 21 hold the 'fmt ' chunk's format tag, little-endian, when that chunk
        // directly follows the 12-byte RIFF header; 0xFFFE there marks the extensible format.
        EXPECT_EQ(bytes[20] == 0xFE && bytes[21] == 0xFF, GetParam().extensible);
        EXPECT_TRUE(SameAsSndfile(path)) << channels << " channels";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoxWavFile,
    testing::Values(SoxFile{"Unsigned8", {"-e", "unsigned", "-b", "8"}, false},
                    SoxFile{"Signed16", {"-e", "signed", "-b", "16"}, false},
                    SoxFile{"Signed24", {"-e", "signed", "-b", "24"}, true},
                    SoxFile{"Signed24Plain", {"-e", "signed", "-b", "24", "-t", "wavpcm"}, false},
                    SoxFile{"Signed32", {"-e", "signed", "-b", "32"}, true},
                    SoxFile{"Signed32Plain", {"-e", "signed", "-b", "32", "-t", "wavpcm"}, false},
                    SoxFile{"Float32", {"-e", "floating-point", "-b", "32"}, false},
                    SoxFile{"Float64", {"-e", "floating-point", "-b", "64"}, false},
                    SoxFile{"MuLaw", {"-e", "mu-law"}, false},
                    SoxFile{"ALaw", {"-e", "a-law"}, false}),
    [](const testing::TestParamInfo<SoxFile>& tested) { return std::string(tested.param.name); });

// Files built here, plainly and in the extensible format, mono and stereo:
// every mu-law and A-law code, floats at and around the ties, the limits,
// denormals, infinities and NaN, and 24 valid bits in 32-bit containers.
struct BuiltFile {
    // name names the test. tag is the plain format tag and also starts the extensible GUID.
    // containerBits is bitsPerSample. validBits is used only in the extension.
    const char* name;
    uint16_t tag, containerBits, validBits;
    std::vector<uint8_t> data;
};

// The 256 byte values 0 to 255 in order, so an 8-bit file built from them holds every code once.
std::vector<uint8_t> EveryByte() {
    std::vector<uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// Values in units of one 16-bit step (kStep) sit on or beside rounding ties and range limits. If
// wide, each value is written as a 64-bit double; otherwise it is first converted to float, so the
// 32-bit file holds float-rounded values, and 1e-40 becomes a float denormal.
std::vector<uint8_t> AwkwardFloats(bool wide) {
    constexpr double kStep = 1.0 / 32768;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    test::ByteBuilder bytes;
    for (const double v : {0.5 * kStep, 1.5 * kStep, 2.5 * kStep, -0.5 * kStep, -2.5 * kStep, 1.0, -1.0, 1.5, -1.5,
                           32767.5 * kStep, 32767.49 * kStep, -32768.5 * kStep, 1e-40, -0.0, inf, -inf, nan, 0.3,
                           -0.7, 1e300, 12345.5 * kStep, 12346.5 * kStep}) {
        if (wide) {
            bytes.U64(std::bit_cast<uint64_t>(v));
        } else {
            bytes.U32(std::bit_cast<uint32_t>(static_cast<float>(v)));
        }
    }
    return bytes.Take();
}

// Each value keeps only its low 32 bits, in two's complement: -0x8000 is written as 0xFFFF8000.
std::vector<uint8_t> Ints32(std::initializer_list<int64_t> values) {
    test::ByteBuilder bytes;
    for (const int64_t v : values) bytes.U32(static_cast<uint32_t>(v));
    return bytes.Take();
}

void PrintTo(const BuiltFile& file, std::ostream* os) { *os << file.name; }

class BuiltWavFile : public testing::TestWithParam<BuiltFile> {};

TEST_P(BuiltWavFile, ConvertsAsLibsndfileReadsIt) {
    // Each parameter is written four times, plain and extensible, in mono and stereo, and each
    // file is compared against libsndfile.
    const BuiltFile& c = GetParam();
    test::TempDir dir;
    for (const bool extensible : {false, true}) {
        for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
            test::TestWav wav;
            wav.channels = channels;
            wav.formatTag = c.tag;
            wav.bitsPerSample = c.containerBits;
            wav.dataBytes = c.data;
            if (extensible) {
                test::ByteBuilder extension;  // its size, the valid bits, a channel mask, the GUID
                // Fields, in order: the extension size of 22, the valid bits, the channel mask,
                // then the first two GUID bytes, which hold the plain format tag. The mask is 4
                // (front centre) in mono and 3 (front left and right) in stereo.
                extension.U16(22).U16(c.validBits).U32(channels == 1 ? 4 : 3).U16(c.tag);
                extension.Bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
                wav.fmtExtension = extension.Take();
                // 40 bytes is the 16-byte basic fmt body, plus the 2-byte size field, plus the 22
                // extension bytes.
                wav.fmtSize = 40;
                // Only the tag in the header changes; the real format is named by the GUID in the
                // extension.
                wav.formatTag = 0xFFFE;
            }
            // Every pass reuses one path; each file is written and compared before the next
            // overwrites it.
            const std::string path = dir / "built.wav";
            test::WriteFileBytes(path, test::BuildWav(wav));
            EXPECT_TRUE(SameAsSndfile(path)) << (extensible ? "extensible, " : "plain, ") << channels << " channels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BuiltWavFile,
    testing::Values(BuiltFile{"MuLaw", 7, 8, 8, EveryByte()}, BuiltFile{"ALaw", 6, 8, 8, EveryByte()},
                    BuiltFile{"Unsigned8", 1, 8, 8, EveryByte()},
                    BuiltFile{"Float32", 3, 32, 32, AwkwardFloats(false)},
                    BuiltFile{"Float64", 3, 64, 64, AwkwardFloats(true)},
                    BuiltFile{"Signed32", 1, 32, 32,
                              Ints32({0x8000, -0x8000, 0x17FFF, 0x18000, -0x18001, 0x7FFF7FFF, 0x7FFF8000,
                                      0x7FFFFFFF, -0x80000000LL, -0x7FFF8001})}),
    [](const testing::TestParamInfo<BuiltFile>& tested) { return std::string(tested.param.name); });

// The mu-law and A-law expansions are sox's too.
TEST(G711, ExpandsAsSoxDoes) {
    test::TempDir dir;
    // Format tag 6 is A-law and 7 is mu-law, as in BuiltWavFile.
    for (const uint16_t tag : {uint16_t{6}, uint16_t{7}}) {
        test::TestWav wav;
        wav.formatTag = tag;
        wav.bitsPerSample = 8;
        wav.dataBytes = EveryByte();
        const std::string path = dir / "g711.wav", raw = dir / "g711.raw";
        test::WriteFileBytes(path, test::BuildWav(wav));
        const test::ProgramResult result =
            test::RunProgram({"/usr/bin/sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw});
        ASSERT_EQ(result.status, 0) << "sox is needed (Debian package sox): " << result.err;
        const std::vector<uint8_t> soxBytes = test::ReadFileBytes(raw);
        std::vector<int16_t> sox(soxBytes.size() / 2);
        for (std::size_t i = 0; i < sox.size(); ++i) {
            // Two bytes make one sample, low byte first; the cast to int16_t turns values above
            // 0x7FFF negative.
            sox[i] = static_cast<int16_t>(soxBytes[2 * i] | (soxBytes[2 * i + 1] << 8));
        }
        // Compares the values alone. A refusal gives no values, so it fails here too.
        EXPECT_EQ(ConvertToBank(test::ReadFileBytes(path)).values, sox) << "format " << tag;
    }
}

}  // namespace
}  // namespace kbn
