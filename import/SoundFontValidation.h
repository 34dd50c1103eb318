#pragma once

#include "import/SoundFontTables.h"
#include "stream/MemoryLimit.h"

namespace kbn {

// Checks everything the conversion relies on before a byte of the bank is
// written: all nine tables present with their terminal records (the
// generator and modulator tables may be empty when no zone has any), every bag,
// generator and modulator index inside its table and never going backwards,
// every sample inside the "smpl" data (an uncompressed one at most
// `largestBuffer` bytes long) but for ROM samples outside it (at most
// kMostSilentRomFrames long). Throws CError naming the first defect and
// the record it is in.
void ValidateSoundFont(const SoundFontTables& tables, uint64_t largestBuffer = kLargestBuffer);

// A ROM sample may point into a synthesizer's ROM rather than into the
// file: one that ends past the sample data has its PCM there, and the
// bank holds silence of its length in its place.
inline bool IsRomOutsideData(const SfSampleHeader& sample, const SoundFontTables& tables) {
    return (sample.sampleType & kSampleTypeRom) != 0 && (sample.sampleType & kSampleTypeCompressed) == 0 &&
           sample.start <= sample.end && sample.end > tables.sampleDataSize / 2;
}

// The longest such sample kept as silence: 32 MB of PCM, more than a
// synthesizer's ROM holds. A longer one would have the converter write, and
// every player decode, gigabytes of nothing for 46 bytes of header.
inline constexpr uint32_t kMostSilentRomFrames = uint32_t{1} << 24;

}  // namespace kbn
