#include "import/SoundFontConverter.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bank/BankWriter.h"
#include "bank/GeneratorMap.h"
#include "bank/NameText.h"
#include "import/OggVorbisDecoder.h"
#include "import/SoundFontReader.h"
#include "import/SoundFontValidation.h"
#include "import/SourcePcm.h"
#include "stream/Error.h"

namespace kbn {
namespace {

// The sample-data list's first sub-chunk header precedes the sample points.
constexpr uint64_t kSmplHeaderSize = 8;

bool IsCompressed(const SfSampleHeader& header) { return (header.sampleType & kSampleTypeCompressed) != 0; }

// An uncompressed sample's start, end and loop count points of the whole
// "smpl" chunk; a compressed one's start and end bytes of it, its loop
// frames of the decoded sample, whose length is known once decoded.
SampleRecord MakeSampleRecord(const SfSampleHeader& header) {
    SampleRecord record;
    record.name = header.name;
    if (IsCompressed(header)) {
        record.loopStart = header.startLoop;
        record.loopEnd = header.endLoop;
    } else {
        // Loop points before the start wrap around, as 32-bit differences do.
        record.length = header.end - header.start;
        record.loopStart = header.startLoop - header.start;
        record.loopEnd = header.endLoop - header.start;
    }
    record.sampleRate = header.sampleRate;
    record.rootKey = header.originalPitch;
    record.pitchCorrection = header.pitchCorrection;
    record.flags = kSampleFlagPresent;
    if (header.sampleType & kSampleTypeRom) record.flags |= kSampleFlagRom;
    return record;
}

PcmLocation Locate(const SfSampleHeader& header, const SoundFontTables& tables) {
    const uint64_t data = tables.sampleDataPosition + kSmplHeaderSize;
    PcmLocation where;
    if (IsRomOutsideData(header, tables)) {
        where.kind = PcmLocation::Kind::Silence;
        where.frames = header.end - header.start;
    } else if (IsCompressed(header)) {
        where.kind = PcmLocation::Kind::OggVorbis;
        where.offset = data + header.start;
        where.bytes = header.end - header.start;
    } else {
        where.offset = data + 2 * uint64_t{header.start};
        where.frames = header.end - header.start;
    }
    return where;
}

// How long a compressed sample decodes, from its Ogg stream's last page,
// read from the end of its bytes a window at a time until a whole page is
// in it (a page holds at most 65307 bytes). It bounds the memory the
// sample takes before it is decoded; a stream that gives more than a
// sample record or this build's memory can hold is refused here, before
// anything is written or decoded. With no page found, the length stays
// 0: decoding then refuses the stream.
void MeasureOggVorbis(CStreamIn& in, PcmLocation& where, uint64_t largestBuffer, const std::string& who) {
    std::vector<uint8_t> tail;
    for (uint32_t window = std::min<uint32_t>(where.bytes, 8192);;
         window = static_cast<uint32_t>(std::min<uint64_t>(where.bytes, uint64_t{8} * window))) {
        tail.resize(window);
        in.Seek(where.offset + where.bytes - window);
        in.Read(tail.data(), window);
        if (const std::optional<uint64_t> frames = LastGranulePosition(tail)) {
            if (*frames > kMostSampleFrames) {
                throw CError(who + ": its Ogg Vorbis stream decodes to " + std::to_string(*frames) +
                             " frames, more than a sample record holds (" + std::to_string(kMostSampleFrames) + ")");
            }
            if (2 * *frames > largestBuffer) {
                throw CError(who + ": its Ogg Vorbis stream decodes to " + std::to_string(2 * *frames) + " bytes, " +
                             MoreThanThisBuildHolds());
            }
            where.frames = static_cast<uint32_t>(*frames);
            return;
        }
        if (window == where.bytes) return;
    }
}

// The one place where SoundFont numbers become the bank's: generators that
// the bank keeps get their bank ids, the others are dropped; a modulator's
// destination that names a kept generator gets its id too, any other
// (a link, an unknown number) stays as it is.
void AddZone(Bank& bank, const std::vector<SfBag>& bags, const std::vector<SfGenerator>& generators,
             const std::vector<ModulatorRecord>& modulators, uint32_t zone) {
    const SfBag& bag = bags[zone];
    const SfBag& nextBag = bags[zone + 1];
    bank.AddZone();
    for (uint32_t g = bag.generatorIndex; g < nextBag.generatorIndex; ++g) {
        if (const auto id = LookupGenerator(generators[g].oper)) bank.AddGenerator({*id, generators[g].amount});
    }
    for (uint32_t m = bag.modulatorIndex; m < nextBag.modulatorIndex; ++m) {
        ModulatorRecord modulator = modulators[m];
        if (const auto id = LookupGenerator(modulator.destination)) modulator.destination = *id;
        bank.AddModulator(modulator);
    }
}

// The zones of header i: from its bag index up to the next header's.
template <typename Header>
void AddZones(Bank& bank, const std::vector<Header>& headers, std::size_t i, const std::vector<SfBag>& bags,
              const std::vector<SfGenerator>& generators, const std::vector<ModulatorRecord>& modulators) {
    for (uint32_t z = headers[i].bagIndex; z < headers[i + 1].bagIndex; ++z) {
        AddZone(bank, bags, generators, modulators, z);
    }
}

// At most as many records as the SoundFont's tables hold (the bank drops
// some generators), which their 16-bit indexes keep small.
BankCounts CountsOf(const SoundFontTables& tables) {
    const auto count = [](std::size_t a, std::size_t b) { return static_cast<uint32_t>(a + b); };
    return {count(tables.inst.records.size(), 0), count(tables.phdr.records.size(), 0),
            count(tables.ibag.records.size(), tables.pbag.records.size()),
            count(tables.igen.records.size(), tables.pgen.records.size()),
            count(tables.imod.records.size(), tables.pmod.records.size())};
}

Bank MakeBank(const SoundFontTables& tables) {
    Bank bank;
    const auto& shdr = tables.shdr.records;
    bank.samples.reserve(shdr.size() - 1);
    for (std::size_t i = 0; i + 1 < shdr.size(); ++i) bank.samples.push_back(BankSample{MakeSampleRecord(shdr[i])});
    bank.Reserve(CountsOf(tables));
    const auto& inst = tables.inst.records;
    for (std::size_t i = 0; i + 1 < inst.size(); ++i) {
        bank.AddInstrument(inst[i].name);
        AddZones(bank, inst, i, tables.ibag.records, tables.igen.records, tables.imod.records);
    }
    const auto& phdr = tables.phdr.records;
    for (std::size_t i = 0; i + 1 < phdr.size(); ++i) {
        bank.AddPreset(phdr[i].name, phdr[i].preset, phdr[i].bank);
        AddZones(bank, phdr, i, tables.pbag.records, tables.pgen.records, tables.pmod.records);
    }
    return bank;
}

}  // namespace

ConvertedBank ImportSoundFont(CStreamIn& in, uint64_t largestBuffer) {
    SoundFontTables tables;
    if (!ReadSoundFont(in, tables)) throw CError("not a SoundFont file: no RIFF 'sfbk' header");
    ValidateSoundFont(tables, largestBuffer);
    ConvertedBank converted;
    converted.contents.bank = MakeBank(tables);
    std::vector<PcmLocation> locations;
    std::vector<Name> names;
    const auto& shdr = tables.shdr.records;
    for (uint32_t i = 0; i + 1 < shdr.size(); ++i) {
        PcmLocation& where = locations.emplace_back(Locate(shdr[i], tables));
        if (where.kind == PcmLocation::Kind::OggVorbis) {
            MeasureOggVorbis(in, where, largestBuffer, "sample " + std::to_string(i) + " " + QuotedName(shdr[i].name));
        }
        if (where.kind == PcmLocation::Kind::Silence) converted.silentRomSamples.push_back(i);
        names.push_back(shdr[i].name);
    }
    auto pcm = std::make_shared<CSourcePcm>(in, std::move(locations), std::move(names), largestBuffer);
    converted.clipped = pcm->Clipped();
    converted.contents.pcm = std::move(pcm);
    converted.sourceBitsPerSample = tables.hasSm24 ? 24 : 16;
    return converted;
}

void ConvertSoundFont(CStreamIn& in, CStreamOut& out, ConvertedBank* converted, unsigned threads,
                      uint64_t largestBuffer) {
    ConvertedBank imported = ImportSoundFont(in, largestBuffer);
    WriteBank(out, imported.contents, threads);
    if (converted) *converted = std::move(imported);
}

}  // namespace kbn
