// The kbnconv program end to end: arguments, statuses, messages, and that a
// failed run leaves nothing behind and nothing destroyed.
#include <gtest/gtest.h>

#include <filesystem>

#include "import/WavImporter.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/OggVorbisEncoder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

// Printed to standard output, not standard error, when fewer than two paths are given; it is
// shorter than the --help usage line checked below, which also names sf3 and options.
const std::string kUsage = "Usage: kbnconv <in.sf2/wav> <out.kbn>\n";
// Also goes to standard output, and it comes before the input is opened: the
// OutputWithoutExtension case names an in.sf2 that was never written.
const std::string kBadOutput = "Error: output file extension must be kbn\n";

// 5000 sine samples whose 'data' chunk is 10000 bytes, the figure the verbose summary and the
// truncation message below expect.
std::vector<uint8_t> SmallWav() {
    test::TestWav wav;
    wav.pcm = test::MakeSignal(test::Signal::Sine, 5000);
    return test::BuildWav(wav);
}

// Runs the library conversion in memory, so a program run is checked to produce byte for byte the
// bank that ConvertWav gives for the same WAV.
std::vector<uint8_t> BankOf(const std::vector<uint8_t>& wav) {
    CMemoryStreamIn in(wav);
    CMemoryStreamOut out;
    ConvertWav(in, out);
    return out.Bytes();
}

// Each test gets a fresh temporary directory, and the program runs with it as its working
// directory, so the relative paths in the arguments resolve there.
class KbnconvProgram : public testing::Test {
protected:
    test::ProgramResult Run(std::vector<std::string> args, const test::ProgramOptions& options = {}) {
        return test::RunProgramIn(dir_.Path().string(), test::KbnconvPath(), std::move(args), options);
    }
    // Listed before and after a run to show that a refused or failed run creates no file,
    // temporary ones included.
    test::TempDir dir_;
};

// Argument errors: status 255, the exact message, and no file created.
struct ArgumentCase {
    // Becomes the test's name through the name generator given to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::vector<std::string> args;
    // Exact expected standard output; usage errors print here, while bad input extensions print to
    // err.
    std::string out;
    std::string err;
};

class KbnconvArguments : public KbnconvProgram, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(KbnconvArguments, AreRefusedWithStatus255AndTouchNothing) {
    // Both inputs exist, and in.mp3 even holds valid WAV bytes, so its refusal can only come from
    // its extension and not from a failure to open or parse it.
    test::WriteFileBytes(dir_ / "in.wav", SmallWav());
    test::WriteFileBytes(dir_ / "in.mp3", SmallWav());
    const auto before = dir_.List();
    const test::ProgramResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(dir_.List(), before);
}

// Output checks run before input checks, so an invalid output name wins even when the input is
// also missing; the last four cases show the input extension taken after the last dot and compared
// whole, with no dot or an empty extension refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, KbnconvArguments,
    testing::Values(ArgumentCase{"NoArguments", {}, kUsage, ""},
                    ArgumentCase{"OneArgument", {"in.wav"}, kUsage, ""},
                    ArgumentCase{"OutputNotKbn", {"in.wav", "out.txt"}, kBadOutput, ""},
                    ArgumentCase{"OutputWithoutExtension", {"in.sf2", "out"}, kBadOutput, ""},
                    ArgumentCase{"OutputKbnx", {"in.wav", "out.kbnx"}, kBadOutput, ""},
                    ArgumentCase{"InputMp3", {"in.mp3", "out.kbn"}, "", "in.mp3: input file extension must be sf2, sf3 or wav\n"},
                    ArgumentCase{"InputWithoutExtension", {"in", "out.kbn"}, "", "in: input file extension must be sf2, sf3 or wav\n"},
                    ArgumentCase{"DotInDirectoryOnly", {"dir.old\\in", "out.kbn"}, "",
                                 "dir.old\\in: input file extension must be sf2, sf3 or wav\n"},
                    ArgumentCase{"BareDot", {"in.", "out.kbn"}, "", "in.: input file extension must be sf2, sf3 or wav\n"}),
    [](const testing::TestParamInfo<ArgumentCase>& tested) { return std::string(tested.param.name); });

// Upper-case extensions are accepted, and arguments beyond the two paths neither change the result
// nor produce output unless -v is given.
TEST_F(KbnconvProgram, ConvertsWithUpperCaseExtensionsAndIgnoresExtraArguments) {
    const std::vector<uint8_t> wav = SmallWav();
    test::WriteFileBytes(dir_ / "IN.WAV", wav);
    const test::ProgramResult result = Run({"IN.WAV", "OUT.KBN", "x", "y"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "OUT.KBN"), BankOf(wav));
    // Only the input and the bank remain, so no temporary file is left after a successful run.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"IN.WAV", "OUT.KBN"}));
    // Said so when asked to be verbose.
    const std::string verbose = Run({"-v", "IN.WAV", "OUT.KBN", "x", "y"}).err;
    // rfind(prefix, 0) == 0 is a starts-with test: the note about the ignored arguments must come
    // first, directly followed by the summary line.
    EXPECT_EQ(verbose.rfind("kbnconv: note: extra arguments ignored: x y\nIN.WAV -> OUT.KBN: ", 0), 0u) << verbose;
}

TEST_F(KbnconvProgram, HelpAndVersionGoToStandardOutput) {
    test::ProgramResult result = Run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Usage: kbnconv [options] <in.sf2/sf3/wav> <out.kbn>\n", 0), 0u) << result.out;
    result = Run({"--version"});
    EXPECT_EQ(result.status, 0);
    // KBN_VERSION must expand to a string literal, since it is joined to the neighbouring literals
    // at compile time.
    EXPECT_EQ(result.out, "kbnconv " KBN_VERSION "\n");  // the project's version
    // An unknown option is refused with status 255 and a hint before either path is looked at;
    // a.wav does not exist.
    result = Run({"--fast", "a.wav", "b.kbn"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "kbnconv: unknown option '--fast' (kbnconv --help lists the options)\n");
}

TEST_F(KbnconvProgram, OptionsMayFollowThePathsAndDoubleDashEndsThem) {
    const std::vector<uint8_t> wav = SmallWav();
    // The leading dash in the file name would read as an option if -- did not end option parsing
    // first.
    test::WriteFileBytes(dir_ / "-in.wav", wav);
    const test::ProgramResult result = Run({"--verify", "--", "-in.wav", "out.kbn"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out.kbn"), BankOf(wav));
}

// A WAV becomes one sample, one instrument and one preset; the bank size comes from the written
// file, and the percentage and timing vary between runs, so only their surrounding text is
// checked.
TEST_F(KbnconvProgram, VerboseSummarisesTheConversion) {
    test::WriteFileBytes(dir_ / "in.wav", SmallWav());
    const test::ProgramResult result = Run({"in.wav", "out.kbn", "-v", "--verify"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    const std::string bankBytes = std::to_string(std::filesystem::file_size(dir_ / "out.kbn"));
    const std::string start = "in.wav -> out.kbn: 1 samples, 1 instruments, 1 presets, 10000 PCM bytes in, " +
                              bankBytes + " bank bytes out (";
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("%), "), std::string::npos) << result.err;
    // " s, verified\n" is 13 characters, so this compares the exact tail of standard error.
    EXPECT_EQ(result.err.substr(result.err.size() - 13), " s, verified\n") << result.err;
}

// A 24-bit SoundFont (an "sm24" chunk after the sample points), named .sf3
// too: the low bits are dropped, which is said unless -q asks for silence.
TEST_F(KbnconvProgram, WarnsOnceOfTheDroppedLowBits) {
    test::TestSoundFont font;
    font.samples.push_back({"s", test::MakeSignal(test::Signal::Noise, 3000)});
    test::TestSfFile file = test::MakeSoundFontFile(font);
    // One 0x7F byte per 16-bit point, the layout of an 'sm24' chunk, placed after the sample
    // points in the sample-data list.
    file.extraSdtaChunks.push_back({"sm24", std::vector<uint8_t>(file.points.size(), 0x7F)});
    test::WriteFileBytes(dir_ / "in.sf3", test::SerializeSoundFont(file));
    const std::string warning = "in.sf3: warning: the bank keeps 16 bits per sample; the low 8 bits of the 24-bit "
                                "data ('sm24' chunk) are dropped\n";
    // With no options the warning is both the start and the end of standard error; with -v
    // --verify it is followed by a summary that ends by naming the kept bits.
    const struct {
        std::vector<std::string> options;
        std::string errStart, errEnd;
    } cases[] = {
        {{}, warning, warning},
        {{"-q"}, "", ""},
        {{"-v", "--verify"}, warning + "in.sf3 -> out.kbn: 1 samples,", " s, verified, 16 of 24 bits\n"},
    };
    // Each case writes over the previous run's out.kbn in the same directory, so a successful run
    // replaces an existing bank.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.sf3", "out.kbn"});
        const test::ProgramResult result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.err.starts_with(c.errStart) && result.err.ends_with(c.errEnd)) << result.err;
    }
}

// A WAV file of another format than 16-bit PCM: a warning for what 16 bits
// lose (for floats, how many values were clipped, counted once however many
// threads read them, and read again to verify), and the summary line names
// what the samples were.
TEST_F(KbnconvProgram, SaysWhatAWavFilesSamplesBecame) {
    // Format tag 3 marks IEEE float samples; of the four values, the two the warning counts as
    // clipped are 1.0 and -2.0.
    const auto floats = [] {
        test::TestWav wav;
        wav.formatTag = 3;
        wav.bitsPerSample = 32;
        for (const uint32_t bits : {0x3F000000u, 0x3F800000u, 0xC0000000u, 0x3E800000u}) {  // 0.5 1.0 -2.0 0.25
            // Each 32-bit pattern is appended least significant byte first, the byte order WAV
            // data uses.
            for (int shift = 0; shift < 32; shift += 8) wav.dataBytes.push_back(static_cast<uint8_t>(bits >> shift));
        }
        return wav;
    };
    // Six frames of constant filler in any format: for example tag 1, 24 bits, 2 channels gives 6
    // * 24 / 8 * 2 = 36 bytes; the multiplication happens before the division, so bit depths such
    // as 8 divide evenly.
    const auto coded = [](uint16_t tag, uint16_t bits, uint16_t channels) {
        test::TestWav wav;
        wav.formatTag = tag;
        wav.bitsPerSample = bits;
        wav.channels = channels;
        // Starting from std::size_t keeps the arithmetic out of the 16-bit parameter types.
        wav.dataBytes.resize(std::size_t{6} * bits / 8 * channels, 0x5A);
        return wav;
    };
    const std::string keeps = "in.wav: warning: the bank keeps 16 bits per sample; ";
    const struct {
        test::TestWav wav;
        std::string warning, summaryEnd;
    } cases[] = {
        {coded(1, 24, 2), keeps + "the 24-bit samples are rounded\n", ", 16 of 24 bits\n"},
        {floats(), keeps + "the 32-bit float samples are rounded, and 2 of them, beyond full scale, are clipped\n",
         ", from 32-bit float\n"},
        {coded(7, 8, 1), "", ", from mu-law\n"},
        {coded(1, 8, 2), "", ", from 8-bit\n"},
    };
    for (const auto& c : cases) {
        test::WriteFileBytes(dir_ / "in.wav", test::BuildWav(c.wav));
        // Two threads plus a verifying reread still have to produce a single warning, as the
        // prefix check below requires.
        const test::ProgramResult result = Run({"-v", "--verify", "-j", "2", "in.wav", "out.kbn"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.err.starts_with(c.warning + "in.wav -> out.kbn: ")) << result.err;
        EXPECT_TRUE(result.err.ends_with(" s, verified" + c.summaryEnd)) << result.err;
    }
}

// Compressed samples that decode beyond full scale are clipped, as the
// Vorbis decoder's 16-bit output gives them: said once for the bank, with
// the sample clipped most, however often the samples are decoded.
TEST_F(KbnconvProgram, WarnsOnceOfSamplesClippedAsTheyDecode) {
    // A full-scale square wave switching every 40 samples between INT16_MAX and INT16_MIN; the
    // expected warning shows its Vorbis-encoded form decoding past full scale.
    const auto square = [](std::size_t length) {
        std::vector<int16_t> pcm(length);
        for (std::size_t i = 0; i < length; ++i) pcm[i] = (i / 40) % 2 ? INT16_MIN : INT16_MAX;
        return pcm;
    };
    test::TestSoundFont font;
    // Both square waves are stored Vorbis-encoded; "long", with 8000 points, is sample 1 and the
    // one the warning names as clipped most.
    for (const auto& [name, length] : {std::pair{"short", std::size_t{2000}}, std::pair{"long", std::size_t{8000}}}) {
        test::TestSfSample sample{name, {}};
        sample.ogg = test::EncodeOggVorbis(square(length));
        font.samples.push_back(sample);
    }
    // Stored uncompressed and within range, so it is not counted, leaving the count of 2.
    font.samples.push_back({"quiet", test::MakeSignal(test::Signal::Sine, 3000)});
    test::WriteFileBytes(dir_ / "in.sf3", test::BuildSoundFont(font));
    const std::string start = "in.sf3: warning: 2 samples decode beyond full scale and are clipped to it, most in "
                              "sample 1 \"long\" (";
    // Plain, verifying with two threads, and quiet; only -q leaves standard error empty.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--verify", "-j", "2"}, {"-q"}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"in.sf3", "out.kbn"});
        const test::ProgramResult result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        if (options == std::vector<std::string>{"-q"}) {
            EXPECT_EQ(result.err, "");
        } else {
            // The only newline is the final character, so the warning is one line however many
            // times the samples were decoded.
            EXPECT_TRUE(result.err.starts_with(start) && result.err.ends_with(" of full scale)\n") &&
                        result.err.find('\n') == result.err.size() - 1)
                << result.err;
        }
    }
}

// Failed conversions: status 1, one line naming the file and the problem,
// the existing output exactly as it was, no temporary file.
struct FailureCase {
    const char* name;
    const char* input;
    // Null means the input is never written, as in the missing-file case.
    std::vector<uint8_t> (*contents)();
    std::string err;
};

class KbnconvFailures : public KbnconvProgram, public testing::WithParamInterface<FailureCase> {};

TEST_P(KbnconvFailures, LeaveTheExistingOutputAlone) {
    // A short, distinctive existing output that must survive every failure unchanged.
    const std::vector<uint8_t> previous = {'o', 'l', 'd'};
    test::WriteFileBytes(dir_ / "out.kbn", previous);
    if (GetParam().contents) test::WriteFileBytes(dir_ / GetParam().input, GetParam().contents());
    // Taken after both files are written, so any file left behind by the failed run makes the
    // listings differ.
    const auto before = dir_.List();
    const test::ProgramResult result = Run({GetParam().input, "out.kbn"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "out.kbn"), previous);
    EXPECT_EQ(dir_.List(), before);
}

// Each case fails on content rather than name: the extension is accepted, then the RIFF form, the
// channel count, the chunk size or a sample's bounds is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, KbnconvFailures,
    testing::Values(
        FailureCase{"MissingInput", "in.wav", nullptr, "in.wav: cannot open: No such file or directory\n"},
        FailureCase{"NotRiff", "in.wav", [] { return std::vector<uint8_t>(100, 'x'); },
                    "in.wav: not a WAV file: no RIFF header\n"},
        FailureCase{"SoundFontNamedWav", "in.wav", [] { return test::BuildSoundFont({}); },
                    "in.wav: not a WAV file: the RIFF form is 'sfbk', not 'WAVE'\n"},
        FailureCase{"WavNamedSoundFont", "in.sf2", [] { return SmallWav(); },
                    "in.sf2: not a SoundFont file: no RIFF 'sfbk' header\n"},
        FailureCase{"SixChannelWav", "in.wav",
                    [] {
                        test::TestWav wav;
                        // Six channels, one frame of one value each, refused before any sample is
                        // converted.
                        wav.channels = 6;
                        wav.pcm = {1, 2, 3, 4, 5, 6};
                        return test::BuildWav(wav);
                    },
                    "in.wav: 6 channels: the bank holds mono or stereo\n"},
        FailureCase{"TruncatedWav", "in.wav",
                    [] {
                        std::vector<uint8_t> wav = SmallWav();
                        // The 10044-byte file becomes 5022 bytes; the data chunk's header sits at
                        // offset 36 and its payload starts at 44, leaving 5022 - 44 = 4978 bytes
                        // of the promised 10000.
                        wav.resize(wav.size() / 2);
                        return wav;
                    },
                    "in.wav: the 'data' chunk at offset 36 promises 10000 bytes but only 4978 remain in the file\n"},
        FailureCase{"BrokenSoundFont", "in.sf2",
                    [] {
                        test::TestSoundFont font;
                        font.samples.push_back({"Piano C4", {1, 2, 3}});
                        test::TestSfFile file = test::MakeSoundFontFile(font);
                        // The sample is given 3 points, but the message reports the 'smpl' chunk
                        // as holding 49, and the end of 1000 is checked against that size.
                        file.tables.shdr.records[0].end = 1000;
                        return test::SerializeSoundFont(file);
                    },
                    "in.sf2: sample 0 \"Piano C4\" ends past the sample data (end 1000, the 'smpl' chunk holds 49 "
                    "points)\n"}),
    [](const testing::TestParamInfo<FailureCase>& tested) { return std::string(tested.param.name); });

// Writing the bank through either link would overwrite in.wav itself, so both are refused before
// anything is written.
TEST_F(KbnconvProgram, AnOutputLinkedToTheInputDoesNotDestroyIt) {
    const std::vector<uint8_t> wav = SmallWav();
    test::WriteFileBytes(dir_ / "in.wav", wav);
    // The relative target resolves inside the temporary directory, beside the link.
    std::filesystem::create_symlink("in.wav", dir_.Path() / "out.kbn");
    std::filesystem::create_hard_link(dir_.Path() / "in.wav", dir_.Path() / "hard.kbn");
    // Both a symbolic and a hard link are detected as the same file, each with status 1 and a
    // message naming the output path.
    for (const char* output : {"out.kbn", "hard.kbn"}) {
        const test::ProgramResult result = Run({"in.wav", output});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string(output) + ": is the input file itself; not writing over it\n");
        EXPECT_EQ(test::ReadFileBytes(dir_ / "in.wav"), wav);
    }
    // The links themselves stay, and no temporary file was added.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"hard.kbn", "in.wav", "out.kbn"}));
}

}  // namespace
}  // namespace kbn
