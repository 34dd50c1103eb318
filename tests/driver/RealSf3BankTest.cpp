// The SF3 banks of Debian's musescore-general-soundfont-small and
// fluidr3mono-gm-soundfont packages: converted, verified and tested, a
// SoundFont rebuilt from the bank plays in FluidSynth as the SF3 does, and
// the samples are what another Vorbis reader, libsndfile, decodes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "import/SoundFontConverter.h"
#include "import/SoundFontReader.h"
#include "stream/ByteOrder.h"
#include "stream/RvFile.h"
#include "tests/support/MidiFile.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace kbn {
namespace {

const std::string kMuseScoreLite = KBN_MUSESCORE_LITE_SF3;
const std::string kFluidR3Mono = KBN_FLUIDR3_MONO_SF3;

class RealSf3Bank : public testing::Test {
protected:
    test::ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        return test::RunProgramIn(dir_.Path().string(), program, std::move(args));
    }
    // Converts with --verify on two threads, and tests the bank.
    void ConvertAndTest(const std::string& sf3, const std::string& bank, const std::string& counts) {
        ASSERT_TRUE(std::filesystem::exists(sf3)) << sf3 << " is missing: install its Debian package";
        test::ProgramResult r = Run(test::KbnconvPath(), {"--verify", "-v", "-j", "2", sf3, bank});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(": " + counts + ", "), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with(", verified\n")) << r.err;
        r = Run(test::KbndumpPath(), {"--test", bank});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    test::TempDir dir_;
};

std::vector<int16_t> RenderValues(const std::vector<uint8_t>& raw) {
    std::vector<int16_t> values(raw.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = GetS16(raw.data() + 2 * i);
    return values;
}

TEST_F(RealSf3Bank, FluidR3MonoConvertsAndVerifies) {
    ConvertAndTest(kFluidR3Mono, "mono.kbn", "1037 samples, 203 instruments, 197 presets");
}

// FluidSynth decodes Vorbis through libsndfile, which scales by 32767 where
// libvorbisfile scales by 32768: the samples differ by one step here and
// there, and the renders by no more than that rounding.
TEST_F(RealSf3Bank, MuseScoreLiteRendersAsTheSf3Does) {
    ConvertAndTest(kMuseScoreLite, "lite.kbn", "1254 samples, 205 instruments, 311 presets");
    ASSERT_EQ(Run(test::KbndumpPath(), {"--sf2", "rebuilt.sf2", "lite.kbn"}).status, 0);
    test::WriteFileBytes(dir_ / "song.mid", test::MakeTestSong());
    for (const auto& [font, render] : {std::pair{kMuseScoreLite, std::string("sf3.raw")},
                                       std::pair{dir_ / "rebuilt.sf2", std::string("rebuilt.raw")}}) {
        const test::ProgramResult r = Run("/usr/bin/fluidsynth", {"-ni", "-g", "0.5", "-r", "44100", "-T", "raw",
                                                                  "-O", "s16", "-F", render, font, "song.mid"});
        ASSERT_EQ(r.status, 0) << "fluidsynth is needed (Debian package fluidsynth): " << r.err;
    }
    const std::vector<int16_t> original = RenderValues(test::ReadFileBytes(dir_ / "sf3.raw"));
    const std::vector<int16_t> rebuilt = RenderValues(test::ReadFileBytes(dir_ / "rebuilt.raw"));
    ASSERT_EQ(original.size(), rebuilt.size());
    ASSERT_GT(original.size(), 44100u * 2);  // a few seconds of sound
    double signal = 0, difference = 0;
    int largest = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const int d = original[i] - rebuilt[i];
        largest = std::max(largest, std::abs(d));
        signal += static_cast<double>(original[i]) * original[i];
        difference += static_cast<double>(d) * d;
    }
    const double level = 10 * std::log10(std::max(difference, 1.0) / signal);
    EXPECT_LE(level, -60.0) << "largest difference " << largest;
    std::printf("renders of %zu values: largest difference %d, level %.1f dB below the signal\n", original.size(),
                largest, -level);
}

// libsndfile reading a sample's Ogg Vorbis bytes from memory.
struct VirtualBytes {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO VirtualIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return static_cast<sf_count_t>(static_cast<VirtualBytes*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto& v = *static_cast<VirtualBytes*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v.position
                                                                              : static_cast<sf_count_t>(v.bytes.size());
        v.position = std::clamp<sf_count_t>(base + offset, 0, static_cast<sf_count_t>(v.bytes.size()));
        return v.position;
    };
    io.read = [](void* ptr, sf_count_t count, void* user) {
        auto& v = *static_cast<VirtualBytes*>(user);
        const sf_count_t n = std::min(count, static_cast<sf_count_t>(v.bytes.size()) - v.position);
        std::memcpy(ptr, v.bytes.data() + v.position, static_cast<std::size_t>(n));
        v.position += n;
        return n;
    };
    io.tell = [](void* user) { return static_cast<VirtualBytes*>(user)->position; };
    return io;
}

// The 16-bit value libvorbis gives for a decoded float: x * 32768 rounded
// to the nearest integer, ties to even (what the SSE2 conversion does),
// clamped to 16 bits; NaN and values beyond 32 bits become -32768.
int16_t AsVorbisRounds(float x) {
    const double scaled = x * 32768.f;
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return INT16_MIN;
    return static_cast<int16_t>(std::clamp<long>(std::lrint(scaled), INT16_MIN, INT16_MAX));
}

// Every eighth compressed sample of MuseScore_General_Lite (half a second's
// work) decoded by another reader, libsndfile, to floats: rounded as
// libvorbis rounds, they are exactly the samples the bank holds.
TEST(RealSf3Samples, AreWhatLibsndfileDecodes) {
    ASSERT_TRUE(std::filesystem::exists(kMuseScoreLite)) << kMuseScoreLite << " is missing: install its Debian package";
    CRvFile file;
    file.Open(kMuseScoreLite.c_str(), CRvFile::kAccessRead, 0);
    SoundFontTables tables;
    ASSERT_TRUE(ReadSoundFont(file, tables));
    file.Seek(0);
    const ConvertedBank converted = ImportSoundFont(file);
    CScratchBuffer<int16_t> buffer;
    std::size_t compared = 0;
    for (uint32_t i = 0; i + 1 < tables.shdr.records.size(); i += 8) {
        const SfSampleHeader& header = tables.shdr.records[i];
        if ((header.sampleType & kSampleTypeCompressed) == 0) continue;
        VirtualBytes stream{std::vector<uint8_t>(header.end - header.start)};
        file.Seek(tables.sampleDataPosition + 8 + header.start);
        file.Read(stream.bytes.data(), static_cast<uint32_t>(stream.bytes.size()));
        SF_VIRTUAL_IO io = VirtualIo();
        SF_INFO info{};
        SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &stream);
        ASSERT_NE(sound, nullptr) << "sample " << i << ": " << sf_strerror(nullptr);
        std::vector<float> floats(static_cast<std::size_t>(info.frames) + 1);
        const sf_count_t read = sf_readf_float(sound, floats.data(), static_cast<sf_count_t>(floats.size()));
        sf_close(sound);
        const std::span<const int16_t> bank = converted.contents.pcm->Read(i, buffer);
        ASSERT_EQ(static_cast<std::size_t>(read), bank.size()) << "sample " << i;
        for (std::size_t j = 0; j < bank.size(); ++j) {
            ASSERT_EQ(AsVorbisRounds(floats[j]), bank[j]) << "sample " << i << " frame " << j;
        }
        ++compared;
    }
    EXPECT_GT(compared, 150u);
}

}  // namespace
}  // namespace kbn
