// libFuzzer harness: a SoundFont from anywhere goes through the reader, the
// structure check and the conversion. Either it is refused with a message, or
// the bank written reads back strictly and matches the source in structure
// and in every sample.
#include <cstddef>
#include <cstdint>

#include "import/ConvertedBank.h"
#include "import/SoundFontConverter.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "verify/BankVerifier.h"

namespace {

// fuzz/run.sh refuses allocations of 64 MB.
constexpr uint64_t kLargestFuzzedSample = uint64_t{32} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kbn;
    const std::span<const uint8_t> bytes(data, size);
    CMemoryStreamIn in(bytes, "in.sf2");
    CMemoryStreamOut out;
    ConvertedBank converted;
    try {
        // A few kilobytes of Vorbis may claim billions of frames: a sample is
        // held to what the fuzzer lets one allocation take.
        ConvertSoundFont(in, out, &converted, 1, kLargestFuzzedSample);
    } catch (const CError&) {
        return 0;
    }
    CMemoryStreamIn written(out.Bytes(), "out.kbn");
    VerifyBank(written, converted);
    return 0;
}
