// The kbndump program end to end: listing, testing damaged banks,
// extracting samples and rebuilding SoundFonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "import/SoundFontConverter.h"
#include "reader/BankReader.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"

namespace kbn {
namespace {

// The listing test prints this font field for field, so any change here changes its expected text;
// the second sample's name holds a slash, which extraction must replace in its file name.
test::TestSoundFont Font() {
    test::TestSoundFont font;
    font.samples.push_back({"Sine A4", test::MakeSignal(test::Signal::Sine, 1000), 100, 900, 44100, 69, -3, 1});
    font.samples.push_back({"Rom/noise", test::MakeSignal(test::Signal::Noise, 40), 0, 40, 22050, 60, 0, 0x8001});
    // A zone without a sampleID generator, printed as zone 0; -200 is stored as its 16-bit two's
    // complement and listed back as pan=-200, and destination 0x8001 is listed in hex while 8
    // below is listed as initialFilterFc.
    test::TestSfZone global{{{17, static_cast<uint16_t>(-200)}, {48, 50}}, {{0x0502, 0x8001, -100, 0, 2}}};
    // The ranges are packed low byte first: 0x4020 gives low 0x20 = 32 and high 0x40 = 64, listed
    // as keyRange=32-64, and 0x7F00 gives velRange=0-127.
    test::TestSfZone zone{{{43, 0x4020}, {44, 0x7F00}, {54, 1}, {53, 0}}, {{0x0102, 8, 300, 0x0D02, 0}}};
    font.instruments.push_back({"Lead", {global, zone, test::TestSfZone{{{53, 1}}, {}}}});
    // An instrument with no zones still counts in the listing's "2 instruments".
    font.instruments.push_back({"Empty", {}});
    // The fields run name, program, bank, so this preset is listed as bank=1 program=7 and the
    // next one as bank=128 program=0.
    font.presets.push_back({"Lead Preset", 7, 1, {test::TestSfZone{{{52, 10}, {41, 0}}, {}}}});
    font.presets.push_back({"Drums", 0, 128, {test::TestSfZone{{{41, 1}}, {}}}});
    return font;
}

// Every test gets a fresh directory holding in.sf2, built from Font(), and in.kbn, converted from
// it by kbnconv; bank_ keeps the converted bytes as the expected content and as the source of
// offsets for damage.
class Kbndump : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFileBytes(dir_ / "in.sf2", test::BuildSoundFont(Font()));
        // An assertion in SetUp stops the test at once, so no test body runs against a missing
        // bank.
        ASSERT_EQ(Kbnconv({"in.sf2", "in.kbn"}).status, 0);
        bank_ = test::ReadFileBytes(dir_ / "in.kbn");
    }
    test::ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        return test::RunProgramIn(dir_.Path().string(), program, std::move(args));
    }
    test::ProgramResult Kbnconv(std::vector<std::string> args) { return Run(test::KbnconvPath(), std::move(args)); }
    test::ProgramResult Dump(std::vector<std::string> args) { return Run(test::KbndumpPath(), std::move(args)); }
    // Parses bank_ rather than the file, so damage cases still see the undamaged layout when they
    // look up offsets.
    Bank ReadBankFromBytes() const {
        CMemoryStreamIn in(bank_);
        return ReadBank(in);
    }
    // Formats the bit count divided by the frame count to two decimals, as the listing prints
    // bits/sample; for example 4000 bits over 1000 frames gives "4.00".
    std::string BitsPerSample(std::size_t index) const {
        const BankSample sample = ReadBankFromBytes().samples.at(index);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(sample.bitCount) / sample.record.length);
        return text;
    }

    test::TempDir dir_;
    std::vector<uint8_t> bank_;
};

TEST_F(Kbndump, ListsTheBankInAStableTextForm) {
    const test::ProgramResult result = Dump({"in.kbn"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The bank's own size in bytes is the total the listing's first line reports.
    const std::string bytes = std::to_string(bank_.size());
    EXPECT_EQ(result.out,
              "bank: 2 samples, 2 instruments, 2 presets, " + bytes + " bytes\n"
              "sample 0 \"Sine A4\" length=1000 loop=100-900 rate=44100 key=69 correction=-3 flags=0x01 bytes=" +
                  std::to_string(10 + ReadBankFromBytes().samples[0].packedSize) + " bits/sample=" +
                  BitsPerSample(0) +
                  "\n"
                  "sample 1 \"Rom/noise\" length=40 loop=0-40 rate=22050 key=60 correction=0 flags=0x05 bytes=" +
                  std::to_string(10 + ReadBankFromBytes().samples[1].packedSize) + " bits/sample=" +
                  BitsPerSample(1) +
                  "\n"
                  "instrument 0 \"Lead\"\n"
                  "  zone 0: pan=-200 initialAttenuation=50\n"
                  "    modulator source=0x0502 destination=0x8001 amount=-100 amountSource=0x0000 transform=2\n"
                  "  zone 1: keyRange=32-64 velRange=0-127 sampleModes=1 sampleID=0\n"
                  "    modulator source=0x0102 destination=initialFilterFc amount=300 amountSource=0x0D02 transform=0\n"
                  "  zone 2: sampleID=1\n"
                  "instrument 1 \"Empty\"\n"
                  "preset 0 \"Lead Preset\" bank=1 program=7\n"
                  "  zone 0: fineTune=10 instrument=0\n"
                  "preset 1 \"Drums\" bank=128 program=0\n"
                  "  zone 0: instrument=1\n");
}

// The JSON listing says what the text listing says: written out in the
// text form by another program, it is the same listing, byte for byte.
TEST_F(Kbndump, JsonListsWhatTheTextListingLists) {
    // The JSON output is saved and handed to a Python script that writes it back in the text form,
    // so every field the text shows must also be in the JSON.
    const test::ProgramResult json = Dump({"--json", "in.kbn"});
    ASSERT_EQ(json.status, 0) << json.err;
    test::WriteFileBytes(dir_ / "in.json", std::vector<uint8_t>(json.out.begin(), json.out.end()));
    const test::ProgramResult text = test::RunProgram(
        {"/usr/bin/python3", test::SourceDir() + "/tests/dump/json_as_listing.py", dir_ / "in.json"});
    // A missing interpreter fails here with a message naming the package, not as a mismatch below.
    ASSERT_EQ(text.status, 0) << "python3 is needed (Debian package python3): " << text.err;
    EXPECT_EQ(text.out, Dump({"in.kbn"}).out);
}

TEST_F(Kbndump, TestPassesASoundBank) {
    const test::ProgramResult result = Dump({"--test", "in.kbn"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "in.kbn: ok, 2 samples, 2 instruments, 2 presets\n");
    // Bundled short options after the bank name, and an abbreviated --te with --jobs=2, must give
    // the same line as --test.
    EXPECT_EQ(Dump({"in.kbn", "-tj2"}).out, result.out);
    EXPECT_EQ(Dump({"--te", "--jobs=2", "in.kbn"}).out, result.out);
}

// Damaged banks: status 1, a message naming the defect, no crash.
struct DamageCase {
    const char* name;
    // Receives the bytes to change and the bank parsed from the undamaged bytes, from which the
    // offsets are found.
    void (*damage)(std::vector<uint8_t>& bank, const Bank& read);
    // Only a part of the message is checked; the offset in front of it depends on the layout.
    const char* messagePart;
};

class KbndumpDamage : public Kbndump, public testing::WithParamInterface<DamageCase> {};

TEST_P(KbndumpDamage, IsReportedByTest) {
    // A copy is damaged, so bank_ and ReadBankFromBytes stay as converted.
    std::vector<uint8_t> damaged = bank_;
    GetParam().damage(damaged, ReadBankFromBytes());
    test::WriteFileBytes(dir_ / "bad.kbn", damaged);
    const test::ProgramResult result = Dump({"-t", "bad.kbn"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.signal, 0);
    // rfind at position 0 returns 0 only when the message starts with the file name and "offset ".
    EXPECT_EQ(result.err.rfind("bad.kbn: offset ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().messagePart), std::string::npos) << result.err;
    // The defect reported is the first in order, whatever the threads.
    for (const char* jobs : {"-j1", "-j2", "-j8"}) {
        const test::ProgramResult threaded = Dump({"-t", jobs, "bad.kbn"});
        EXPECT_EQ(threaded.status, 1) << jobs;
        EXPECT_EQ(threaded.err, result.err) << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KbndumpDamage,
    testing::Values(
        DamageCase{"FlippedStreamBit",
                   [](std::vector<uint8_t>& b, const Bank& r) { b[r.samples[0].packedOffset + 50] ^= 0x10; },
                   "sample 0 \"Sine A4\""},
        DamageCase{"BothSamples",
                   [](std::vector<uint8_t>& b, const Bank& r) {
                       // Both samples are damaged, yet the expected message names sample 0: the
                       // first defect in file order wins.
                       b[r.samples[0].packedOffset + 50] ^= 0x10;
                       // The 64-bit value two bytes into the stream, after a 16-bit field, as in
                       // the hand-built header of the output test; BitCountOneMore below raises it
                       // alone and expects sample 1 to be named.
                       const uint64_t at = r.samples[1].streamOffset + 2;
                       PutU64(b.data() + at, GetU64(b.data() + at) + 1);
                   },
                   "sample 0 \"Sine A4\""},
        DamageCase{"Truncated", [](std::vector<uint8_t>& b, const Bank&) { b.resize(b.size() - 3); },
                   "runs past the end of the file"},
        DamageCase{"TrailingByte", [](std::vector<uint8_t>& b, const Bank&) { b.push_back(0); },
                   "1 bytes follow the preset section"},
        DamageCase{"CountLargerThanTheFile",
                   [](std::vector<uint8_t>& b, const Bank&) { PutU32(b.data() + 4, 0xFFFFFFFF); },
                   "the sample count 4294967295 needs at least"},
        DamageCase{"BitCountOneMore",
                   [](std::vector<uint8_t>& b, const Bank& r) {
                       const uint64_t at = r.samples[1].streamOffset + 2;
                       PutU64(b.data() + at, GetU64(b.data() + at) + 1);
                   },
                   "sample 1 \"Rom/noise\""},
        DamageCase{"DanglingSampleId",
                   [](std::vector<uint8_t>& b, const Bank& r) {
                       // Instrument 0's zone 2 has a single generator, sampleID; its amount is 4
                       // bytes into the zone, past a 2-byte field and the 2-byte generator id, and
                       // 7 points past samples 0 and 1.
                       PutU16(b.data() + ZoneOffset(r, r.Instruments()[0], 2) + 4, 7);
                   },
                   "instrument 0 \"Lead\" zone 2 points to sample 7, past the 2 in the bank"}),
    [](const testing::TestParamInfo<DamageCase>& tested) { return std::string(tested.param.name); });

// A preset zone that names an instrument the bank does not hold: every mode
// that reads the bank refuses it as --test does, and writes nothing.
TEST_F(Kbndump, EveryModeRefusesADanglingReferenceAsTestDoes) {
    const Bank read = ReadBankFromBytes();
    const BankPreset& preset = read.Presets()[0];
    const auto generators = read.GeneratorsOf(read.ZonesOf(preset)[0]);
    // The offset arithmetic below relies on the instrument generator being the zone's last.
    ASSERT_EQ(generators.back().id, kGenInstrument);
    const uint64_t zone = ZoneOffset(read, preset, 0);
    std::vector<uint8_t> damaged = bank_;
    // Zone start, skip a 2-byte field, skip every 4-byte generator but the last, skip its 2-byte
    // id: that is the instrument amount, set to 2, one past instruments 0 and 1.
    PutU16(damaged.data() + zone + 2 + 4 * (generators.size() - 1) + 2, 2);
    test::WriteFileBytes(dir_ / "bad.kbn", damaged);
    // The reported offset is that of the zone, not of the changed amount.
    const std::string message = "bad.kbn: offset " + std::to_string(zone) +
                                ": preset 0 \"Lead Preset\" zone 0 points to instrument 2, past the 2 in the bank\n";
    // Listing, JSON, test, extraction and rebuilding are all expected to give the same message and
    // no standard output.
    const std::vector<std::vector<std::string>> modes = {
        {"bad.kbn"}, {"--json", "bad.kbn"}, {"-t", "bad.kbn"}, {"--extract", "out", "bad.kbn"}, {"--sf2", "out.sf2", "bad.kbn"}};
    for (const std::vector<std::string>& args : modes) {
        const test::ProgramResult result = Dump(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, message) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
    }
    // Neither the out directory nor out.sf2 may exist afterwards.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"bad.kbn", "in.kbn", "in.sf2"}));
}

TEST_F(Kbndump, ExtractWritesWavFilesThatConvertBackToTheSameSamples) {
    const test::ProgramResult result = Dump({"--extract", "samples", "in.kbn"});
    ASSERT_EQ(result.status, 0) << result.err;
    test::TempDir& dir = dir_;
    // Names carry the sample index in three digits, and the slash in "Rom/noise" becomes an
    // underscore.
    EXPECT_EQ(test::RunProgram({"/bin/ls", (dir / "samples")}).out, "000-Sine A4.wav\n001-Rom_noise.wav\n");
    ASSERT_EQ(Kbnconv({"samples/000-Sine A4.wav", "back.kbn"}).status, 0);
    const std::vector<uint8_t> back = test::ReadFileBytes(dir_ / "back.kbn");
    CMemoryStreamIn in(back);
    const Bank read = ReadBank(in);
    ASSERT_EQ(read.samples.size(), 1u);
    // Length, loop points, root key and rate must survive the WAV file and a second conversion.
    const SampleRecord& record = read.samples[0].record;
    EXPECT_EQ(record.length, 1000u);
    EXPECT_EQ(record.loopStart, 100u);
    EXPECT_EQ(record.loopEnd, 900u);
    EXPECT_EQ(record.rootKey, 69);
    EXPECT_EQ(record.sampleRate, 44100u);
    EXPECT_EQ(ReadSamplePcm(in, read.samples[0], 0), test::MakeSignal(test::Signal::Sine, 1000));
}

TEST_F(Kbndump, RebuiltSoundFontConvertsToTheSameBank) {
    ASSERT_EQ(Dump({"--sf2", "rebuilt.sf2", "in.kbn"}).status, 0);
    ASSERT_EQ(Kbnconv({"rebuilt.sf2", "again.kbn"}).status, 0);
    // The rebuilt SoundFont must convert to a bank identical byte for byte, not just equivalent.
    EXPECT_EQ(test::ReadFileBytes(dir_ / "again.kbn"), bank_);
    // And once more, through the other spelling of the option.
    ASSERT_EQ(Dump({"--sf2=rebuilt2.sf2", "again.kbn"}).status, 0);
    ASSERT_EQ(Kbnconv({"rebuilt2.sf2", "third.kbn"}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "third.kbn"), bank_);
}

// An output that is the bank being read, under any name: refused, the bank
// intact, nothing left behind.
TEST_F(Kbndump, NeverWritesOverTheBankItReads) {
    std::filesystem::create_symlink("in.kbn", dir_.Path() / "link.kbn");
    std::filesystem::create_hard_link(dir_.Path() / "in.kbn", dir_.Path() / "hard.kbn");
    // A bank whose name is that of its first sample's WAV file.
    std::filesystem::copy_file(dir_.Path() / "in.kbn", dir_.Path() / "000-Sine A4.wav");
    const struct {
        std::vector<std::string> args;
        // The output as the message names it: as given for --sf2, and the directory joined with
        // the file name for --extract.
        std::string err;
    } cases[] = {
        {{"--sf2", "in.kbn", "in.kbn"}, "in.kbn"},
        {{"--sf2", "./in.kbn", "in.kbn"}, "./in.kbn"},
        {{"--sf2", "link.kbn", "in.kbn"}, "link.kbn"},
        {{"--sf2=hard.kbn", "in.kbn"}, "hard.kbn"},
        {{"--extract", ".", "000-Sine A4.wav"}, "./000-Sine A4.wav"},
    };
    for (const auto& c : cases) {
        const test::ProgramResult result = Dump(c.args);
        EXPECT_EQ(result.status, 1) << c.err;
        // A symbolic link, a hard link and a "./" prefix are all recognised as the input.
        EXPECT_EQ(result.err, c.err + ": is the input file itself; not writing over it\n");
    }
    EXPECT_EQ(test::ReadFileBytes(dir_ / "in.kbn"), bank_);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "000-Sine A4.wav"), bank_);
    // The listing shows that no output or temporary file was created by any refused case.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"000-Sine A4.wav", "hard.kbn", "in.kbn", "in.sf2", "link.kbn"}));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;
};

class KbndumpUsage : public Kbndump, public testing::WithParamInterface<UsageCase> {};

// Usage errors exit with 255, apart from the 1 used for bad banks and refused outputs.
TEST_P(KbndumpUsage, IsAStatus255Error) {
    const test::ProgramResult result = Dump(GetParam().args);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, GetParam().err);
}

// Messages are compared whole; the last two cases show that an unknown option is quoted and an
// ambiguous prefix lists every option it could mean.
INSTANTIATE_TEST_SUITE_P(
    Cases, KbndumpUsage,
    testing::Values(UsageCase{"NoBank", {}, "Usage: kbndump [--test [-j N] | --json | --extract DIR | --sf2 OUT.sf2] BANK.kbn\n"},
                    UsageCase{"TwoBanks", {"a.kbn", "b.kbn"}, "Usage: kbndump [--test [-j N] | --json | --extract DIR | --sf2 OUT.sf2] BANK.kbn\n"},
                    UsageCase{"TwoModes", {"-t", "--sf2", "x.sf2", "a.kbn"},
                              "kbndump: --test, --json, --extract and --sf2 exclude each other (kbndump --help lists the options)\n"},
                    UsageCase{"MissingValue", {"a.kbn", "--extract"},
                              "kbndump: --extract needs a value (kbndump --help lists the options)\n"},
                    UsageCase{"NoThreads", {"-t", "-j", "0", "a.kbn"},
                              "kbndump: -j takes a number of threads from 1 to 256 (kbndump --help lists the options)\n"},
                    UsageCase{"ThreadsWithoutTest", {"-j", "2", "a.kbn"},
                              "kbndump: -j goes with --test only (kbndump --help lists the options)\n"},
                    UsageCase{"Unknown", {"-z", "a.kbn"},
                              "kbndump: unknown option '-z' (kbndump --help lists the options)\n"},
                    UsageCase{"Ambiguous", {"a.kbn", "--j"},
                              "kbndump: option '--j' is ambiguous: --jobs or --json (kbndump --help lists the options)\n"}),
    [](const testing::TestParamInfo<UsageCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace kbn
