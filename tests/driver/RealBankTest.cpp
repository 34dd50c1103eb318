// The real General MIDI bank from Debian's timgm6mb-soundfont package,
// converted by the program and read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "bank/GeneratorMap.h"
#include "import/SoundFontReader.h"
#include "reader/BankReader.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"
#include "tests/support/MidiFile.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace kbn {
namespace {

const std::string kTimGM6mb = KBN_TIMGM6MB_SF2;

// The program runs once for the whole suite. Both the source bytes and the converted bytes are
// kept on the heap through static pointers, and each test parses them again in SetUp into its own
// bank_ and tables_.
class TimGM6mb : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed ASSERT here only returns from SetUpTestSuite and leaves bankBytes_ null. The
        // check in SetUp then fails every test instead of dereferencing null. delete on null
        // pointers keeps TearDownTestSuite sound in that case too.
        ASSERT_TRUE(std::filesystem::exists(kTimGM6mb))
            << kTimGM6mb << " is missing: install Debian's timgm6mb-soundfont package";
        source_ = new std::vector<uint8_t>(test::ReadFileBytes(kTimGM6mb));
        // The temporary directory lives until teardown, so the converted file stays on disk for
        // the whole suite.
        dir_ = new test::TempDir;
        const test::ProgramResult result = test::RunProgram({test::KbnconvPath(), kTimGM6mb, *dir_ / "t.kbn"});
        ASSERT_EQ(result.status, 0) << result.err;
        bankBytes_ = new std::vector<uint8_t>(test::ReadFileBytes(*dir_ / "t.kbn"));
    }
    static void TearDownTestSuite() {
        delete source_;
        delete bankBytes_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_NE(bankBytes_, nullptr);
        CMemoryStreamIn in(*bankBytes_);
        bank_ = ReadBank(in);
        CMemoryStreamIn sf2(*source_);
        // The source tables are parsed independently of the converter. Bank entries and table
        // records are then compared index by index.
        ASSERT_TRUE(ReadSoundFont(sf2, tables_));
    }

    static std::vector<uint8_t>* source_;
    static std::vector<uint8_t>* bankBytes_;
    static test::TempDir* dir_;
    Bank bank_;
    SoundFontTables tables_;
};

std::vector<uint8_t>* TimGM6mb::source_ = nullptr;
std::vector<uint8_t>* TimGM6mb::bankBytes_ = nullptr;
test::TempDir* TimGM6mb::dir_ = nullptr;

TEST_F(TimGM6mb, HoldsTheWholeBank) {
    EXPECT_EQ(bank_.samples.size(), 520u);
    EXPECT_EQ(bank_.Instruments().size(), 210u);
    EXPECT_EQ(bank_.Presets().size(), 136u);
}

// The bank stores loop points relative to the sample's start. For example, header start 1000,
// startLoop 1200 and endLoop 1900 must give loopStart 200 and loopEnd 900. The loop is bounded by
// the bank's sample count, so the header table's extra final record is never visited.
TEST_F(TimGM6mb, SampleRecordsFollowTheirHeaders) {
    for (std::size_t i = 0; i < bank_.samples.size(); ++i) {
        const SfSampleHeader& header = tables_.shdr.records[i];
        const SampleRecord& record = bank_.samples[i].record;
        ASSERT_EQ(record.name, header.name) << i;
        ASSERT_EQ(record.length, header.end - header.start) << i;
        ASSERT_EQ(record.loopStart, header.startLoop - header.start) << i;
        ASSERT_EQ(record.loopEnd, header.endLoop - header.start) << i;
        ASSERT_EQ(record.sampleRate, header.sampleRate) << i;
        ASSERT_EQ(record.rootKey, header.originalPitch) << i;
        ASSERT_EQ(record.pitchCorrection, header.pitchCorrection) << i;
    }
}

TEST_F(TimGM6mb, EverySampleDecodesToItsSourcePcm) {
    CMemoryStreamIn in(*bankBytes_);
    for (uint32_t i = 0; i < bank_.samples.size(); ++i) {
        const SfSampleHeader& header = tables_.shdr.records[i];
        const std::vector<int16_t> pcm = ReadSamplePcm(in, bank_.samples[i], i);
        // The offset is past the smpl chunk's 8-byte header plus two bytes per point. It is
        // computed in 64 bits so that start times 2 cannot wrap.
        const uint8_t* source = source_->data() + tables_.sampleDataPosition + 8 + 2 * uint64_t{header.start};
        for (uint32_t j = 0; j < pcm.size(); ++j) ASSERT_EQ(pcm[j], GetS16(source + 2 * j)) << "sample " << i;
    }
}

// Each instrument's zones are the bag range up to the next instrument's bagIndex, which is why the
// last instrument record is only used as a bound. Generators that LookupGenerator does not know
// are left out of the expected list, so the bank must drop them too while keeping the others in
// source order. Modulators are only counted.
TEST_F(TimGM6mb, ZonesCarryEveryListedGeneratorInSourceOrder) {
    const auto& inst = tables_.inst.records;
    for (std::size_t i = 0; i + 1 < inst.size(); ++i) {
        const BankInstrument& instrument = bank_.Instruments()[i];
        ASSERT_EQ(instrument.name, inst[i].name);
        const auto zones = bank_.ZonesOf(instrument);
        ASSERT_EQ(zones.size(), uint32_t(inst[i + 1].bagIndex - inst[i].bagIndex));
        for (std::size_t z = 0; z < zones.size(); ++z) {
            const SfBag& bag = tables_.ibag.records[inst[i].bagIndex + z];
            const SfBag& next = tables_.ibag.records[inst[i].bagIndex + z + 1];
            std::vector<GeneratorEntry> expected;
            for (uint32_t g = bag.generatorIndex; g < next.generatorIndex; ++g) {
                const SfGenerator& generator = tables_.igen.records[g];
                if (auto id = LookupGenerator(generator.oper)) expected.push_back({*id, generator.amount});
            }
            const auto actual = bank_.GeneratorsOf(zones[z]);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t g = 0; g < expected.size(); ++g) {
                ASSERT_EQ(actual[g].id, expected[g].id);
                ASSERT_EQ(actual[g].amount, expected[g].amount);
            }
            ASSERT_EQ(bank_.ModulatorsOf(zones[z]).size(), uint32_t(next.modulatorIndex - bag.modulatorIndex));
        }
    }
    // Only the first preset's name, preset number and bank number are compared with the source
    // header.
    const BankPreset& piano = bank_.Presets()[0];
    EXPECT_EQ(piano.name, tables_.phdr.records[0].name);
    EXPECT_EQ(piano.preset, tables_.phdr.records[0].preset);
    EXPECT_EQ(piano.bank, tables_.phdr.records[0].bank);
}

}  // namespace
}  // namespace kbn

namespace kbn {
namespace {

// A WAV file written by sox (another program's idea of the format), and
// the same samples as raw PCM from sox, against the decoded bank.
TEST(SoxWav, StereoFileDecodesToSoxsOwnSamples) {
    test::TempDir dir;
    const std::string wav = dir / "tone.wav", raw = dir / "tone.raw", bank = dir / "tone.kbn";
    // sox writes a stereo 16-bit WAV at 22050 Hz, then the same audio as raw interleaved frames.
    // The converter must turn the WAV into two samples, one per channel.
    const test::ProgramResult made = test::RunProgram(
        {"/usr/bin/sox", "-n", "-r", "22050", "-c", "2", "-b", "16", wav, "synth", "0.7", "sine", "440", "square", "97"});
    ASSERT_EQ(made.status, 0) << "sox is needed (Debian package sox): " << made.err;
    ASSERT_EQ(test::RunProgram({"/usr/bin/sox", wav, "-t", "raw", raw}).status, 0);
    const test::ProgramResult converted = test::RunProgram({test::KbnconvPath(), wav, bank});
    ASSERT_EQ(converted.status, 0) << converted.err;

    const std::vector<uint8_t> rawBytes = test::ReadFileBytes(raw);
    const std::vector<uint8_t> bankBytes = test::ReadFileBytes(bank);
    CMemoryStreamIn in(bankBytes);
    const Bank read = ReadBank(in);
    ASSERT_EQ(read.samples.size(), 2u);
    // Each raw frame holds two channels of two bytes each. Channel c of frame i starts at byte 4*i
    // + 2*c, so channel 1 of frame 3 starts at byte 14.
    const std::size_t frames = rawBytes.size() / 4;
    for (uint32_t channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(read.samples[channel].record.sampleRate, 22050u);
        const std::vector<int16_t> pcm = ReadSamplePcm(in, read.samples[channel], channel);
        ASSERT_EQ(pcm.size(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(pcm[i], GetS16(rawBytes.data() + 4 * i + 2 * channel)) << "channel " << channel << " frame " << i;
        }
    }
}

}  // namespace
}  // namespace kbn

namespace kbn {
namespace {

// The read-back tools on the real bank: verified conversion, a clean test,
// a rebuilt SoundFont that converts to the same bank and that FluidSynth
// plays exactly as it plays the original.
class TimGM6mbRoundTrip : public testing::Test {
protected:
    // Programs run inside the temporary directory, so bare names such as "t.kbn" resolve there.
    test::ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        return test::RunProgramIn(dir_.Path().string(), program, std::move(args));
    }
    test::TempDir dir_;
};

TEST_F(TimGM6mbRoundTrip, VerifiesTestsRebuildsAndRendersIdentically) {
    test::ProgramResult r = Run(test::KbnconvPath(), {"--verify", "-v", kTimGM6mb, "t.kbn"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --verify and -v the counts and the "verified" result are reported on the error stream,
    // which is why r.err is searched.
    EXPECT_NE(r.err.find(": 520 samples, 210 instruments, 136 presets, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", verified\n"), std::string::npos) << r.err;

    r = Run(test::KbndumpPath(), {"--test", "t.kbn"});
    EXPECT_EQ(r.status, 0) << r.err;

    // Any number of encoding threads gives the same bank.
    for (const char* threads : {"1", "2", "5"}) {
        ASSERT_EQ(Run(test::KbnconvPath(), {"-j", threads, kTimGM6mb, "threads.kbn"}).status, 0);
        EXPECT_TRUE(test::ReadFileBytes(dir_ / "threads.kbn") == test::ReadFileBytes(dir_ / "t.kbn")) << threads;
    }

    // The SoundFont rebuilt from the bank must convert to exactly the bytes of the first
    // conversion.
    ASSERT_EQ(Run(test::KbndumpPath(), {"--sf2", "rebuilt.sf2", "t.kbn"}).status, 0);
    ASSERT_EQ(Run(test::KbnconvPath(), {"rebuilt.sf2", "again.kbn"}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "again.kbn"), test::ReadFileBytes(dir_ / "t.kbn"));

    test::WriteFileBytes(dir_ / "song.mid", test::MakeTestSong());
    // fluidsynth renders the same song once with each font, with the same gain and rate. The two
    // WAV files must then be identical to the byte.
    for (const auto& [font, render] : {std::pair{kTimGM6mb, std::string("original.wav")},
                                       std::pair{dir_ / "rebuilt.sf2", std::string("rebuilt.wav")}}) {
        r = Run("/usr/bin/fluidsynth", {"-ni", "-g", "0.5", "-r", "44100", "-F", render, font, "song.mid"});
        ASSERT_EQ(r.status, 0) << "fluidsynth is needed (Debian package fluidsynth): " << r.err;
    }
    const std::vector<uint8_t> original = test::ReadFileBytes(dir_ / "original.wav");
    EXPECT_GT(original.size(), 44100u * 4);  // a few seconds of sound
    EXPECT_TRUE(original == test::ReadFileBytes(dir_ / "rebuilt.wav")) << "the renders differ";
}

}  // namespace
}  // namespace kbn
