// Both programs at a terminal: a line of progress while they work, nothing
// of it left on the screen once they are done, and every message said on a
// line of its own.
#include <gtest/gtest.h>

#include "tests/codec/SignalGenerator.h"
#include "tests/support/OggVorbisEncoder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerminalSession.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

TEST(ProgressAtTerminal, IsDrawnWhileWorkingAndErasedBeforeAnythingElse) {
    test::TempDir dir;
    test::TestWav wav;
    wav.pcm = test::MakeSignal(test::Signal::Sine, 50000);
    test::WriteFileBytes(dir / "in.wav", test::BuildWav(wav));
    ASSERT_EQ(test::RunProgramIn(dir.Path().string(), test::KbnconvPath(), {"in.wav", "in.kbn"}).status, 0);
    // Its second sample fails as it is decoded, while the line is drawn.
    test::TestSoundFont font;
    font.samples.push_back({"plain", test::MakeSignal(test::Signal::Noise, 20000)});
    test::TestSfSample stereo{"stereo", {}};
    stereo.ogg = test::EncodeOggVorbis(test::MakeSignal(test::Signal::Sine, 8000), 2);
    font.samples.push_back(stereo);
    test::WriteFileBytes(dir / "broken.sf3", test::BuildSoundFont(font));
    // Warned of once its samples are written.
    test::TestWav wide;
    wide.bitsPerSample = 24;
    wide.dataBytes.resize(30000, 0x5A);
    test::WriteFileBytes(dir / "24.wav", test::BuildWav(wide));

    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string drawn;   // the line as first drawn; empty: nothing written at all
        std::string screen;  // what is left on the screen
        int status = 0;
        long fileSizeLimit = -1;
    } cases[] = {
        {test::KbnconvPath(), {"in.wav", "out.kbn"}, "kbnconv: encoding 0% of 100 kB", ""},
        {test::KbnconvPath(), {"-q", "--verify", "in.wav", "out.kbn"}, "", ""},
        {test::KbnconvPath(), {"--verify", "-j2", "in.wav", "out.kbn"}, "kbnconv: verifying 0% of 100 kB", ""},
        {test::KbnconvPath(), {"broken.sf3", "out.kbn"}, "kbnconv: encoding 0% of ",
         "broken.sf3: sample 1 \"stereo\": its Ogg Vorbis stream has 2 channels; a sample has one\n", 1},
        {test::KbnconvPath(), {"24.wav", "out.kbn"}, "kbnconv: encoding 0% of 20 kB",
         "24.wav: warning: the bank keeps 16 bits per sample; the 24-bit samples are rounded\n"},
        // The question after a failed write is asked on a line of its own.
        {test::KbnconvPath(), {"in.wav", "out.kbn"}, "kbnconv: encoding 0% of 100 kB",
         "\nFile Error: Cannot write file. File too large\n[R]etry or [C]ancel? c\n"
         "out.kbn: cannot write: File too large\n", 1, 10000},
        {test::KbndumpPath(), {"--extract", "samples", "in.kbn"}, "kbndump: extracting 0% of 100 kB", ""},
        {test::KbndumpPath(), {"--sf2", "out.sf2", "in.kbn"}, "kbndump: rebuilding 0% of 100 kB", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), c.program);
        test::TerminalOptions options;
        options.workingDirectory = dir.Path().string();
        options.fileSizeSoftLimit = c.fileSizeLimit;
        const test::TerminalResult result =
            test::RunInTerminal(argv, options, [](pid_t, const std::string&) { return "c\n"; });
        EXPECT_EQ(result.status, c.status) << c.args[0];
        if (c.drawn.empty()) {
            EXPECT_EQ(result.raw, "") << c.args[0];
        } else {
            EXPECT_NE(result.raw.find("\r" + c.drawn), std::string::npos) << c.args[0] << ": " << result.raw;
        }
        EXPECT_EQ(result.transcript, c.screen) << c.args[0];
    }
}

}  // namespace
}  // namespace kbn
