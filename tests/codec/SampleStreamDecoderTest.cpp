/*
 * Checks CSampleStreamDecoder, which pulls packed bits through a read callback, against a whole
 * DecodeSample of the same stream. Reads in pieces of many sizes must give the same samples or the
 * same error message, while the decoder's window stays under a bound. Hand-built streams of very
 * long codes show how far the window may grow. Random seeks must land on the right samples and,
 * where the stream was already decoded, read little. A failing source read must reach the caller
 * and leave the decoder ready for a retry.
 */
#include "codec/SampleStreamDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/BitWriter.h"
#include "codec/BlockDecoding.h"
#include "tests/codec/EncodedStream.h"
#include "tests/codec/SignalGenerator.h"

namespace kbn {
namespace {

using test::EncodedStream;

// A stream's packed bits as the decoder's source. Every read must lie
// within them; the read numbered `failAt` fails.
struct Source {
    const EncodedStream& stream;
    // -1 never matches, since reads counts up from 0.
    int failAt = -1;
    int reads = 0;
    // The total bytes read, used to bound how much a seek reads.
    uint64_t bytesRead = 0;

    PackedBitsSource Reader() {
        return [this](uint64_t offset, std::span<uint8_t> dst) {
            // reads is counted even for the failing read, so a retry gets a later number and goes
            // through.
            if (reads++ == failAt) throw CError("the disk is gone");
            ASSERT_LE(offset + dst.size(), stream.packed.size());
            bytesRead += dst.size();
            std::copy_n(stream.packed.begin() + static_cast<std::ptrdiff_t>(offset), dst.size(), dst.begin());
        };
    }
};

// A decode's samples, or its error's message.
struct Outcome {
    std::vector<int16_t> pcm;
    std::string error;
    // Compares samples and message; an error empties pcm, so only the message is compared then.
    bool operator==(const Outcome&) const = default;
};

Outcome Whole(const EncodedStream& stream, std::size_t frames) {
    Outcome outcome{std::vector<int16_t>(frames), {}};
    try {
        DecodeSample(stream.packed, stream.bitCount, outcome.pcm);
    } catch (const CError& e) {
        return {{}, e.what()};
    }
    return outcome;
}

// The whole sample read front to back in pieces of `piece` frames; `window`
// is the decoder's window capacity at the end.
Outcome Streamed(const EncodedStream& stream, std::size_t frames, std::size_t piece, std::size_t& window) {
    Source source{stream};
    CSampleStreamDecoder decoder(frames, stream.bitCount, source.Reader());
    Outcome outcome{std::vector<int16_t>(frames), {}};
    try {
        std::size_t done = 0;
        // A do-while reads once even for 0 frames, asking for 0 and expecting 0 back.
        do {
            const std::size_t wanted = std::min(piece, frames - done);
            EXPECT_EQ(decoder.Read(std::span(outcome.pcm).subspan(done, wanted)), wanted);
            done += wanted;
        } while (done < frames);
    } catch (const CError& e) {
        outcome = {{}, e.what()};
    }
    // The window is read even after an error.
    window = decoder.WindowCapacity();
    return outcome;
}

// Each piece size against the whole decode; the window stays within
// `mostWindow`.
void ExpectStreamedReadsMatch(const EncodedStream& stream, std::size_t frames, std::size_t mostWindow) {
    const Outcome whole = Whole(stream, frames);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                                    std::size_t{256}, std::size_t{4097}, std::max<std::size_t>(frames, 1)}) {
        std::size_t window = 0;
        EXPECT_EQ(Streamed(stream, frames, piece, window), whole) << frames << " frames in pieces of " << piece;
        EXPECT_LE(window, mostWindow) << frames << " frames in pieces of " << piece;
    }
}

// 32 KiB, 32768 bytes: the window bound for streams of ordinary blocks.
constexpr std::size_t kOrdinaryWindow = 32 * 1024;

TEST(SampleStreamDecoder, ReadsInPiecesOfAnySizeGiveTheWholeDecode) {
    for (const test::Signal signal : {test::Signal::Silence, test::Signal::Sine, test::Signal::Noise,
                                      test::Signal::Extremes, test::Signal::QuietNoise}) {
        for (const std::size_t frames : {0u, 1u, 31u, 32u, 33u, 9600u, 100000u}) {
            SCOPED_TRACE(test::SignalName(signal));
            ExpectStreamedReadsMatch(test::Encode(test::MakeSignal(signal, frames, 3)), frames, kOrdinaryWindow);
        }
    }
}

// Blocks of `count` equal codes, each with parameter k: a stream by hand.
struct HandBlock {
    uint32_t k;
    uint32_t code;
    // A full block by default; only the last block may be shorter.
    uint32_t count = kSamplesPerBlock;
};

EncodedStream Build(const std::vector<HandBlock>& blocks) {
    CMemoryStreamOut out;
    EncodedStream stream;
    CBitWriter writer(out);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The first argument of BlockHeader cycles 0 to 3 with the block index.
        writer.WriteBits(BlockHeader(static_cast<uint32_t>(i % 4), blocks[i].k), kBlockHeaderBits);
        for (uint32_t j = 0; j < blocks[i].count; ++j) writer.WriteRiceCode(blocks[i].code, blocks[i].k);
    }
    // The bit count is taken before Finish, so it holds only the headers and codes written above.
    stream.bitCount = writer.BitCount();
    writer.Finish();
    stream.packed = out.Bytes();
    return stream;
}

std::size_t FramesOf(const std::vector<HandBlock>& blocks) {
    // All blocks but the last are full; 601 blocks ending in one of 9 give 600 * kSamplesPerBlock
    // + 9 frames.
    return kSamplesPerBlock * (blocks.size() - 1) + blocks.back().count;
}

// Blocks of 16 KB among ordinary ones fit the window; blocks of 262 KB
// (k = 0, every code 65,538 bits) grow it to what the largest block needs.
TEST(SampleStreamDecoder, LongBlocksGrowTheWindowOnlyAsFarAsTheyNeed) {
    const HandBlock ordinary{10, 1500}, medium{0, 4000}, huge{0, 65537};
    std::vector<HandBlock> mediumAmongOrdinary;
    // i % 50 == 7 puts a medium block at 7, 57 and onward: 12 of the 600.
    for (int i = 0; i < 600; ++i) mediumAmongOrdinary.push_back(i % 50 == 7 ? medium : ordinary);
    mediumAmongOrdinary.push_back({10, 1500, 9});
    const std::vector<HandBlock> huges = {huge, huge, huge, ordinary, ordinary, huge, huge, {0, 65537, 17}};
    ExpectStreamedReadsMatch(Build(mediumAmongOrdinary), FramesOf(mediumAmongOrdinary), kOrdinaryWindow);
    // Long blocks may grow the window up to the largest block's bytes plus 2, and no further.
    ExpectStreamedReadsMatch(Build(huges), FramesOf(huges), block_decoding::kLargestBlockBits / 8 + 2);
}

TEST(SampleStreamDecoder, SeeksAnywhereGiveTheWholeDecode) {
    // Long enough that the seek table fills and thins out.
    constexpr std::size_t kFrames = 2'300'000;
    std::vector<int16_t> pcm = test::MakeSignal(test::Signal::Sine, kFrames);
    const std::vector<int16_t> noise = test::MakeSignal(test::Signal::Noise, kFrames);
    // Stretches of noise among the smooth sine, so that every predictor
    // order occurs.
    for (std::size_t i = 0; i < kFrames; ++i) {
        const auto stretch = static_cast<int>(i / 5000);
        // Every third stretch of 5000 frames gets noise divided by stretch % 7 + 2: stretch 3, for
        // one, adds a fifth of the noise.
        if (stretch % 3 == 0) pcm[i] = static_cast<int16_t>(pcm[i] + noise[i] / (stretch % 7 + 2));
    }
    const EncodedStream stream = test::Encode(pcm);
    Source source{stream};
    CSampleStreamDecoder decoder(kFrames, stream.bitCount, source.Reader());
    std::mt19937 random(7);
    uint64_t loopStart = 0, passed = 0;
    std::vector<int16_t> piece;
    for (int trial = 0; trial < 400; ++trial) {
        // Now and then back to a loop start, as a player does.
        const uint64_t frame = random() % 3 == 0 ? loopStart : random() % (kFrames + 1);
        // Every 40th trial makes its frame the new loop start.
        if (trial % 40 == 0) loopStart = frame;
        decoder.Seek(frame);
        // Pieces of 0 to 4999 frames.
        piece.resize(random() % 5000);
        const uint64_t bytesBefore = source.bytesRead;
        const std::size_t n = decoder.Read(piece);
        // Where the stream has been, it decodes from a point near the target.
        if (frame < passed) {
            // At most 128 KiB, 131072 bytes, may be read for a frame before the furthest point
            // reached.
            EXPECT_LT(source.bytesRead - bytesBefore, 128u * 1024) << "trial " << trial;
        }
        passed = std::max<uint64_t>(passed, frame + n);
        // Reads stop at the end: a seek to kFrames reads 0 frames.
        ASSERT_EQ(n, std::min<uint64_t>(piece.size(), kFrames - frame)) << "trial " << trial;
        ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                               pcm.begin() + static_cast<std::ptrdiff_t>(frame)))
            << "trial " << trial << ": frames " << frame << " to " << frame + n;
        ASSERT_EQ(decoder.Position(), frame + n);
    }
    // kFrames itself is a valid seek; one past it is refused.
    EXPECT_THROW(decoder.Seek(kFrames + 1), CError);
}

TEST(SampleStreamDecoder, FindsEveryDefectTheWholeDecodeFinds) {
    std::vector<std::pair<EncodedStream, std::size_t>> damaged;
    std::mt19937 random(5);
    for (const std::size_t frames : {1000u, 1024u}) {
        const EncodedStream good = test::Encode(test::MakeSignal(test::Signal::Sine, frames));
        // -300 takes away more than a byte's worth of counted bits.
        for (const int64_t delta : {-1, 1, -8, 8, -300}) {
            EncodedStream bad = good;
            bad.bitCount = static_cast<uint64_t>(static_cast<int64_t>(good.bitCount) + delta);
            bad.packed.resize(static_cast<std::size_t>(bad.bitCount / 8 + 1), 0);
            damaged.emplace_back(bad, frames);
        }
        damaged.emplace_back(good, frames);
        // The top bit of the last byte is set.
        damaged.back().first.packed.back() |= 0x80;
        for (int trial = 0; trial < 150; ++trial) {
            damaged.emplace_back(good, frames);
            const uint64_t bit = random() % good.bitCount;
            damaged.back().first.packed[static_cast<std::size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    // Codes no residual has: 1, 65536, and one of 70,000 zero bits.
    for (const uint32_t code : {1u, 65536u, 70000u}) {
        // A full block with k = 3, then five codes with k = 0 of the given value.
        const std::vector<HandBlock> blocks = {{3, 40}, {0, code, 5}};
        damaged.emplace_back(Build(blocks), FramesOf(blocks));
    }
    std::vector<std::string> errors;
    for (const auto& [stream, frames] : damaged) {
        const Outcome whole = Whole(stream, frames);
        errors.push_back(whole.error);
        for (const std::size_t piece : {std::size_t{33}, frames}) {
            std::size_t window = 0;
            // Both piece sizes must stop with the very message the whole decode gives.
            EXPECT_EQ(Streamed(stream, frames, piece, window), whole) << whole.error;
        }
    }
    // Every kind of defect came up.
    for (const char* kind : {"is not the code", "longer than any residual", "run past the bit count",
                             "but the bit count is", "padding bits"}) {
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.find(kind) != std::string::npos; }))
            << kind;
    }
}

TEST(SampleStreamDecoder, AFailedReadOfTheSourceIsThrownAndTheReadCanBeRetried) {
    const std::vector<int16_t> pcm = test::MakeSignal(test::Signal::Noise, 100000);
    const EncodedStream stream = test::Encode(pcm);
    // Each of the first five source reads fails once in turn.
    for (int failAt = 0; failAt < 5; ++failAt) {
        Source source{stream, failAt};
        CSampleStreamDecoder decoder(pcm.size(), stream.bitCount, source.Reader());
        std::vector<int16_t> out(pcm.size());
        int failures = 0;
        for (std::size_t done = 0; done < out.size();) {
            try {
                // Pieces of at most 4097 frames; after a failure the same piece is asked for
                // again.
                done += decoder.Read(std::span(out).subspan(done, std::min<std::size_t>(4097, out.size() - done)));
            } catch (const CError& e) {
                EXPECT_STREQ(e.what(), "the disk is gone");
                // A failed read moves nothing, so the retry resumes at the frames already done.
                EXPECT_EQ(decoder.Position(), done);
                // A second failure ends the loop rather than retrying forever.
                if (++failures > 1) break;
            }
        }
        // The failing read number comes up only once, so exactly one failure is expected.
        EXPECT_EQ(failures, 1) << failAt;
        EXPECT_EQ(out, pcm) << failAt;
    }
}

}  // namespace
}  // namespace kbn
