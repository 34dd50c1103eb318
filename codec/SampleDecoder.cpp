/*
 * Decodes one sample's packed Rice-coded blocks into 16-bit samples. DecodeSample alternates
 * between the selected full-block decoder, which takes as many full blocks as its fast path
 * allows, and one block decoded here: by DecodeBlockFast, or by DecodeBlockCarefully where that
 * declines, lacks room or passes the bit count. The careful path's errors name the defect.
 * Reconstruct carries the three previous samples from block to block, and CheckBlocksEnd checks
 * the end. DecodeSampleRange instead hands the bytes to a CSampleStreamDecoder that seeks to the
 * first frame.
 */
#include "codec/SampleDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/BitReader.h"
#include "codec/BlockAnalysis.h"
#include "codec/BlockDecoding.h"
#include "codec/FullBlockDecoder.h"
#include "codec/SampleStreamDecoder.h"

namespace kbn {

using namespace block_decoding;

void DecodeBlockCarefully(std::span<const uint8_t> packed, uint64_t bitCount, uint64_t& position, uint32_t n,
                          Block& block, uint64_t firstByte) {
    CBitReader reader(packed, bitCount, position, firstByte);
    const uint32_t header = reader.ReadBits(kBlockHeaderBits);
    block.order = OrderOf(header);
    const uint32_t k = ParameterOf(header);
    // For k = 4, 65537 >> 4 = 4096 zeros at most; ReadUnary stops after 4097, so a damaged run of
    // zeros costs no more than that.
    const uint64_t longestQuotient = kLargestCode >> k;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t bit = reader.Position();
        const uint32_t low = reader.ReadBits(k);
        const uint64_t quotient = reader.ReadUnary(longestQuotient);
        // Only true when ReadUnary hit its cap of longestQuotient + 1.
        if (quotient > longestQuotient) {
            throw CError("bit " + std::to_string(bit) + ": a Rice code of more than " +
                         std::to_string(longestQuotient) + " zero bits is longer than any residual");
        }
        const uint64_t code = (quotient << k) | low;
        if (!IsResidualCode(code)) {
            throw CError("bit " + std::to_string(bit) + ": " + std::to_string(code) +
                         " is not the code of a 16-bit residual");
        }
        block.residual[i] = ResidualOf(code);
    }
    position = reader.Position();
}

void CheckBlocksEnd(uint64_t end, uint64_t bitCount, uint8_t lastByte) {
    if (end != bitCount) {
        throw CError("the blocks end at bit " + std::to_string(end) + " but the bit count is " +
                     std::to_string(bitCount));
    }
    // Shifting out the bitCount % 8 meaningful bits leaves the padding: for bitCount 13, bits 5 to
    // 7 of the last byte must be zero.
    if ((lastByte >> (bitCount % 8)) != 0) {
        throw CError("the padding bits after bit " + std::to_string(bitCount) + " are not zero");
    }
}

namespace {

void CheckPackedSize(std::span<const uint8_t> packed, uint64_t bitCount) {
    // The last byte always holds padding: 16 bits take 3 bytes, the last of them all padding.
    if (packed.size() != bitCount / 8 + 1) {
        throw CError("the stream holds " + std::to_string(packed.size()) + " bytes for " + std::to_string(bitCount) +
                     " bits; " + std::to_string(bitCount / 8 + 1) + " expected");
    }
}

}  // namespace

void DecodeSample(std::span<const uint8_t> packed, uint64_t bitCount, std::span<int16_t> out) {
    CheckPackedSize(packed, bitCount);
    const uint64_t frames = out.size();
    int32_t previous[3] = {0, 0, 0};
    uint64_t position = 0;
    Block block;
    const FullBlockDecoder decodeFullBlocks = SelectedFullBlockDecoder();
    // When the frames are a whole number of blocks, the last pass has n = 0 and still reads that
    // empty block's header.
    for (uint64_t start = 0;;) {
        // As many full blocks as the fast path takes, straight into `out`,
        // then one block here: the one it declined, or the final one
        // (possibly empty).
        if (const uint64_t fullBlocks = (frames - start) / kSamplesPerBlock; fullBlocks > 0) {
            start += kSamplesPerBlock * decodeFullBlocks(packed.data(), packed.size(), bitCount, position,
                                                         out.data() + start, fullBlocks, previous);
        }
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames - start, kSamplesPerBlock));
        const uint64_t blockStart = position;
        // The fast path loads up to kFastBlockBytes from the block's first byte.
        const bool roomForFastPath = position / 8 + kFastBlockBytes <= packed.size();
        // The fast path does not check the bit count, so a block it ends past bitCount is redone
        // carefully, and the careful path reports the overrun.
        if (!roomForFastPath || !DecodeBlockFast(packed.data(), position, n, block) || position > bitCount) {
            // DecodeBlockFast moved `position` when it succeeded but ran past bitCount.
            position = blockStart;
            DecodeBlockCarefully(packed, bitCount, position, n, block);
        }
        Reconstruct(block, n, out.data() + start, previous);
        start += n;
        if (n < kSamplesPerBlock) break;
    }
    CheckBlocksEnd(position, bitCount, packed.back());
}

void DecodeSampleRange(std::span<const uint8_t> packed, uint64_t bitCount, uint64_t frames, uint64_t first,
                       std::span<int16_t> out) {
    // Written as a subtraction so that first + out.size() cannot overflow in the test.
    if (first > frames || out.size() > frames - first) {
        throw CError("frames " + std::to_string(first) + " to " + std::to_string(first + out.size()) +
                     " lie outside the sample's " + std::to_string(frames));
    }
    CheckPackedSize(packed, bitCount);
    // The stream decoder asks for bytes by offset into the packed stream; this source copies them
    // from `packed`.
    CSampleStreamDecoder stream(frames, bitCount, [packed](uint64_t offset, std::span<uint8_t> to) {
        std::memcpy(to.data(), packed.data() + static_cast<std::size_t>(offset), to.size());
    });
    stream.Seek(first);
    stream.Read(out);
}

}  // namespace kbn
