#include "codec/SampleStreamDecoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "codec/BitReader.h"
#include "codec/BlockDecoding.h"
#include "codec/SampleDecoder.h"
#include "stream/Error.h"

namespace kbn {

using namespace block_decoding;

namespace {

// The window: large enough that a read of the source carries a few
// thousand frames, small beside any sample worth streaming.
constexpr std::size_t kWindowBytes = 32 * 1024;
// The most a window may need: the largest block, from any bit of its
// first byte.
constexpr std::size_t kLargestWindowBytes = (7 + kLargestBlockBits + 7) / 8;
// After a jump the window first reads this much: a loop start's next few
// hundred frames need a few hundred bytes, not a whole window.
constexpr std::size_t kJumpReadBytes = 4 * 1024;
static_assert(kJumpReadBytes >= kFastBlockBytes && kWindowBytes >= kJumpReadBytes);

// Seek points every 64 blocks at first; when the table is full, every other
// one is kept and the spacing doubles.
constexpr uint64_t kFirstSpacing = 64;
constexpr std::size_t kMostPoints = 1024;

// Blocks skipped on the way to a seek's target are decoded here.
constexpr uint64_t kSkipBlocks = 16;

}  // namespace

CSampleStreamDecoder::CSampleStreamDecoder(uint64_t frames, uint64_t bitCount, PackedBitsSource source)
    : frames_(frames),
      bitCount_(bitCount),
      streamBytes_(bitCount / 8 + 1),
      finalBlock_(frames / kSamplesPerBlock),
      source_(std::move(source)),
      decodeFullBlocks_(SelectedFullBlockDecoder()),
      window_(static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes, streamBytes_))),
      readAhead_(kJumpReadBytes / 2),  // doubled by the first load
      points_(1),
      spacing_(kFirstSpacing) {
    for (Landing& landing : landings_) landing.after.block = kNoBlock;
}

void CSampleStreamDecoder::Seek(uint64_t frame) {
    if (frame > frames_) {
        throw CError("frame " + std::to_string(frame) + " lies past the end of the sample's " +
                     std::to_string(frames_) + " frames");
    }
    frame_ = frame;
}

std::size_t CSampleStreamDecoder::Read(std::span<int16_t> out) {
    const auto count = static_cast<std::size_t>(std::min<uint64_t>(out.size(), frames_ - frame_));
    std::size_t done = 0;
    while (done < count) {
        const uint64_t frame = frame_ + done;
        const uint64_t block = frame / kSamplesPerBlock;
        const auto offset = static_cast<std::size_t>(frame % kSamplesPerBlock);
        if (block != bufferedBlock_ && !TakeLanding(block)) {
            // Whole blocks straight into `out`; a piece's partial edge, and
            // a seek's first block, through the buffer.
            const uint64_t wholeBlocks = std::min<uint64_t>((count - done) / kSamplesPerBlock, finalBlock_ - block);
            const bool jumped = MoveTo(block);
            if (!jumped && offset == 0 && wholeBlocks > 0) {
                DecodeFullBlocks(out.data() + done, wholeBlocks);
                done += static_cast<std::size_t>(wholeBlocks * kSamplesPerBlock);
                continue;
            }
            bufferedBlock_ = kNoBlock;
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames_ - block * kSamplesPerBlock,
                                                                    kSamplesPerBlock));
            DecodeBlock(n, buffer_);
            bufferedBlock_ = block;
            if (jumped) {
                Landing& landing = landings_[nextLanding_];
                nextLanding_ = (nextLanding_ + 1) % kRecentSeeks;
                landing.after = Here();
                std::copy(buffer_, buffer_ + n, landing.samples);
            }
        }
        const std::size_t n = std::min<std::size_t>(kSamplesPerBlock - offset, count - done);
        std::copy(buffer_ + offset, buffer_ + offset + n, out.data() + done);
        done += n;
    }
    // The read that reaches the end decodes the final block, also when it
    // holds no sample, and so checks the stream's end.
    if (frame_ + count == frames_ && bufferedBlock_ != finalBlock_) {
        MoveTo(finalBlock_);
        bufferedBlock_ = kNoBlock;
        DecodeBlock(static_cast<uint32_t>(frames_ % kSamplesPerBlock), buffer_);
        bufferedBlock_ = finalBlock_;
    }
    frame_ += count;
    return count;
}

bool CSampleStreamDecoder::MoveTo(uint64_t block) {
    if (block == block_) return false;
    // The nearest passed point at or before `block`: the seek table's, one
    // after a recent seek's block, or the stream's own when it is on the way.
    Point from = points_[static_cast<std::size_t>(std::min<uint64_t>(block / spacing_, points_.size() - 1))];
    for (const Landing& landing : landings_) {
        const Point& after = landing.after;
        if (after.block != kNoBlock && after.block <= block && after.block > from.block) from = after;
    }
    if (block_ < from.block || block_ > block) Restore(from);
    int16_t skipped[kSkipBlocks * kSamplesPerBlock];
    while (block_ < block) DecodeFullBlocks(skipped, std::min(block - block_, kSkipBlocks));
    return true;
}

bool CSampleStreamDecoder::TakeLanding(uint64_t block) {
    for (const Landing& landing : landings_) {
        if (landing.after.block == block + 1) {
            std::copy(landing.samples, landing.samples + kSamplesPerBlock, buffer_);
            bufferedBlock_ = block;
            Restore(landing.after);
            return true;
        }
    }
    return false;
}

void CSampleStreamDecoder::DecodeFullBlocks(int16_t* out, uint64_t blocks) {
    while (blocks > 0) {
        NotePoint();
        // Runs end at the next point due, so that it is noted.
        const uint64_t due = points_.size() * spacing_;
        const uint64_t run = due > block_ ? std::min(blocks, due - block_) : blocks;
        EnsureWindow();
        const uint64_t windowBit = 8 * windowStart_;
        uint64_t position = bit_ - windowBit;
        const uint64_t decoded = decodeFullBlocks_(window_.data(), windowBytes_, bitCount_ - windowBit, position,
                                                   out, run, previous_);
        bit_ = windowBit + position;
        block_ += decoded;
        out += decoded * kSamplesPerBlock;
        blocks -= decoded;
        if (decoded == run) continue;
        // Declined: for want of the window's bytes, which the next round
        // loads, or for the careful path.
        const bool windowShort = position / 8 + kFastBlockBytes > windowBytes_;
        if (windowShort && windowStart_ + windowBytes_ < streamBytes_) continue;
        DecodeBlock(kSamplesPerBlock, out);
        out += kSamplesPerBlock;
        --blocks;
    }
}

void CSampleStreamDecoder::DecodeBlock(uint32_t n, int16_t* out) {
    NotePoint();
    EnsureWindow();
    Block block;
    const uint64_t windowBit = 8 * windowStart_;
    uint64_t position = bit_ - windowBit;
    const bool roomForFastPath = position / 8 + kFastBlockBytes <= windowBytes_;
    uint64_t end = 0;
    if (roomForFastPath && DecodeBlockFast(window_.data(), position, n, block) && windowBit + position <= bitCount_) {
        end = windowBit + position;
    } else {
        end = DecodeCarefully(n, block);
    }
    if (block_ == finalBlock_) CheckEnd(end);
    Reconstruct(block, n, out, previous_);
    bit_ = end;
    ++block_;
}

uint64_t CSampleStreamDecoder::DecodeCarefully(uint32_t n, Block& block) {
    for (;;) {
        uint64_t position = bit_;
        try {
            DecodeBlockCarefully(std::span(window_.data(), windowBytes_), bitCount_, position, n, block,
                                 windowStart_);
            return position;
        } catch (const CBitReader::CBeyondBytes&) {
            // The block runs past the window: the window from the block's
            // start, and larger when it already was that and full.
            const uint64_t first = bit_ / 8;
            if (windowStart_ == first && windowBytes_ == window_.size()) {
                // No block needs more than the largest window.
                if (window_.size() == kLargestWindowBytes) throw std::logic_error("a block past the largest window");
                window_.resize(std::min(2 * window_.size(), kLargestWindowBytes));
            }
            Load(first, window_.size());
        }
    }
}

void CSampleStreamDecoder::CheckEnd(uint64_t end) {
    const uint64_t last = streamBytes_ - 1;
    uint8_t lastByte = 0;
    if (last >= windowStart_ && last < windowStart_ + windowBytes_) {
        lastByte = window_[static_cast<std::size_t>(last - windowStart_)];
    } else {
        source_(last, std::span(&lastByte, 1));
    }
    CheckBlocksEnd(end, bitCount_, lastByte);
}

void CSampleStreamDecoder::EnsureWindow() {
    const uint64_t first = bit_ / 8;
    const uint64_t windowEnd = windowStart_ + windowBytes_;
    const bool onward = first >= windowStart_ && first <= windowEnd;
    if (onward && std::min(first + kFastBlockBytes, streamBytes_) <= windowEnd) return;
    // Reading on reads more each time, up to the window; a jump starts
    // small again.
    readAhead_ = onward ? std::min(2 * readAhead_, window_.size()) : kJumpReadBytes;
    Load(first, readAhead_);
}

void CSampleStreamDecoder::Load(uint64_t first, std::size_t bytes) {
    // What the window holds from `first` on stays.
    std::size_t kept = 0;
    if (first >= windowStart_ && first < windowStart_ + windowBytes_) {
        kept = windowBytes_ - static_cast<std::size_t>(first - windowStart_);
        std::memmove(window_.data(), window_.data() + (windowBytes_ - kept), kept);
    }
    windowStart_ = first;
    windowBytes_ = kept;
    const auto wanted =
        static_cast<std::size_t>(std::min<uint64_t>(std::min(bytes, window_.size()), streamBytes_ - first));
    if (wanted > kept) {
        source_(first + kept, std::span(window_.data() + kept, wanted - kept));
        windowBytes_ = wanted;
    }
}

CSampleStreamDecoder::Point CSampleStreamDecoder::Here() const {
    return {block_, bit_,
            {static_cast<int16_t>(previous_[0]), static_cast<int16_t>(previous_[1]),
             static_cast<int16_t>(previous_[2])}};
}

void CSampleStreamDecoder::Restore(const Point& point) {
    block_ = point.block;
    bit_ = point.bit;
    std::copy(point.previous, point.previous + 3, previous_);
}

void CSampleStreamDecoder::NotePoint() {
    if (block_ != points_.size() * spacing_) return;
    if (points_.size() == kMostPoints) {
        for (std::size_t i = 1; 2 * i < points_.size(); ++i) points_[i] = points_[2 * i];
        points_.resize(kMostPoints / 2);
        spacing_ *= 2;
    }
    points_.push_back(Here());
}

}  // namespace kbn
