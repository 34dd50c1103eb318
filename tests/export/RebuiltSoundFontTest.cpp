// A bank made from a WAV file, rebuilt as a SoundFont, plays in FluidSynth
// as the WAV said: no generator discarded, the loop still sounding a second
// past the sample's end, and a silent channel panned apart staying silent.
#include <gtest/gtest.h>

#include <cmath>

#include "stream/ByteOrder.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/MidiFile.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

constexpr uint32_t kRate = 44100;

class RebuiltWavBank : public testing::TestWithParam<uint16_t> {};

TEST_P(RebuiltWavBank, PlaysItsLoopAndPanInFluidSynth) {
    const uint16_t channels = GetParam();
    test::TempDir dir;
    test::TestWav wav;
    wav.channels = channels;
    wav.sampleRate = kRate;
    // Half a second of sine, looped after its first 1000 frames; in stereo
    // the right channel is silent.
    for (const int16_t value : test::MakeSignal(test::Signal::Sine, kRate / 2)) {
        wav.pcm.push_back(value);
        if (channels == 2) wav.pcm.push_back(0);
    }
    wav.sampler.emplace().loops = {{1000, kRate / 2 - 1}};
    test::WriteFileBytes(dir / "in.wav", test::BuildWav(wav));
    test::WriteFileBytes(dir / "note.mid", test::MakeHeldNote(60, 2000));
    ASSERT_EQ(test::RunProgram({test::KbnconvPath(), dir / "in.wav", dir / "t.kbn"}).status, 0);
    ASSERT_EQ(test::RunProgram({test::KbndumpPath(), "--sf2", dir / "t.sf2", dir / "t.kbn"}).status, 0);

    const test::ProgramResult render =
        test::RunProgram({"/usr/bin/fluidsynth", "-ni", "-R", "0", "-C", "0", "-r", std::to_string(kRate), "-T",
                          "raw", "-O", "s16", "-F", dir / "render.raw", dir / "t.sf2", dir / "note.mid"});
    ASSERT_EQ(render.status, 0) << "fluidsynth is needed (Debian package fluidsynth): " << render.err;
    EXPECT_EQ((render.out + render.err).find("discarded"), std::string::npos) << render.out << render.err;

    const std::vector<uint8_t> raw = test::ReadFileBytes(dir / "render.raw");
    const std::size_t frames = raw.size() / 4;  // 16-bit stereo
    ASSERT_GT(frames, kRate * 16 / 10);
    double sum = 0;
    for (std::size_t i = kRate * 15 / 10; i < kRate * 16 / 10; ++i) sum += std::pow(GetS16(raw.data() + 4 * i), 2);
    EXPECT_GT(std::sqrt(sum / (kRate / 10)), 100.0) << "the loop fell silent";
    if (channels == 2) {
        int right = 0;
        for (std::size_t i = 0; i < frames; ++i) right = std::max(right, std::abs(GetS16(raw.data() + 4 * i + 2)));
        EXPECT_EQ(right, 0) << "the silent channel sounds";
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, RebuiltWavBank, testing::Values(1, 2),
                         [](const testing::TestParamInfo<uint16_t>& tested) {
                             return tested.param == 1 ? std::string("Mono") : std::string("Stereo");
                         });

// A ROM sample outside the SoundFont's data: kbnconv keeps it as silence,
// saying so, and the SoundFont rebuilt from the bank keeps it a ROM
// sample: FluidSynth skips it in both, renders them alike, and the
// rebuild converts back to the same bank.
TEST(RebuiltRomBank, PlaysAsTheOriginalInFluidSynth) {
    test::TempDir dir;
    test::TestSoundFont font;
    const std::vector<int16_t> sine = test::MakeSignal(test::Signal::Sine, kRate / 2);
    font.samples.push_back({"SineWave", sine, 1000, kRate / 2 - 1, kRate, 60, 0, 0x8001});
    font.samples.push_back({"Plain", sine, 1000, kRate / 2 - 1, kRate, 60, 0, 1});
    // Keys up to 59 play the ROM sample, the others the plain one, looped.
    font.instruments.push_back({"i", {test::TestSfZone{{{43, 0x3B00}, {54, 1}, {53, 0}}, {}},
                                      test::TestSfZone{{{43, 0x7F3C}, {54, 1}, {53, 1}}, {}}}});
    font.presets.push_back({"p", 0, 0, {test::TestSfZone{{{41, 0}}, {}}}});
    test::TestSfFile file = test::MakeSoundFontFile(font);
    SfSampleHeader& rom = file.tables.shdr.records[0];
    for (uint32_t* point : {&rom.start, &rom.end, &rom.startLoop, &rom.endLoop}) *point += 1000000;
    test::WriteFileBytes(dir / "in.sf2", test::SerializeSoundFont(file));
    const auto run = [&](const std::string& program, std::vector<std::string> args) {
        return test::RunProgramIn(dir.Path().string(), program, std::move(args));
    };
    const test::ProgramResult converted = run(test::KbnconvPath(), {"in.sf2", "in.kbn"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "in.sf2: warning: sample 0 \"SineWave\" is a ROM sample outside the file's sample data; "
                             "the bank holds silence for it\n");
    ASSERT_EQ(run(test::KbndumpPath(), {"--sf2", "rebuilt.sf2", "in.kbn"}).status, 0);
    ASSERT_EQ(run(test::KbnconvPath(), {"-q", "rebuilt.sf2", "rebuilt.kbn"}).status, 0);
    EXPECT_TRUE(test::ReadFileBytes(dir / "rebuilt.kbn") == test::ReadFileBytes(dir / "in.kbn"));

    test::WriteFileBytes(dir / "low.mid", test::MakeHeldNote(48, 1000));
    test::WriteFileBytes(dir / "high.mid", test::MakeHeldNote(72, 1000));
    std::vector<uint8_t> renders[2];
    for (const int i : {0, 1}) {
        const std::string soundFont = i == 0 ? "in.sf2" : "rebuilt.sf2";
        const test::ProgramResult render = run("/usr/bin/fluidsynth", {"-ni", "-R", "0", "-C", "0", "-r",
                                                                       std::to_string(kRate), "-T", "raw", "-O",
                                                                       "s16", "-F", "render.raw", soundFont, "low.mid",
                                                                       "high.mid"});
        ASSERT_EQ(render.status, 0) << "fluidsynth is needed (Debian package fluidsynth): " << render.err;
        EXPECT_NE((render.out + render.err).find("ROM"), std::string::npos) << soundFont << ": " << render.out
                                                                            << render.err;
        renders[i] = test::ReadFileBytes(dir / "render.raw");
    }
    ASSERT_GT(renders[0].size(), 4u * kRate);
    EXPECT_TRUE(renders[0] == renders[1]);
}

}  // namespace
}  // namespace kbn
