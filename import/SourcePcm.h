#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bank/BankContents.h"
#include "bank/BankLayout.h"
#include "import/ClippedSamples.h"
#include "import/PcmEncoding.h"
#include "stream/MemoryLimit.h"
#include "stream/StreamIn.h"

namespace kbn {

// Where one sample's PCM lies in its source file.
struct PcmLocation {
    enum class Kind : uint8_t {
        Pcm16,      // uncompressed: `frames` values in `encoding`, `stride` bytes apart, each made 16-bit
        OggVorbis,  // a mono Ogg Vorbis stream of `bytes` bytes, `frames` long by its last page
        Silence,    // `frames` zeros: a ROM sample, whose PCM is not in the file
    };
    Kind kind = Kind::Pcm16;
    uint64_t offset = 0;  // the first byte
    uint32_t frames = 0;
    uint32_t stride = 2;  // 4 for one channel of a 16-bit stereo WAV
    uint32_t bytes = 0;
    PcmEncoding encoding;  // 16-bit PCM unless a WAV file says otherwise
};

// The samples of an imported file, read from it (and decoded) again each
// time one is asked for: for the bank writer, then for the verification.
// Reads at positions, from any thread, when the stream can; otherwise with
// Seek and Read, on one thread. `in` must outlive it.
class CSourcePcm final : public CSamplePcmSource {
public:
    // `names` name the samples in messages.
    CSourcePcm(CStreamIn& in, std::vector<PcmLocation> locations, std::vector<Name> names,
               uint64_t largestBuffer = kLargestBuffer);

    std::span<const int16_t> Read(uint32_t index, CScratchBuffer<int16_t>& buffer) const override;
    uint64_t PcmBytes(uint32_t index) const override;
    bool ReadsConcurrently() const override { return in_.CanReadAt(); }

    // The samples clipped on their way to 16 bits (a WAV file's floats,
    // Vorbis decoding beyond full scale), as far as they have been read.
    std::shared_ptr<const CClippedSamples> Clipped() const { return clipped_; }

private:
    void ReadBytes(uint64_t position, uint8_t* dst, uint32_t count) const;
    void ReadInPieces(uint32_t index, std::span<int16_t> pcm) const;

    CStreamIn& in_;
    std::vector<PcmLocation> locations_;
    std::vector<Name> names_;
    uint64_t largestBuffer_;
    std::shared_ptr<CClippedSamples> clipped_;
};

}  // namespace kbn
