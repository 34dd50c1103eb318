// Writes the fuzzers' seed corpora: small WAV files, SoundFonts, the banks
// converted from them, and PCM for the codec round trip. Every seed is made
// here from a description, so the corpora can be rebuilt at will:
//   kbn_fuzz_seeds fuzz/corpus
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "import/SoundFontConverter.h"
#include "import/WavImporter.h"
#include "stream/MemoryStream.h"
#include "tests/support/OggVorbisEncoder.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/WavBuilder.h"

namespace {

using namespace kbn;
using Bytes = std::vector<uint8_t>;

// Truncates toward zero rather than rounding; amplitudes up to 30000 keep every value well inside
// int16_t.
std::vector<int16_t> Sine(std::size_t length, double step, double amplitude) {
    std::vector<int16_t> pcm(length);
    for (std::size_t i = 0; i < length; ++i) {
        pcm[i] = static_cast<int16_t>(amplitude * std::sin(step * static_cast<double>(i)));
    }
    return pcm;
}

// std::mt19937 gives the same sequence for a seed on every platform, so a given seed always yields
// the same samples and the same seed files.
std::vector<int16_t> Noise(std::size_t length, uint32_t seed, int32_t range) {
    std::mt19937 random(seed);
    std::vector<int16_t> pcm(length);
    // There are 2 * range + 1 possible values. With range 3000, random() % 6001 is shifted down by
    // 3000 into [-3000, 3000]. With range 32767, values fall in [-32767, 32767], so -32768 never
    // occurs.
    const auto span = static_cast<uint32_t>(2 * range + 1);
    for (int16_t& v : pcm) v = static_cast<int16_t>(static_cast<int32_t>(random() % span) - range);
    return pcm;
}

std::vector<int16_t> Extremes(std::size_t length) {
    std::vector<int16_t> pcm(length);
    // 7919 % 3 is 2, so i * 7919 is divisible by 3 only when i is. Indices 0, 3, 6... get
    // INT16_MIN and the rest get INT16_MAX.
    for (std::size_t i = 0; i < length; ++i) pcm[i] = (i * 7919 % 3 == 0) ? INT16_MIN : INT16_MAX;
    return pcm;
}

// Little-endian, low byte first: -2 (0xFFFE) becomes FE FF, matching the 16-bit PCM the converter
// reads.
Bytes PcmBytes(const std::vector<int16_t>& pcm) {
    Bytes bytes;
    for (int16_t v : pcm) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return bytes;
}

// The extensible format's extension: its size, the valid bits, a channel
// mask and the standard GUID of `tag`.
Bytes Extensible(uint16_t validBits, uint16_t tag) {
    // The size field plus its 22 bytes make 24 bytes. Only the low byte of `validBits` and `tag`
    // is kept, which holds for every value passed here.
    Bytes bytes = {22, 0, static_cast<uint8_t>(validBits), 0, 3, 0, 0, 0, static_cast<uint8_t>(tag), 0};
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    return bytes;
}

test::TestWav Coded(uint16_t tag, uint16_t bits, uint16_t channels, Bytes data) {
    test::TestWav wav;
    wav.formatTag = tag;
    wav.bitsPerSample = bits;
    wav.channels = channels;
    wav.dataBytes = std::move(data);
    return wav;
}

// Moves the real depth into the extension's valid bits and the real tag into the GUID, then
// declares the format extensible. The fmt chunk grows to 16 + 24 = 40 bytes.
test::TestWav MadeExtensible(test::TestWav wav, uint16_t containerBits) {
    wav.fmtExtension = Extensible(wav.bitsPerSample, wav.formatTag);
    wav.fmtSize = 40;
    wav.formatTag = 0xFFFE;
    wav.bitsPerSample = containerBits;
    return wav;
}

// Samples of every format the converter reads but 16-bit PCM.
std::vector<std::pair<std::string, test::TestWav>> WiderSeeds() {
    // `everyByte` holds each code 0 to 255 once, so the mu-law and A-law seeds cover every
    // expansion.
    Bytes everyByte(256), noise24, floats, doubles;
    for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = static_cast<uint8_t>(i);
    // Keeps only each noise value's low byte, giving 180 bytes: 60 mono or 30 stereo frames of 3
    // bytes.
    for (const int16_t v : Noise(3 * 60, 11, 32767)) noise24.push_back(static_cast<uint8_t>(v));
    // 0.5 and 1.5 steps (ties), 1.0, -1.0, NaN, infinity, a denormal, 0.3
    for (const uint32_t bits : {0x38000000u, 0x38400000u, 0x3F800000u, 0xBF800000u, 0x7FC00000u, 0x7F800000u, 1u,
                                0x3E99999Au}) {
        // Each float's bits are written little-endian, matching how the converter reads them.
        for (int shift = 0; shift < 32; shift += 8) floats.push_back(static_cast<uint8_t>(bits >> shift));
    }
    for (const uint64_t bits : {0x3F00000000000000ull, 0xBFF0000000000000ull, 0x7FF8000000000000ull, 1ull}) {
        for (int shift = 0; shift < 64; shift += 8) doubles.push_back(static_cast<uint8_t>(bits >> shift));
    }
    test::TestWav looped24 = MadeExtensible(Coded(1, 24, 2, noise24), 24);
    looped24.sampler = test::TestWavSampler{65, {{3, 20}}, {}, {}};
    test::TestWav in32 = MadeExtensible(Coded(1, 24, 1, noise24), 32);
    // Rounds the length down to whole 4-byte frames for the 32-bit container. 180 is already a
    // multiple, so 45 frames remain.
    in32.dataBytes.resize(in32.dataBytes.size() / 4 * 4);
    return {{"pcm24-stereo-extensible-loop.wav", looped24},
            {"pcm24-in-32.wav", in32},
            {"pcm20-plain.wav", [&] {
                 test::TestWav wav = Coded(1, 20, 1, noise24);
                 // A 20-bit depth stored in 3-byte blocks, declared without the extensible format.
                 wav.blockAlign = 3;
                 return wav;
             }()},
            {"float32.wav", Coded(3, 32, 1, floats)},
            {"float64-stereo-extensible.wav", MadeExtensible(Coded(3, 64, 2, doubles), 64)},
            {"mulaw-every-code.wav", Coded(7, 8, 1, everyByte)},
            {"alaw-stereo-extensible.wav", MadeExtensible(Coded(6, 8, 2, everyByte), 8)}};
}

// Each description is serialized by BuildWav. The list also feeds the bank corpus, where a seed
// the importer refuses is skipped.
std::vector<std::pair<std::string, Bytes>> WavSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    test::TestWav mono;
    mono.pcm = Sine(300, 0.07, 12000);
    seeds.push_back({"mono.wav", test::BuildWav(mono)});

    test::TestWav stereo;
    stereo.channels = 2;
    // 2 * 150 values interleave into 150 stereo frames.
    stereo.pcm = Noise(2 * 150, 3, 3000);
    test::TestWavSampler loop;
    loop.unityNote = 64;
    loop.loops = {{10, 120}};
    stereo.sampler = loop;
    seeds.push_back({"stereo-loop.wav", test::BuildWav(stereo)});

    test::TestWav after;
    after.pcm = Extremes(70);
    test::TestWavSampler twoLoops;
    twoLoops.unityNote = 72;
    // On the 70 frames of Extremes(70), 0 and 69 are the first and last frame indices. The second
    // pair lies inside that range.
    twoLoops.loops = {{0, 69}, {5, 9}};
    after.sampler = twoLoops;
    after.samplerAfterData = true;
    after.chunksBeforeData.push_back({"LIST", test::OddInfoList()});
    // 18 bytes is the 16-byte PCM format plus a 2-byte extension size.
    after.fmtSize = 18;
    seeds.push_back({"smpl-after-data.wav", test::BuildWav(after)});

    test::TestWav eightBit;
    eightBit.bitsPerSample = 8;
    eightBit.pcm = {1, 2, 3, 4};
    seeds.push_back({"eight-bit.wav", test::BuildWav(eightBit)});

    test::TestWav empty;
    // With no data chunk, this seed may be refused on conversion, which is why main catches CError
    // for WAV banks.
    empty.withData = false;
    seeds.push_back({"no-data.wav", test::BuildWav(empty)});

    test::TestWav fmtLast;
    fmtLast.channels = 2;
    fmtLast.pcm = Sine(40, 0.3, 20000);
    fmtLast.fmtAfterData = true;
    seeds.push_back({"fmt-last.wav", test::BuildWav(fmtLast)});
    // Reuses the fmt-last description, so this seed also has its fmt chunk after the first data
    // chunk.
    fmtLast.chunksAfterData.push_back({"data", {1, 2}});
    seeds.push_back({"two-data.wav", test::BuildWav(fmtLast)});

    // Appended after the plain seeds, so the wider formats also reach the bank corpus.
    for (const auto& [name, wav] : WiderSeeds()) seeds.push_back({name, test::BuildWav(wav)});
    return seeds;
}

test::TestSfZone Zone(std::vector<SfGenerator> generators, std::vector<ModulatorRecord> modulators = {}) {
    return test::TestSfZone{std::move(generators), std::move(modulators)};
}

std::vector<std::pair<std::string, Bytes>> SoundFontSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    test::TestSoundFont one;
    one.samples.push_back({"sine", Sine(200, 0.1, 9000), 20, 180});
    one.instruments.push_back({"inst", {Zone({{43, 0x7F00}, {17, 0xFFCE}, {53, 0}})}});
    one.presets.push_back({"preset", 0, 0, {Zone({{41, 0}})}});
    seeds.push_back({"one-sample.sf2", test::BuildSoundFont(one)});

    test::TestSoundFont full;
    full.samples.push_back({"left", Noise(120, 5, 20000), 0, 100, 22050, 60, -5, 4});
    full.samples.push_back({"right", Noise(97, 6, 40), 3, 90, 22050, 60, 7, 2});
    full.samples.push_back({"rom", Extremes(33), 0, 0, 8000, 69, 0, 0x8001});
    const ModulatorRecord velocity{0x0502, 48, 960, 0, 0};
    const ModulatorRecord link{0x0102, 0x8001, -200, 0x0010, 2};
    full.instruments.push_back(
        {"stereo", {Zone({{17, 0x1000}}, {velocity}), Zone({{43, 0x3C00}, {53, 0}}), Zone({{53, 1}, {54, 1}})}});
    full.instruments.push_back({"rom", {Zone({{53, 2}, {56, 100}, {58, 61}}, {link})}});
    full.presets.push_back({"global", 1, 0, {Zone({{44, 0x7F00}}), Zone({{41, 0}}), Zone({{41, 1}})}});
    full.presets.push_back({"drums", 0, 128, {Zone({{41, 1}, {43, 0x2400}}, {velocity})}});
    // Taken as a TestSfFile rather than built directly, so its layout flags can be set before it
    // is serialized.
    test::TestSfFile file = test::MakeSoundFontFile(full);
    file.junkBetweenLists = true;
    file.oddInfoChunk = true;
    seeds.push_back({"three-samples.sf2", test::SerializeSoundFont(file)});

    test::TestSfFile pdtaFirst = test::MakeSoundFontFile(one);
    pdtaFirst.pdtaFirst = true;
    pdtaFirst.withInfo = false;
    pdtaFirst.extraPdtaChunks.push_back({"xtra", {1, 2, 3}});
    seeds.push_back({"pdta-first.sf2", test::SerializeSoundFont(pdtaFirst)});

    // A default TestSoundFont with no samples, instruments or presets.
    seeds.push_back({"empty.sf2", test::BuildSoundFont({})});

    // SF3: samples as Ogg Vorbis streams, one good and three refused.
    const std::vector<int16_t> sine = Sine(300, 0.1, 9000);
    std::vector<int16_t> twice;
    // Each value is doubled into interleaved stereo frames with equal channels: 300 frames.
    for (const int16_t value : sine) twice.insert(twice.end(), {value, value});
    const Bytes mono = test::EncodeOggVorbis(sine, 1, 8000);
    Bytes chained = mono;
    const Bytes stereo = test::EncodeOggVorbis(twice, 2, 8000, 2);
    // Two logical streams back to back. DecodeOggVorbis refuses more than one serial number, as it
    // refuses the stereo stream for having two channels.
    chained.insert(chained.end(), stereo.begin(), stereo.end());
    const std::pair<const char*, Bytes> streams[] = {
        {"mono.sf3", mono},
        {"stereo.sf3", stereo},
        {"chained.sf3", chained},
        {"cut-short.sf3", Bytes(mono.begin(), mono.end() - 40)},
    };
    for (const auto& [name, ogg] : streams) {
        // Copies the one-sample font, so each SF3 seed differs from it only in that sample's
        // stream.
        test::TestSoundFont sf3 = one;
        sf3.samples[0].ogg = ogg;
        seeds.push_back({name, test::BuildSoundFont(sf3)});
    }
    return seeds;
}

Bytes Convert(const std::string& name, const Bytes& source) {
    CMemoryStreamIn in(source, name);
    CMemoryStreamOut out;
    // The extension picks the importer; .sf2 and .sf3 names both go to ConvertSoundFont.
    if (name.ends_with(".wav")) {
        ConvertWav(in, out);
    } else {
        ConvertSoundFont(in, out);
    }
    return out.Bytes();
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    // Truncates any earlier file. A failed open or write leaves the stream failed and becomes a
    // runtime_error that ends main with 1.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: kbn_fuzz_seeds CORPUS_DIR\n";
        // Code 255 marks a usage error, apart from the 1 returned when generation fails.
        return 255;
    }
    const std::filesystem::path root = argv[1];
    try {
        // Also creates the root. Directories that already exist are no error, so a corpus can be
        // regenerated in place.
        for (const char* kind : {"wav", "sf2", "bank", "roundtrip"}) std::filesystem::create_directories(root / kind);
        for (const auto& [name, bytes] : WavSeeds()) Write(root / "wav" / name, bytes);
        for (const auto& [name, bytes] : SoundFontSeeds()) Write(root / "sf2" / name, bytes);
        // Regenerated rather than reused; the WAV descriptions use fixed seeds, so the bytes match
        // those written above.
        for (const auto& [name, bytes] : WavSeeds()) {
            // Catching per seed lets a refused seed skip only its own bank.
            try {
                Write(root / "bank" / (name + ".bank"), Convert(name, bytes));
            } catch (const CError&) {
                // a seed the importer refuses makes no bank
            }
        }
        for (const auto& [name, bytes] : SoundFontSeeds()) {
            // The broken SF3 seeds are refused: they have no bank.
            if (name.ends_with(".sf3") && name != "mono.sf3") continue;
            Write(root / "bank" / (name + ".bank"), Convert(name, bytes));
        }
        // Raw little-endian 16-bit values with no header.
        Write(root / "roundtrip" / "sine.pcm", PcmBytes(Sine(500, 0.02, 30000)));
        Write(root / "roundtrip" / "noise.pcm", PcmBytes(Noise(300, 9, 32767)));
        // Values in [-8, 8]: near-silent input for the codec round trip.
        Write(root / "roundtrip" / "quiet.pcm", PcmBytes(Noise(1000, 10, 8)));
        Write(root / "roundtrip" / "extremes.pcm", PcmBytes(Extremes(97)));
        // 130 zero bytes are 65 silent values.
        Write(root / "roundtrip" / "silence.pcm", Bytes(130, 0));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
