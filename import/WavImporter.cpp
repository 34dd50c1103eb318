#include "import/WavImporter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bank/BankWriter.h"
#include "import/RiffChunk.h"
#include "import/SourcePcm.h"
#include "stream/ByteOrder.h"
#include "stream/StreamIo.h"

namespace kbn {
namespace {

constexpr uint32_t kFmtRecordSize = 16;
constexpr uint32_t kExtensibleFmtSize = 40;
constexpr uint32_t kSamplerRecordSize = 36;
constexpr uint32_t kLoopRecordSize = 24;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// A standard sub-format GUID is its format tag in two bytes, then these.
constexpr std::array<uint8_t, 14> kSubFormatGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kPanLeft = static_cast<uint16_t>(-500);
constexpr uint16_t kPanRight = 500;

// What the "fmt " chunk says: its first 16 bytes, and for the extensible
// format (tag 0xFFFE) the valid bits and the sub-format of its extension.
struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;           // of each sample's container
    uint16_t validBitsPerSample = 0;      // extensible format only
    std::array<uint8_t, 16> subFormat{};  // extensible format only: a GUID
};

// What the converter takes from a "smpl" chunk.
struct WavSampler {
    uint32_t unityNote = 60;
    uint32_t loopCount = 0;
    uint32_t loopStart = 0;  // of the first loop
    uint32_t loopEnd = 0;    // of the first loop, inclusive
};

// What the chunk walk found: each chunk the converter reads, where it
// lies, and what it says.
struct WavContents {
    std::optional<RiffChunkHeader> fmt, data, smpl;
    WavFormat format;
    WavSampler sampler;
};

std::string FormatName(uint16_t tag) {
    switch (tag) {
        case 1: return "PCM";
        case 2: return "Microsoft ADPCM";
        case 3: return "IEEE float";
        case 6: return "A-law";
        case 7: return "mu-law";
        case 0x11: return "IMA ADPCM";
        case 0x55: return "MPEG layer 3";
        case 0xFFFE: return "extensible format";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "format 0x%04X", tag);
            return text;
        }
    }
}

[[noreturn]] void RejectFormat(const std::string& what) {
    throw CWavLoadException("unsupported WAV format: " + what +
                            " (supported: PCM of 1 to 32 bits, 32- and 64-bit IEEE float, mu-law and A-law)");
}

// The format tags whose samples the converter reads.
std::optional<PcmEncoding::Coding> CodingOf(uint16_t tag) {
    switch (tag) {
        case kFormatPcm: return PcmEncoding::Coding::Integer;
        case kFormatFloat: return PcmEncoding::Coding::Float;
        case kFormatALaw: return PcmEncoding::Coding::ALaw;
        case kFormatMuLaw: return PcmEncoding::Coding::MuLaw;
        default: return std::nullopt;
    }
}

bool IsSupported(const PcmEncoding& encoding) {
    switch (encoding.coding) {
        case PcmEncoding::Coding::Integer: return encoding.containerBytes >= 1 && encoding.containerBytes <= 4;
        case PcmEncoding::Coding::Float:
            return (encoding.containerBytes == 4 || encoding.containerBytes == 8) &&
                   encoding.validBits == 8 * encoding.containerBytes;
        case PcmEncoding::Coding::MuLaw:
        case PcmEncoding::Coding::ALaw: return encoding.containerBytes == 1 && encoding.validBits == 8;
    }
    return false;
}

// The format tag that a standard sub-format GUID stands for.
std::optional<uint16_t> SubFormatTag(const std::array<uint8_t, 16>& guid) {
    if (!std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), guid.begin() + 2)) return std::nullopt;
    return GetU16(guid.data());
}

std::string SubFormatName(const std::array<uint8_t, 16>& guid) {
    if (const auto tag = SubFormatTag(guid)) return FormatName(*tag);
    const uint8_t* g = guid.data();
    char text[64];
    std::snprintf(text, sizeof text, "sub-format %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", GetU32(g),
                  GetU16(g + 4), GetU16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string DescribeFormat(const WavFormat& format) {
    std::string text;
    if (format.formatTag == kFormatExtensible) {
        text = SubFormatName(format.subFormat) + ", " + std::to_string(format.validBitsPerSample) + "-bit";
        if (format.validBitsPerSample != format.bitsPerSample) {
            text += " in " + std::to_string(format.bitsPerSample) + "-bit containers";
        }
    } else {
        text = FormatName(format.formatTag) + ", " + std::to_string(format.bitsPerSample) + "-bit";
    }
    return text + ", " + std::to_string(format.channels) + (format.channels == 1 ? " channel" : " channels");
}

// How the samples of a format the bank can take are stored: one or two
// channels of a format CodingOf knows, plainly or as the extensible
// format's sub-format (whose channel mask changes nothing for one or two
// channels), in containers of whole bytes that the block align agrees
// with. Throws CWavLoadException naming what the file holds otherwise.
PcmEncoding CheckFormat(const WavFormat& format) {
    const bool extensible = format.formatTag == kFormatExtensible;
    const std::optional<uint16_t> tag = extensible ? SubFormatTag(format.subFormat) : format.formatTag;
    const std::optional<PcmEncoding::Coding> coding = tag ? CodingOf(*tag) : std::nullopt;
    if (!coding) RejectFormat(DescribeFormat(format));
    if (format.channels < 1 || format.channels > 2) {
        throw CWavLoadException(std::to_string(format.channels) + " channels: the bank holds mono or stereo");
    }
    PcmEncoding encoding;
    encoding.coding = *coding;
    encoding.containerBytes = (uint32_t{format.bitsPerSample} + 7) / 8;
    encoding.validBits = extensible ? format.validBitsPerSample : format.bitsPerSample;
    const std::string given = "the 'fmt ' chunk gives ";
    if (extensible && encoding.validBits == 0) {
        throw CWavLoadException(given + FormatName(*tag) + " of 0 valid bits (in " +
                                std::to_string(format.bitsPerSample) + "-bit containers); a sample has at least 1");
    }
    if (extensible && encoding.validBits > format.bitsPerSample) {
        throw CWavLoadException(given + FormatName(*tag) + " of " + std::to_string(encoding.validBits) +
                                " valid bits in " + std::to_string(format.bitsPerSample) +
                                "-bit containers, which hold only " + std::to_string(format.bitsPerSample));
    }
    if (!IsSupported(encoding)) RejectFormat(DescribeFormat(format));
    const uint32_t frameBytes = format.channels * encoding.containerBytes;
    if (format.blockAlign != frameBytes) {
        throw CWavLoadException(given + "a block align of " + std::to_string(format.blockAlign) +
                                " bytes, but a frame of " + DescribeFormat(format) + " takes " +
                                std::to_string(frameBytes));
    }
    return encoding;
}

// Chunk readers: `size` is the chunk's size field; the stream is left at
// the end of the chunk's contents.
WavFormat ReadFmt(CStreamIn& in, uint32_t size) {
    if (size < kFmtRecordSize) {
        throw CWavLoadException("the 'fmt ' chunk is " + std::to_string(size) + " bytes, shorter than 16");
    }
    uint8_t record[kExtensibleFmtSize];
    in.Read(record, kFmtRecordSize);
    WavFormat format;
    format.formatTag = GetU16(record);
    format.channels = GetU16(record + 2);
    format.sampleRate = GetU32(record + 4);
    format.byteRate = GetU32(record + 8);
    format.blockAlign = GetU16(record + 12);
    format.bitsPerSample = GetU16(record + 14);
    uint32_t consumed = kFmtRecordSize;
    if (format.formatTag == kFormatExtensible) {
        if (size < kExtensibleFmtSize) {
            throw CWavLoadException("the 'fmt ' chunk is " + std::to_string(size) +
                                    " bytes, shorter than the extensible format's 40");
        }
        in.Read(record + kFmtRecordSize, kExtensibleFmtSize - kFmtRecordSize);
        format.validBitsPerSample = GetU16(record + 18);
        std::copy(record + 24, record + kExtensibleFmtSize, format.subFormat.begin());
        consumed = kExtensibleFmtSize;
    }
    if (size > consumed) in.Skip(size - consumed);
    return format;
}

WavSampler ReadSmpl(CStreamIn& in, uint32_t size) {
    if (size < kSamplerRecordSize) {
        throw CError("the 'smpl' chunk is " + std::to_string(size) +
                     " bytes, shorter than its 36-byte header");
    }
    uint8_t record[kSamplerRecordSize];
    in.Read(record, kSamplerRecordSize);
    WavSampler sampler;
    sampler.unityNote = GetU32(record + 12);
    sampler.loopCount = GetU32(record + 28);
    uint32_t consumed = kSamplerRecordSize;
    if (sampler.loopCount > 0) {
        if (size < kSamplerRecordSize + kLoopRecordSize) {
            throw CError("the 'smpl' chunk promises " + std::to_string(sampler.loopCount) +
                         " loops but is only " + std::to_string(size) +
                         " bytes, too short for the first one");
        }
        uint8_t loop[kLoopRecordSize];
        in.Read(loop, kLoopRecordSize);
        sampler.loopStart = GetU32(loop + 8);
        sampler.loopEnd = GetU32(loop + 12);
        consumed += kLoopRecordSize;
    }
    if (size > consumed) in.Skip(size - consumed);
    return sampler;
}

void CheckChunkFits(const RiffChunkHeader& header, uint64_t position, uint64_t fileSize) {
    const uint64_t remaining = position < fileSize ? fileSize - position : 0;
    if (header.size > remaining) {
        throw CError("the " + DescribeFourCC(header.id) + " chunk at offset " +
                     std::to_string(position - 8) + " promises " + std::to_string(header.size) +
                     " bytes but only " + std::to_string(remaining) + " remain in the file");
    }
}

// The one chunk of its kind: a second is refused, as it would contradict
// the first (another format for the same data, other samples, another loop).
void RecordOnlyChunk(std::optional<RiffChunkHeader>& first, const RiffChunkHeader& header) {
    if (first) {
        throw CError("two " + DescribeFourCC(header.id) + " chunks, at offsets " + std::to_string(first->offset) +
                     " and " + std::to_string(header.offset) + "; a WAV file has one");
    }
    first = header;
}

void CheckRiffId(const FourCC& id) {
    if (id == MakeFourCC("RIFX")) throw CWavLoadException("big-endian (RIFX) WAV files are not supported");
    if (id == MakeFourCC("RF64")) {
        throw CWavLoadException("RF64 files (64-bit WAV, for 4 GB and more) are not supported");
    }
    if (id == MakeFourCC("BW64")) {
        throw CWavLoadException("BW64 files (64-bit Broadcast Wave, for 4 GB and more) are not supported");
    }
    if (id != MakeFourCC("RIFF")) throw CError("not a WAV file: no RIFF header");
}

WavContents WalkChunks(CStreamIn& in) {
    const uint64_t fileSize = in.GetSize();
    if (fileSize < 12) {
        throw CError("not a WAV file: " + std::to_string(fileSize) +
                     " bytes is too short for a RIFF header");
    }
    CheckRiffId(ReadFourCC(in));
    const uint32_t riffSize = ReadU32(in);
    // A RIFF size beyond the end of the file (a common writer's slip) ends
    // the walk at the end of the file.
    const uint64_t end = std::min(in.Tell() + riffSize, fileSize);
    const FourCC form = ReadFourCC(in);
    if (form != MakeFourCC("WAVE")) {
        throw CError("not a WAV file: the RIFF form is " + DescribeFourCC(form) + ", not 'WAVE'");
    }

    WavContents contents;
    while (in.Tell() < end && end - in.Tell() >= 8) {
        const RiffChunkHeader header = ReadChunkHeader(in);
        const uint64_t position = in.Tell();
        // Once the samples are found, a damaged tail is passed over.
        const auto skipRest = [&](uint64_t remaining) {
            SkipChunkRest(in, header, remaining, end,
                          contents.data ? AfterChunk::JunkTolerated : AfterChunk::ChunkExpected);
        };
        if (header.id == MakeFourCC("fmt ")) {
            RecordOnlyChunk(contents.fmt, header);
            CheckChunkFits(header, position, fileSize);
            contents.format = ReadFmt(in, header.size);
            skipRest(0);
        } else if (header.id == MakeFourCC("data")) {
            RecordOnlyChunk(contents.data, header);
            CheckChunkFits(header, position, fileSize);
            skipRest(header.size);
        } else if (header.id == MakeFourCC("smpl")) {
            RecordOnlyChunk(contents.smpl, header);
            CheckChunkFits(header, position, fileSize);
            contents.sampler = ReadSmpl(in, header.size);
            skipRest(0);
        } else {
            // Running past the end before the samples were found, a chunk
            // hides them: the file is cut short or damaged, not silent.
            if (!contents.data) CheckChunkFits(header, position, fileSize);
            skipRest(header.size);
        }
    }
    // A few bytes left over after the last chunk: junk after the samples,
    // or a header cut off before them.
    const std::string whatEnds = end == fileSize ? "the file" : "the RIFF chunk";
    if (in.Tell() < end && (!contents.fmt || !contents.data)) {
        throw CError(whatEnds + " ends at offset " + std::to_string(end) +
                     ", in the middle of a chunk header at offset " + std::to_string(in.Tell()));
    }
    if (!contents.fmt) throw CWavLoadException("no 'fmt ' chunk");
    if (!contents.data) {
        const std::string where = end == fileSize ? "" : " before the RIFF chunk ends at offset " + std::to_string(end);
        throw CError("no 'data' chunk" + where);
    }
    return contents;
}

void AddZone(Bank& bank, std::initializer_list<GeneratorEntry> generators) {
    bank.AddZone();
    for (const GeneratorEntry& entry : generators) bank.AddGenerator(entry);
}

// One instrument "sample" playing the sample, or the two channels panned
// hard left and right; one preset 0 in bank 0 playing the instrument.
void MakeStructure(Bank& bank, uint16_t channels, uint16_t sampleMode) {
    bank.AddInstrument(MakeName("sample"));
    if (channels == 1) {
        AddZone(bank, {{kGenSampleId, 0}, {kGenSampleModes, sampleMode}});
    } else {
        AddZone(bank, {{kGenSampleId, 0}, {kGenSampleModes, sampleMode}, {kGenPan, kPanLeft}});
        AddZone(bank, {{kGenSampleId, 1}, {kGenSampleModes, sampleMode}, {kGenPan, kPanRight}});
    }
    bank.AddPreset(MakeName("sample"), 0, 0);
    AddZone(bank, {{kGenInstrument, 0}});
}

}  // namespace

ConvertedBank ImportWav(CStreamIn& in, uint64_t largestBuffer) {
    const WavContents contents = WalkChunks(in);
    const WavFormat& format = contents.format;
    const PcmEncoding encoding = CheckFormat(format);
    const WavSampler& sampler = contents.sampler;
    const uint32_t dataSize = contents.data->size;
    const uint32_t frames = dataSize / format.blockAlign;
    // One channel at a time is held in memory, in 16 bits.
    if (2 * uint64_t{frames} > largestBuffer) {
        throw CError("the 'data' chunk holds " + std::to_string(dataSize) + " bytes, " +
                     (encoding.IsPcm16() ? std::string()
                                         : "whose samples take " + std::to_string(2 * uint64_t{frames}) +
                                               " bytes a channel in 16 bits, ") +
                     MoreThanThisBuildHolds());
    }
    const bool looped = sampler.loopCount != 0;

    SampleRecord record;
    record.name = MakeName("sample");
    record.length = frames;
    record.loopStart = looped ? sampler.loopStart : 0;
    record.loopEnd = looped ? sampler.loopEnd + 1 : frames;
    record.sampleRate = format.sampleRate;
    record.rootKey = static_cast<uint8_t>(sampler.unityNote);
    record.pitchCorrection = 0;
    record.flags = format.channels == 1 ? kSampleFlagPresent : kSampleFlagPresent | kSampleFlagStereo;

    ConvertedBank converted;
    MakeStructure(converted.contents.bank, format.channels, looped ? 1 : 0);
    std::vector<PcmLocation> locations;
    for (uint32_t channel = 0; channel < format.channels; ++channel) {
        converted.contents.bank.samples.push_back(BankSample{record});
        PcmLocation where;
        where.offset = contents.data->offset + 8 + encoding.containerBytes * channel;
        where.frames = frames;
        where.stride = format.blockAlign;
        where.encoding = encoding;
        locations.push_back(where);
    }
    const auto pcm = std::make_shared<CSourcePcm>(in, std::move(locations),
                                                  std::vector<Name>(format.channels, record.name), largestBuffer);
    converted.sourceEncoding = encoding;
    converted.clipped = pcm->Clipped();
    converted.contents.pcm = pcm;
    return converted;
}

void ConvertWav(CStreamIn& in, CStreamOut& out, ConvertedBank* converted, uint64_t largestBuffer) {
    ConvertedBank imported = ImportWav(in, largestBuffer);
    WriteBank(out, imported.contents, 1);
    if (converted) *converted = std::move(imported);
}

bool TryConvertWav(CStreamIn& in, CStreamOut& out) {
    try {
        ConvertWav(in, out);
        return true;
    } catch (const CWavLoadException&) {
        return false;
    }
}

}  // namespace kbn
