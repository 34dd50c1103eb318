#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bank/BankContents.h"
#include "import/ClippedSamples.h"
#include "import/PcmEncoding.h"

namespace kbn {

// What an importer read from its source: the bank to write (its samples'
// PCM read from the source again whenever asked for), and what the source
// held that the bank does not keep. Once the bank is written, every
// sample's length is its PCM's, and the whole can be checked against what
// was written.
struct ConvertedBank {
    BankContents contents;
    // The source's sample depth: 24 for a SoundFont whose "sm24" chunk holds
    // the low bytes, which the bank leaves out; its samples are 16-bit all
    // the same.
    uint32_t sourceBitsPerSample = 16;
    // How a WAV file stores its samples, each converted to 16 bits as it is
    // read (24-bit, float, mu-law...); 16-bit PCM otherwise.
    PcmEncoding sourceEncoding;
    // ROM samples whose PCM is not in the file (a synthesizer's ROM holds
    // it): the bank holds silence of their length.
    std::vector<uint32_t> silentRomSamples;
    // The samples clipped to full scale on their way to 16 bits (floats of
    // a WAV file, Vorbis decoding beyond full scale), known once they are
    // read; null when the source cannot clip.
    std::shared_ptr<const CClippedSamples> clipped;

    // The 16-bit PCM bytes of all samples, once written.
    uint64_t PcmBytes() const {
        uint64_t bytes = 0;
        for (const BankSample& sample : contents.bank.samples) bytes += 2 * uint64_t{sample.record.length};
        return bytes;
    }
};

}  // namespace kbn
