#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "codec/BlockAnalysis.h"
#include "codec/FullBlockDecoder.h"

namespace kbn {

namespace block_decoding {
struct Block;
}

// Copies dst.size() bytes from byte `offset` of a sample's packed bits
// into `dst`, or throws.
using PackedBitsSource = std::function<void(uint64_t offset, std::span<uint8_t> dst)>;

// Decodes one sample's encoded stream in pieces of any size, with the fast
// kernels of DecodeSample and to exactly its samples, for about what one
// whole decode costs. It reads the packed bits itself, a window at a time,
// so that its memory does not grow with the sample: a window of tens of KB,
// grown only for a block larger than it (up to the largest a block can
// be), and a seek table of bounded size. It keeps no state outside itself:
// decoders of one bank may run on several threads at once, each with its
// own source.
class CSampleStreamDecoder {
public:
    // A sample of `frames` frames whose stream holds `bitCount` bits, its
    // floor(bitCount / 8) + 1 packed bytes read through `source`.
    CSampleStreamDecoder(uint64_t frames, uint64_t bitCount, PackedBitsSource source);

    uint64_t Frames() const { return frames_; }
    // The frame the next Read starts at.
    uint64_t Position() const { return frame_; }

    // Decodes the next out.size() frames into `out` (fewer at the sample's
    // end) and returns how many. A defect of the stream is a CError, with
    // the bit where it lies, once the decoding reaches it; the read that
    // reaches the sample's end also checks that the blocks end exactly at
    // the bit count and that the padding bits after it are zero. Reading
    // the whole sample thus checks it as DecodeSample does. On a defect, or
    // whatever the source throws, Position stays where it was.
    std::size_t Read(std::span<int16_t> out);

    // The next Read starts at `frame` (at most Frames(); a CError past it).
    // That Read decodes from the nearest point before `frame` that the
    // stream has passed: a point of the seek table (every 64 blocks at
    // first), or where the stream is; the block of one of the last few
    // seeks' targets, such as a loop's start, it copies.
    void Seek(uint64_t frame);

    // The bytes the window of packed bits holds at most.
    std::size_t WindowCapacity() const { return window_.size(); }

private:
    // A block boundary the stream has passed: where the block begins and
    // the three samples before it, which predict it.
    struct Point {
        uint64_t block = 0;
        uint64_t bit = 0;
        int16_t previous[3] = {0, 0, 0};
    };

    // Where a recent seek landed: its block's samples and the point after
    // it, so that the next seek there is a copy.
    struct Landing {
        Point after;
        int16_t samples[kSamplesPerBlock];
    };

    static constexpr uint64_t kNoBlock = ~uint64_t{0};
    static constexpr std::size_t kRecentSeeks = 4;

    // The stream moved to the start of `block`; whether it had to jump.
    bool MoveTo(uint64_t block);
    // `block` into the buffer from a recent seek's landing, if one has it.
    bool TakeLanding(uint64_t block);
    // `blocks` full blocks from the stream's next one into `out`.
    void DecodeFullBlocks(int16_t* out, uint64_t blocks);
    // The stream's next block, of n samples, into `out`; at the final
    // block, the checks of the stream's end.
    void DecodeBlock(uint32_t n, int16_t* out);
    // The careful decoder on the block at bit_, loading as much of it as
    // it needs; returns where the block ends.
    uint64_t DecodeCarefully(uint32_t n, block_decoding::Block& block);
    void CheckEnd(uint64_t end);

    // The window holds the fast path's bytes from bit_ on (or all that is
    // left of the stream).
    void EnsureWindow();
    // The window from byte `first` on, holding up to `bytes` of it.
    void Load(uint64_t first, std::size_t bytes);

    Point Here() const;
    void Restore(const Point& point);
    // Notes the stream's position in the seek table when it is the next
    // point due.
    void NotePoint();

    uint64_t frames_;
    uint64_t bitCount_;
    uint64_t streamBytes_;
    uint64_t finalBlock_;  // the last block's index: frames_ / 32
    PackedBitsSource source_;
    FullBlockDecoder decodeFullBlocks_;

    uint64_t frame_ = 0;
    // The stream: the next block to decode, the bit it starts at and the
    // three samples before it (previous_[0] the last).
    uint64_t block_ = 0;
    uint64_t bit_ = 0;
    int32_t previous_[3] = {0, 0, 0};

    // The last block decoded for a piece's partial edge.
    uint64_t bufferedBlock_ = kNoBlock;
    int16_t buffer_[kSamplesPerBlock] = {};

    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;    // the stream byte at window_[0]
    std::size_t windowBytes_ = 0;  // how many are loaded
    std::size_t readAhead_;        // what the next load reads: more while the stream goes on

    // points_[i] is block i * spacing_, for every such block passed.
    std::vector<Point> points_;
    uint64_t spacing_;
    std::array<Landing, kRecentSeeks> landings_;
    std::size_t nextLanding_ = 0;
};

}  // namespace kbn
