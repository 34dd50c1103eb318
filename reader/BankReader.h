#pragma once

#include <cstdint>
#include <vector>

#include "bank/Bank.h"
#include "stream/Error.h"
#include "stream/StreamIn.h"

namespace kbn {

// Reads a whole bank's structure strictly and checks it: the magic, every
// count checked against the bytes that remain before anything is allocated,
// block size 32, each stream's byte length against its bit count, zero
// padding bits, generator ids 1 to 52, flags and reserved bytes as written,
// nothing after the preset section, and every sampleID and instrument
// generator pointing inside its section. The sample streams are skipped,
// not decoded: decoding every sample (CSampleReader) completes the check
// that kbndump --test and the converter's --verify make. Each array of
// records is allocated once, at the size a first pass over the instrument
// and preset sections counts.
Bank ReadBank(CStreamIn& in);

// Where zone `zone` of a bank's instrument or preset starts in the file it
// was read from.
uint64_t ZoneOffset(const Bank& bank, const BankInstrument& instrument, uint32_t zone);
uint64_t ZoneOffset(const Bank& bank, const BankPreset& preset, uint32_t zone);

// Reads and decodes one sample's PCM; CError when its stream does
// not decode to exactly its bit count.
std::vector<int16_t> ReadSamplePcm(CStreamIn& in, const BankSample& sample, uint32_t index);

}  // namespace kbn
