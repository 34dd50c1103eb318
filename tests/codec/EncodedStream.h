/*
 * Splits what EncodeSample writes into the bit count and packed bits that DecodeSample takes, and
 * decodes such a stream back into a given number of frames.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "codec/SampleDecoder.h"
#include "codec/SampleEncoder.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"

namespace kbn::test {

// A sample's encoded stream: its bit count and its packed bits.
struct EncodedStream {
    uint64_t bitCount = 0;
    std::vector<uint8_t> packed;
};

inline EncodedStream Encode(const std::vector<int16_t>& samples) {
    CMemoryStreamOut out;
    EncodeSample(out, samples.data(), static_cast<int32_t>(samples.size()));
    const std::vector<uint8_t>& bytes = out.Bytes();
    // The bit count is read with GetU64 at byte 2 and the packed bits are every byte from 10 on;
    // the first two bytes are dropped.
    return {GetU64(bytes.data() + 2), std::vector<uint8_t>(bytes.begin() + 10, bytes.end())};
}

inline std::vector<int16_t> Decode(const EncodedStream& stream, std::size_t frames) {
    std::vector<int16_t> pcm(frames);
    DecodeSample(stream.packed, stream.bitCount, pcm);
    return pcm;
}

}  // namespace kbn::test
