#pragma once

#include <cstdint>
#include <memory>

#include "bank/BankContents.h"
#include "import/ClipCount.h"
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
    // The values clipped on the way to 16 bits, counted as the samples are
    // read (complete once the bank is written); null when none can be.
    std::shared_ptr<const CClipCount> clipped;

    // The 16-bit PCM bytes of all samples, once written.
    uint64_t PcmBytes() const {
        uint64_t bytes = 0;
        for (const BankSample& sample : contents.bank.samples) bytes += 2 * uint64_t{sample.record.length};
        return bytes;
    }
};

}  // namespace kbn
