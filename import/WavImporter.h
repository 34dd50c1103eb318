#pragma once

#include <cstdint>

#include "import/ConvertedBank.h"
#include "stream/Error.h"
#include "stream/MemoryLimit.h"
#include "stream/StreamIn.h"
#include "stream/StreamOut.h"

namespace kbn {

// The WAV file holds samples the converter cannot read (a compressed
// format, more than two channels, a big-endian or 64-bit file...), or has
// no usable format chunk; the text names what it holds.
class CWavLoadException : public CError {
public:
    using CError::CError;
};

// Reads a WAV file as the bank it becomes: one sample per channel, one
// instrument "sample" and one preset 0 in bank 0, and where each channel's
// PCM lies. Mono or stereo, integer PCM of up to 32 bits, 32- or 64-bit
// float, mu-law or A-law; each sample becomes 16 bits as it is read (see
// ConvertToPcm16). The whole file is checked first. Throws CError when it
// is not such a WAV file (CWavLoadException for an unsupported format; a
// channel of more than `largestBuffer` bytes in 16 bits is refused too) and
// CRvFile::Error when reading fails. `in` must outlive the result, whose
// samples are read from it.
ConvertedBank ImportWav(CStreamIn& in, uint64_t largestBuffer = kLargestBuffer);

// ImportWav, then the whole bank written to `out`. When `converted` is
// given, it receives what was written.
void ConvertWav(CStreamIn& in, CStreamOut& out, ConvertedBank* converted = nullptr,
                uint64_t largestBuffer = kLargestBuffer);

// ConvertWav, with an unsupported format reported as false.
bool TryConvertWav(CStreamIn& in, CStreamOut& out);

}  // namespace kbn
