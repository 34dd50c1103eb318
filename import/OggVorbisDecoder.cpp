#include "import/OggVorbisDecoder.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "stream/Error.h"

namespace kbn {
namespace {

// The stream in memory, as libvorbisfile reads a file.
struct MemoryCursor {
    std::span<const uint8_t> bytes;
    std::size_t position = 0;
};

std::size_t ReadFromMemory(void* dst, std::size_t size, std::size_t count, void* source) {
    auto& cursor = *static_cast<MemoryCursor*>(source);
    const std::size_t n = std::min(size * count, cursor.bytes.size() - cursor.position);
    if (n > 0) std::memcpy(dst, cursor.bytes.data() + cursor.position, n);
    cursor.position += n;
    return n;
}

int SeekInMemory(void* source, ogg_int64_t offset, int whence) {
    auto& cursor = *static_cast<MemoryCursor*>(source);
    const auto size = static_cast<ogg_int64_t>(cursor.bytes.size());
    const ogg_int64_t base =
        whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(cursor.position) : size;
    if (offset < -base || offset > size - base) return -1;
    cursor.position = static_cast<std::size_t>(base + offset);
    return 0;
}

long TellInMemory(void* source) { return static_cast<long>(static_cast<MemoryCursor*>(source)->position); }

std::string Describe(long error) {
    switch (error) {
        case OV_EREAD: return "it cannot be read";
        case OV_ENOTVORBIS: return "it is not Vorbis data";
        case OV_EBADHEADER: return "its Vorbis headers are damaged";
        case OV_EVERSION: return "its Vorbis version is unknown";
        case OV_HOLE: return "pages are missing or damaged";
        case OV_EBADLINK: return "a link in it is damaged";
        default: return "libvorbisfile error " + std::to_string(error);
    }
}

[[noreturn]] void Fail(const std::string& problem) { throw CError("its Ogg Vorbis stream " + problem); }

// What the stream's whole pages say: whether the last one ends the stream
// (a stream cut short still decodes, to what its whole pages hold: the
// missing rest would go unseen), and how many logical streams (serial
// numbers) they belong to.
struct Pages {
    bool ended = false;
    std::size_t streams = 0;
};

Pages WalkPages(std::span<const uint8_t> stream) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    Pages pages;
    if (char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size())); buffer != nullptr) {
        std::memcpy(buffer, stream.data(), stream.size());
        ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
        std::set<int> serials;
        ogg_page page;
        // Damaged bytes are skipped (-1), as libvorbisfile skips them.
        for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
            if (got < 0) continue;
            pages.ended = ogg_page_eos(&page) != 0;
            serials.insert(ogg_page_serialno(&page));
        }
        pages.streams = serials.size();
    }
    ogg_sync_clear(&sync);
    return pages;
}

// Closes the decoder however the decoding ends.
class COpenStream {
public:
    explicit COpenStream(MemoryCursor& cursor) {
        const ov_callbacks callbacks{ReadFromMemory, SeekInMemory, nullptr, TellInMemory};
        if (const int error = ov_open_callbacks(&cursor, &file_, nullptr, 0, callbacks); error != 0) {
            Fail("cannot be opened: " + Describe(error));
        }
    }
    ~COpenStream() { ov_clear(&file_); }
    COpenStream(const COpenStream&) = delete;
    COpenStream& operator=(const COpenStream&) = delete;
    OggVorbis_File& File() { return file_; }

private:
    OggVorbis_File file_{};
};

// Counts the values that the 16-bit conversion clips: libvorbis rounds
// x * 32768 to the nearest integer (ties to even) and clamps it to
// [-32768, 32767], so those from 32767.5 / 32768 up and those below
// -32768.5 / 32768 are clipped (and NaN, which it makes -32768). Both
// bounds are exact floats.
constexpr float kClipsFrom = 32767.5f / 32768.f;
constexpr float kClipsBelow = -32768.5f / 32768.f;

bool Clips(float value) { return !(value < kClipsFrom && value >= kClipsBelow); }

// Whether any value comes near full scale, in one pass the compiler
// vectorizes (floating-point comparisons it does not): a float's bits
// without the sign order as its magnitude does, NaN above infinity.
bool AnyNearFullScale(const float* values, long count) {
    constexpr int32_t kFrom = std::bit_cast<int32_t>(kClipsFrom);
    int32_t any = 0;
    for (long i = 0; i < count; ++i) any |= (std::bit_cast<int32_t>(values[i]) & 0x7FFFFFFF) >= kFrom;
    return any != 0;
}

struct ClipWatch {
    uint64_t values = 0;
    float peak = 0;
};

void WatchClipping(float** pcm, long channels, long samples, void* param) {
    auto& watch = *static_cast<ClipWatch*>(param);
    for (long c = 0; c < channels; ++c) {
        const float* values = pcm[c];
        // Nearly every block stays below; the rare one that comes near is
        // counted value by value.
        if (!AnyNearFullScale(values, samples)) continue;
        for (long i = 0; i < samples; ++i) {
            if (!Clips(values[i])) continue;
            ++watch.values;
            watch.peak = std::max(watch.peak, std::fabs(values[i]));
        }
    }
}

}  // namespace

std::optional<uint64_t> LastGranulePosition(std::span<const uint8_t> tail) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::optional<uint64_t> last;
    if (char* buffer = ogg_sync_buffer(&sync, static_cast<long>(tail.size())); buffer != nullptr) {
        if (!tail.empty()) std::memcpy(buffer, tail.data(), tail.size());
        ogg_sync_wrote(&sync, static_cast<long>(tail.size()));
        ogg_page page;
        // Bytes that are no whole page (before the first, or a damaged one)
        // are skipped, with -1 returned once; a page no packet ends on has a
        // granule position of -1.
        for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
            if (got < 0) continue;
            if (const ogg_int64_t granule = ogg_page_granulepos(&page); granule >= 0) {
                last = static_cast<uint64_t>(granule);
            }
        }
    }
    ogg_sync_clear(&sync);
    return last;
}

std::span<const int16_t> DecodeOggVorbis(std::span<const uint8_t> stream, CScratchBuffer<int16_t>& pcm,
                                         uint64_t largestBuffer, uint64_t mostFrames, OggVorbisClipping* clipping) {
    // Streams one after another would decode as one: a stereo stream after
    // a mono one would become a "mono" sample of interleaved frames. They
    // are refused before libvorbisfile opens them, as it leaks memory on
    // some damaged chains.
    const Pages pages = WalkPages(stream);
    const auto moreThanOne = [](std::size_t streams) {
        Fail("holds " + std::to_string(streams) + " logical streams; a sample is one");
    };
    if (pages.streams > 1) moreThanOne(pages.streams);
    MemoryCursor cursor{stream};
    COpenStream open(cursor);
    if (!pages.ended) Fail("is cut short: its last page is missing");
    OggVorbis_File& file = open.File();
    if (const long streams = ov_streams(&file); streams != 1) moreThanOne(static_cast<std::size_t>(streams));
    if (const vorbis_info* info = ov_info(&file, 0); info == nullptr || info->channels != 1) {
        Fail("has " + std::to_string(info != nullptr ? info->channels : 0) + " channels; a sample has one");
    }
    // The length the stream's last page gives: what ov_read delivers.
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total <= 0) Fail(total == 0 ? "holds no samples" : "has no length: " + Describe(static_cast<long>(total)));
    const auto frames = static_cast<uint64_t>(total);
    if (frames > mostFrames) {
        Fail("decodes to " + std::to_string(frames) + " frames, more than " +
             (mostFrames == kMostSampleFrames ? "a sample record holds (" + std::to_string(kMostSampleFrames) + ")"
                                              : "its last page gives (" + std::to_string(mostFrames) + ")"));
    }
    if (2 * frames > largestBuffer) {
        Fail("decodes to " + std::to_string(2 * frames) + " bytes, " + MoreThanThisBuildHolds());
    }
    const std::span<int16_t> out = pcm.Take(static_cast<std::size_t>(total));
    constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0;
    ClipWatch watch;
    std::size_t done = 0;
    for (;;) {
        const std::size_t room = std::min<std::size_t>(out.size() - done, 2048);
        int section = 0;
        // Room for one more value: a stream that decodes past its length is damaged.
        int16_t spare[1];
        char* to = room > 0 ? reinterpret_cast<char*>(out.data() + done) : reinterpret_cast<char*>(spare);
        // ov_read with a look at the floats before it converts them.
        const long got = ov_read_filter(&file, to, static_cast<int>(room > 0 ? 2 * room : sizeof spare), kBigEndian,
                                        2, 1, &section, WatchClipping, &watch);
        if (got == 0) break;
        if (got < 0) Fail("does not decode at frame " + std::to_string(done) + ": " + Describe(got));
        if (room == 0) Fail("decodes past its length of " + std::to_string(total) + " frames");
        done += static_cast<std::size_t>(got) / 2;
    }
    if (done != out.size()) {
        Fail("decodes to " + std::to_string(done) + " frames, not the " + std::to_string(total) +
             " its last page gives");
    }
    if (clipping != nullptr) *clipping = OggVorbisClipping{watch.values, watch.peak};
    return out;
}

}  // namespace kbn
