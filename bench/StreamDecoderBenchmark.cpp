// The streaming decoder against the whole decode, on real PCM: a player's
// pieces of 256 frames, large pieces of 64 K frames, and a seek back to a
// loop start followed by 256 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/SampleDecoder.h"
#include "codec/SampleEncoder.h"
#include "codec/SampleStreamDecoder.h"
#include "import/SoundFontReader.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"
#include "stream/RvFile.h"

namespace kbn {
namespace {

// A sample of real PCM and its encoded stream.
struct RealSample {
    std::string name;
    std::vector<int16_t> pcm;
    uint64_t loopStart = 0;
    uint64_t bitCount = 0;
    std::vector<uint8_t> packed;
};

// From FluidR3_GM.sf2 (Debian's fluid-soundfont-gm): its longest sample
// with its loop (`longest`), or its first 2^24 frames of PCM as one sample
// with a loop start in the middle.
RealSample FromFluidR3(bool longest) {
    RealSample sample;
    try {
        CRvFile file;
        file.Open("/usr/share/sounds/sf2/FluidR3_GM.sf2", CRvFile::kAccessRead, 0);
        SoundFontTables tables;
        if (!ReadSoundFont(file, tables) || !tables.hasSampleData) return sample;
        uint64_t first = 0, frames = std::min<uint64_t>(uint64_t{1} << 24, tables.sampleDataSize / 2);
        sample.loopStart = frames / 2 + 7;
        sample.name = "FluidR3 first " + std::to_string(frames) + " frames";
        if (longest) {
            const auto& headers = tables.shdr.records;
            const auto it = std::max_element(headers.begin(), headers.end() - 1, [](const auto& a, const auto& b) {
                return a.end - a.start < b.end - b.start;
            });
            first = it->start;
            frames = it->end - it->start;
            sample.loopStart = it->startLoop - it->start;
            sample.name = "FluidR3 sample of " + std::to_string(frames) + " frames";
        }
        std::vector<uint8_t> bytes(static_cast<std::size_t>(2 * frames));
        file.Seek(tables.sampleDataPosition + 8 + 2 * first);
        file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        sample.pcm.resize(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < sample.pcm.size(); ++i) sample.pcm[i] = GetS16(bytes.data() + 2 * i);
    } catch (const CError&) {
        return {};
    }
    CMemoryStreamOut out;
    EncodeSample(out, sample.pcm.data(), static_cast<int32_t>(sample.pcm.size()));
    sample.bitCount = GetU64(out.Bytes().data() + 2);
    sample.packed.assign(out.Bytes().begin() + 10, out.Bytes().end());
    return sample;
}

const RealSample& Sample(int which) {
    static const RealSample samples[] = {FromFluidR3(true), FromFluidR3(false)};
    return samples[which];
}

bool Skipped(const RealSample& sample, benchmark::State& state) {
    if (!sample.pcm.empty()) return false;
    state.SkipWithError("FluidR3_GM.sf2 is not installed (apt-get install fluid-soundfont-gm)");
    return true;
}

// The packed bits from memory, as a bank opened from memory gives them.
PackedBitsSource Source(const RealSample& sample) {
    return [&sample](uint64_t offset, std::span<uint8_t> dst) {
        std::memcpy(dst.data(), sample.packed.data() + offset, dst.size());
    };
}

void BM_WholeDecode(benchmark::State& state) {
    const RealSample& sample = Sample(static_cast<int>(state.range(0)));
    if (Skipped(sample, state)) return;
    std::vector<int16_t> decoded(sample.pcm.size());
    for (auto _ : state) {
        DecodeSample(sample.packed, sample.bitCount, decoded);
        benchmark::DoNotOptimize(decoded.data());
    }
    if (decoded != sample.pcm) state.SkipWithError("the decoder does not give back the samples");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.pcm.size()));
    state.SetLabel(sample.name);
}

// The whole sample through a new stream, in pieces of range(1) frames.
void BM_StreamedInPieces(benchmark::State& state) {
    const RealSample& sample = Sample(static_cast<int>(state.range(0)));
    if (Skipped(sample, state)) return;
    std::vector<int16_t> piece(static_cast<std::size_t>(state.range(1)));
    bool same = true;
    for (auto _ : state) {
        CSampleStreamDecoder stream(sample.pcm.size(), sample.bitCount, Source(sample));
        for (std::size_t done = 0; done < sample.pcm.size();) {
            const std::size_t n = stream.Read(piece);
            benchmark::DoNotOptimize(piece.data());
            done += n;
        }
    }
    // Checked once, outside the timing.
    CSampleStreamDecoder stream(sample.pcm.size(), sample.bitCount, Source(sample));
    for (std::size_t done = 0; done < sample.pcm.size();) {
        const std::size_t n = stream.Read(piece);
        same = same && std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                                  sample.pcm.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    if (!same) state.SkipWithError("the stream does not give back the samples");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.pcm.size()));
    state.SetLabel(sample.name);
}

// A loop played again and again: back to its start, then 256 frames.
void BM_SeekToLoopStartAndRead256(benchmark::State& state) {
    const RealSample& sample = Sample(static_cast<int>(state.range(0)));
    if (Skipped(sample, state)) return;
    CSampleStreamDecoder stream(sample.pcm.size(), sample.bitCount, Source(sample));
    std::vector<int16_t> piece(256);
    // Played through once, as a player does before its first loop.
    while (stream.Read(piece) > 0) {
    }
    for (auto _ : state) {
        stream.Seek(sample.loopStart);
        stream.Read(piece);
        benchmark::DoNotOptimize(piece.data());
    }
    if (!std::equal(piece.begin(), piece.end(), sample.pcm.begin() + static_cast<std::ptrdiff_t>(sample.loopStart))) {
        state.SkipWithError("the stream does not give back the samples");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(piece.size()));
    state.SetLabel(sample.name);
}

BENCHMARK(BM_WholeDecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedInPieces)->ArgsProduct({{0, 1}, {256, 65536}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekToLoopStartAndRead256)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kbn
