#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stream/MemoryLimit.h"
#include "stream/ScratchBuffer.h"

namespace kbn {

// The most frames a sample record's 32-bit length can count.
inline constexpr uint64_t kMostSampleFrames = UINT32_MAX;

// What the conversion to 16 bits clipped: values decoded beyond full scale.
struct OggVorbisClipping {
    uint64_t values = 0;
    float peak = 0;  // the largest magnitude among them, full scale being 1
};

// The granule position of the last whole Ogg page in `tail` that has one:
// for a Vorbis stream's last bytes, the frames the stream decodes to. A
// hostile page may give any number; none when `tail` holds no such page.
std::optional<uint64_t> LastGranulePosition(std::span<const uint8_t> tail);

// Decodes one compressed SoundFont sample, a mono Ogg Vorbis stream, into
// 16-bit PCM exactly as libvorbisfile's own 16-bit output gives it, in
// `pcm`'s memory; `clipping`, when given, receives what that output
// clipped. Throws CError, its text starting "its Ogg Vorbis stream" (the
// caller names the sample), before decoding anything when the stream is
// not one mono logical stream or its last page gives more than
// `mostFrames` frames or `largestBuffer` bytes; and when it does not
// decode, or decodes to nothing or to another length.
std::span<const int16_t> DecodeOggVorbis(std::span<const uint8_t> stream, CScratchBuffer<int16_t>& pcm,
                                         uint64_t largestBuffer = kLargestBuffer,
                                         uint64_t mostFrames = kMostSampleFrames,
                                         OggVorbisClipping* clipping = nullptr);

}  // namespace kbn
