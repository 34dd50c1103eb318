#include "import/SourcePcm.h"

#include <algorithm>

#include "bank/NameText.h"
#include "import/OggVorbisDecoder.h"
#include "stream/Error.h"
#include "stream/StreamIo.h"

namespace kbn {
namespace {

// Interleaved frames are read this many at a time and taken apart.
constexpr uint32_t kFramesPerRead = 16384;

}  // namespace

CSourcePcm::CSourcePcm(CStreamIn& in, std::vector<PcmLocation> locations, std::vector<Name> names,
                       uint64_t largestBuffer)
    : in_(in),
      locations_(std::move(locations)),
      names_(std::move(names)),
      largestBuffer_(largestBuffer),
      clipped_(std::make_shared<CClippedSamples>()) {}

uint64_t CSourcePcm::PcmBytes(uint32_t index) const { return 2 * uint64_t{locations_[index].frames}; }

void CSourcePcm::ReadBytes(uint64_t position, uint8_t* dst, uint32_t count) const {
    if (in_.CanReadAt()) {
        in_.ReadAt(position, dst, count);
    } else {
        in_.Seek(position);
        in_.Read(dst, count);
    }
}

std::span<const int16_t> CSourcePcm::Read(uint32_t index, CScratchBuffer<int16_t>& buffer) const {
    const PcmLocation& where = locations_[index];
    if (where.kind == PcmLocation::Kind::OggVorbis) {
        std::vector<uint8_t> stream(where.bytes);
        ReadBytes(where.offset, stream.data(), where.bytes);
        try {
            OggVorbisClipping clipping;
            const std::span<const int16_t> pcm =
                DecodeOggVorbis(stream, buffer, largestBuffer_, where.frames, &clipping);
            clipped_->Record(index, clipping.values, clipping.peak);
            return pcm;
        } catch (const CError& e) {
            throw CError("sample " + std::to_string(index) + " " + QuotedName(names_[index]) + ": " + e.what());
        }
    }
    const std::span<int16_t> pcm = buffer.Take(where.frames);
    if (where.kind == PcmLocation::Kind::Silence) {
        std::fill(pcm.begin(), pcm.end(), int16_t{0});
        return pcm;
    }
    if (where.stride == 2 && where.encoding.IsPcm16()) {
        if (in_.CanReadAt()) {
            ReadPcm16At(in_, where.offset, pcm.data(), pcm.size());
        } else {
            in_.Seek(where.offset);
            ReadPcm16(in_, pcm.data(), pcm.size());
        }
        return pcm;
    }
    ReadInPieces(index, pcm);
    return pcm;
}

// One channel of interleaved frames, or samples of another encoding than
// 16-bit PCM: whole frames in large reads, each piece converted before the
// next is read, but for the last frame, whose other values may lie past
// the data.
void CSourcePcm::ReadInPieces(uint32_t index, std::span<int16_t> pcm) const {
    const PcmLocation& where = locations_[index];
    std::vector<uint8_t> frames(std::size_t{where.stride} * std::min(where.frames, kFramesPerRead));
    uint64_t clipped = 0;
    for (uint32_t done = 0; done < where.frames;) {
        const uint32_t n = std::min(where.frames - done, kFramesPerRead);
        const uint32_t bytes = (n - 1) * where.stride + where.encoding.containerBytes;
        ReadBytes(where.offset + uint64_t{done} * where.stride, frames.data(), bytes);
        clipped += ConvertToPcm16(where.encoding, frames.data(), where.stride, n, pcm.data() + done);
        done += n;
    }
    // A float's peak is not kept: the warning for WAV files gives counts.
    clipped_->Record(index, clipped, 0);
}

}  // namespace kbn
