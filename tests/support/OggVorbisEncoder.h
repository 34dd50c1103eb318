#pragma once

#include <cstdint>
#include <vector>

namespace kbn::test {

// An Ogg Vorbis stream of `pcm` (interleaved when `channels` is 2), as an
// SF3 writer stores a sample: encoded with libvorbisenc, every page whole,
// the last one ending the stream. Streams one after another need serial
// numbers of their own.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels = 1, long sampleRate = 44100,
                                     int serial = 1);

// `ogg` with its last page's granule position (the length it claims)
// replaced, and that page's checksum made right again.
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule);

}  // namespace kbn::test
