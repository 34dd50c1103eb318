/*
 * Writes a Bank as a SoundFont 2 file in one forward pass. Measure first counts everything that
 * decides a size: the INFO list, the sample points with their padding, and each side's zones,
 * generators and modulators. Every RIFF and LIST header can therefore be written with its final
 * size before its contents. Then come the INFO list, the smpl chunk whose points are pulled sample
 * by sample from the SamplePcmSource, and the pdta list. In pdta the bag indexes and the sample
 * headers' start offsets are running sums, matching the other chunks because all of them walk the
 * zones and samples in the same order.
 */
#include "export/SoundFontWriter.h"

#include <algorithm>

#include "bank/GeneratorMap.h"
#include "stream/Error.h"
#include "stream/StreamIo.h"

namespace kbn {
namespace {

// Each sample in smpl is followed by 46 zero points, the padding the SoundFont 2 format requires;
// Measure, the sample headers' offsets and WriteSamplePoints all count it.
constexpr uint32_t kZeroPointsAfterSample = 46;
constexpr uint16_t kSampleTypeMono = 1;
// The SoundFont sample type for a mono sample kept in ROM, used when the record has
// kSampleFlagRom.
constexpr uint16_t kSampleTypeRomMono = 0x8001;

// The sizes of every part, known before the first byte is written.
struct Layout {
    uint32_t infoSize = 0;  // the INFO list's contents, type included
    uint64_t points = 0;    // sample points in "smpl"
    uint32_t instrumentZones = 0, instrumentGenerators = 0, instrumentModulators = 0;
    uint32_t presetZones = 0, presetGenerators = 0, presetModulators = 0;
};

// The INAM text: at most 255 bytes, a NUL, and one more NUL when needed to make the size even;
// e.g. "Bass" becomes 6 bytes, and "Drums" is also 6.
std::string NameChunk(const std::string& bankName) {
    std::string text = bankName.substr(0, 255);
    text.push_back('\0');
    if (text.size() % 2) text.push_back('\0');
    return text;
}

// The zones of one side (the instruments' or the presets').
void CountZones(const Bank& bank, std::span<const BankZone> side, uint32_t& zones, uint32_t& generators,
                uint32_t& modulators) {
    const uint64_t z = side.size();
    uint64_t g = 0, m = 0;
    for (const BankZone& zone : side) {
        g += bank.GeneratorsOf(zone).size();
        m += bank.ModulatorsOf(zone).size();
    }
    // Bag, generator and modulator indexes are 16 bits; the terminal
    // records take one more place each.
    if (z >= 0xFFFF || g >= 0xFFFF || m >= 0xFFFF) {
        throw CError("the bank has more zones, generators or modulators than a SoundFont can index");
    }
    zones = static_cast<uint32_t>(z);
    generators = static_cast<uint32_t>(g);
    modulators = static_cast<uint32_t>(m);
}

Layout Measure(const Bank& bank, const std::string& bankName) {
    Layout layout;
    // The INFO contents: the "INFO" type, ifil's header and 4 bytes, isng's header and 8 bytes,
    // then INAM's header and text; a name of "Bass" gives 4 + 12 + 16 + 8 + 6 = 46.
    layout.infoSize = 4 + (8 + 4) + (8 + 8) + 8 + static_cast<uint32_t>(NameChunk(bankName).size());
    for (const BankSample& sample : bank.samples) {
        layout.points += uint64_t{sample.record.length} + kZeroPointsAfterSample;
    }
    // The smpl byte count must fit 32 bits with 1024 to spare; the whole file is checked again in
    // WriteSoundFont.
    if (2 * layout.points > UINT32_MAX - 1024) throw CError("the samples are too long for a SoundFont");
    CountZones(bank, bank.InstrumentZones(), layout.instrumentZones, layout.instrumentGenerators,
               layout.instrumentModulators);
    CountZones(bank, bank.PresetZones(), layout.presetZones, layout.presetGenerators, layout.presetModulators);
    return layout;
}

uint32_t PdtaSize(const Bank& bank, const Layout& l) {
    // Each record size times its count plus the terminal record: phdr 38, bag 4, mod 10, gen 4,
    // inst 22, shdr 46. With nothing in the bank the nine terminals give 142, plus 4 for "pdta"
    // and 72 for nine chunk headers, 218 in all.
    const uint64_t records = 38 * (bank.Presets().size() + 1) + 4 * (l.presetZones + 1) +
                             10 * (l.presetModulators + 1) + 4 * (l.presetGenerators + 1) +
                             22 * (bank.Instruments().size() + 1) + 4 * (l.instrumentZones + 1) +
                             10 * (l.instrumentModulators + 1) + 4 * (l.instrumentGenerators + 1) +
                             46 * (bank.samples.size() + 1);
    return static_cast<uint32_t>(4 + 9 * 8 + records);
}

// Only the low 32 bits of size are written; WriteSoundFont checks the total before the first
// header.
void ChunkHeader(CStreamOut& out, const char (&id)[5], uint64_t size) {
    out.Write(id, 4);
    WriteU32(out, static_cast<uint32_t>(size));
}

void WriteSfName(CStreamOut& out, const Name& name) { out.Write(name.data(), kNameSize); }

// Copies up to the first NUL or the name's full size and zero-fills the rest, so "EOP" is written
// as three letters and zeros.
void WriteSfName(CStreamOut& out, const char* text) {
    Name name{};
    for (std::size_t i = 0; text[i] != '\0' && i < name.size(); ++i) name[i] = static_cast<uint8_t>(text[i]);
    WriteSfName(out, name);
}

// A destination with a SoundFont generator number is written as that number; any other value goes
// out unchanged.
uint16_t SoundFontDestination(uint16_t destination) {
    if (const auto number = SoundFontGeneratorOf(destination)) return *number;
    return destination;
}

// Each bag holds the index of its zone's first generator and first modulator, and the terminal bag
// holds the totals; e.g. zones with 3 and 2 generators give 0, 3 and the terminal 5.
void WriteBags(CStreamOut& out, const char (&id)[5], const Bank& bank, std::span<const BankZone> side) {
    ChunkHeader(out, id, 4 * (uint64_t{side.size()} + 1));
    uint32_t generator = 0, modulator = 0;
    for (const BankZone& zone : side) {
        WriteU16(out, static_cast<uint16_t>(generator));
        WriteU16(out, static_cast<uint16_t>(modulator));
        generator += static_cast<uint32_t>(bank.GeneratorsOf(zone).size());
        modulator += static_cast<uint32_t>(bank.ModulatorsOf(zone).size());
    }
    WriteU16(out, static_cast<uint16_t>(generator));
    WriteU16(out, static_cast<uint16_t>(modulator));
}

// count, from Measure, only sizes the header and must equal the records the loop writes; the
// terminal record is 10 zero bytes.
void WriteModulators(CStreamOut& out, const char (&id)[5], const Bank& bank, std::span<const BankZone> side,
                     uint32_t count) {
    ChunkHeader(out, id, 10 * (uint64_t{count} + 1));
    for (const BankZone& zone : side) {
        for (const ModulatorRecord& m : bank.ModulatorsOf(zone)) {
            WriteU16(out, m.source);
            WriteU16(out, SoundFontDestination(m.destination));
            WriteU16(out, static_cast<uint16_t>(m.amount));
            WriteU16(out, m.amountSource);
            WriteU16(out, m.transform);
        }
    }
    static constexpr uint8_t kTerminal[10] = {};
    out.Write(kTerminal, sizeof kTerminal);
}

// A SoundFont zone lists keyRange first, velRange second and ends with
// sampleID or instrument; players drop what comes after these (FluidSynth
// then loses a zone's loop and pan). The others keep the bank's order, so
// that a bank made from a SoundFont converts back to itself.
int StandardRank(uint16_t id) {
    switch (id) {
        case kGenKeyRange: return 0;
        case kGenVelRange: return 1;
        case kGenSampleId:
        case kGenInstrument: return 3;
        default: return 2;
    }
}

std::vector<GeneratorEntry> InStandardOrder(std::span<const GeneratorEntry> generators) {
    std::vector<GeneratorEntry> ordered(generators.begin(), generators.end());
    // stable_sort keeps the bank's order among generators of the same rank.
    std::stable_sort(ordered.begin(), ordered.end(), [](const GeneratorEntry& a, const GeneratorEntry& b) {
        return StandardRank(a.id) < StandardRank(b.id);
    });
    return ordered;
}

void WriteGenerators(CStreamOut& out, const char (&id)[5], const Bank& bank, std::span<const BankZone> side,
                     uint32_t count) {
    ChunkHeader(out, id, 4 * (uint64_t{count} + 1));
    for (const BankZone& zone : side) {
        for (const GeneratorEntry& g : InStandardOrder(bank.GeneratorsOf(zone))) {
            const auto number = SoundFontGeneratorOf(g.id);
            // Unlike a modulator destination, a generator without a SoundFont number ends the
            // write with CError, after the earlier bytes have gone out.
            if (!number) throw CError("generator id " + std::to_string(g.id) + " has no SoundFont number");
            WriteU16(out, *number);
            WriteU16(out, g.amount);
        }
    }
    WriteU32(out, 0);
}

void WritePdta(CStreamOut& out, const Bank& bank, const Layout& l) {
    ChunkHeader(out, "LIST", PdtaSize(bank, l));
    out.Write("pdta", 4);

    // A preset header is 20 name bytes, then preset, bank and first bag as 16-bit values, then
    // three 32-bit fields written as zero.
    ChunkHeader(out, "phdr", 38 * (uint64_t{bank.Presets().size()} + 1));
    uint32_t bag = 0;
    for (const BankPreset& preset : bank.Presets()) {
        WriteSfName(out, preset.name);
        WriteU16(out, preset.preset);
        WriteU16(out, preset.bank);
        WriteU16(out, static_cast<uint16_t>(bag));
        WriteU32(out, 0);
        WriteU32(out, 0);
        WriteU32(out, 0);
        // The running zone count is the next preset's first bag; it agrees with pbag only while
        // PresetZones lists each preset's zones in this same order.
        bag += static_cast<uint32_t>(bank.ZonesOf(preset).size());
    }
    WriteSfName(out, "EOP");
    WriteU16(out, 0);
    WriteU16(out, 0);
    WriteU16(out, static_cast<uint16_t>(bag));
    WriteU32(out, 0);
    WriteU32(out, 0);
    WriteU32(out, 0);
    WriteBags(out, "pbag", bank, bank.PresetZones());
    WriteModulators(out, "pmod", bank, bank.PresetZones(), l.presetModulators);
    WriteGenerators(out, "pgen", bank, bank.PresetZones(), l.presetGenerators);

    // An instrument header is 20 name bytes and a 16-bit first bag, counted the same way as the
    // presets'.
    ChunkHeader(out, "inst", 22 * (uint64_t{bank.Instruments().size()} + 1));
    bag = 0;
    for (const BankInstrument& instrument : bank.Instruments()) {
        WriteSfName(out, instrument.name);
        WriteU16(out, static_cast<uint16_t>(bag));
        bag += static_cast<uint32_t>(bank.ZonesOf(instrument).size());
    }
    WriteSfName(out, "EOI");
    WriteU16(out, static_cast<uint16_t>(bag));
    WriteBags(out, "ibag", bank, bank.InstrumentZones());
    WriteModulators(out, "imod", bank, bank.InstrumentZones(), l.instrumentModulators);
    WriteGenerators(out, "igen", bank, bank.InstrumentZones(), l.instrumentGenerators);

    ChunkHeader(out, "shdr", 46 * (uint64_t{bank.samples.size()} + 1));
    // Offsets count points from the start of smpl, and each sample advances by its length plus the
    // padding, as WriteSamplePoints lays them out; lengths 100 and 50 give starts 0 and 146 and
    // ends 100 and 196.
    uint32_t start = 0;
    for (const BankSample& sample : bank.samples) {
        const SampleRecord& r = sample.record;
        WriteSfName(out, r.name);
        WriteU32(out, start);
        WriteU32(out, start + r.length);
        WriteU32(out, start + r.loopStart);  // wraps back to the bank's value on conversion
        WriteU32(out, start + r.loopEnd);
        WriteU32(out, r.sampleRate);
        WriteU8(out, r.rootKey);
        WriteU8(out, static_cast<uint8_t>(r.pitchCorrection));
        WriteU16(out, 0);  // no link
        WriteU16(out, (r.flags & kSampleFlagRom) ? kSampleTypeRomMono : kSampleTypeMono);
        start += r.length + kZeroPointsAfterSample;
    }
    WriteSfName(out, "EOS");
    // The EOS terminal is 20 name bytes and 26 zero bytes, a full 46-byte sample header.
    static constexpr uint8_t kTerminalTail[26] = {};
    out.Write(kTerminalTail, sizeof kTerminalTail);
}

// Pulls each sample from pcm in index order; its length must equal the record's, because the smpl
// size written earlier counted that length. The buffer is zero-filled, so the 46 padding points
// after the sample stay zero.
void WriteSamplePoints(CStreamOut& out, const Bank& bank, const SamplePcmSource& pcm) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < bank.samples.size(); ++i) {
        const std::vector<int16_t> points = pcm(i);
        if (points.size() != bank.samples[i].record.length) {
            throw CError("sample " + std::to_string(i) + " has the wrong number of points");
        }
        bytes.assign(2 * (points.size() + kZeroPointsAfterSample), 0);
        for (std::size_t j = 0; j < points.size(); ++j) PutU16(bytes.data() + 2 * j, static_cast<uint16_t>(points[j]));
        out.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

}  // namespace

// Every size is computed and the RIFF total checked before the first byte, so a bank too large for
// a SoundFont writes nothing.
void WriteSoundFont(CStreamOut& out, const Bank& bank, const SamplePcmSource& pcm, const std::string& bankName) {
    const Layout layout = Measure(bank, bankName);
    const uint64_t smplSize = 2 * layout.points;
    const uint64_t sdtaSize = 4 + 8 + smplSize;
    const uint64_t pdtaSize = PdtaSize(bank, layout);
    const uint64_t riffSize = 4 + (8 + layout.infoSize) + (8 + sdtaSize) + (8 + pdtaSize);
    if (riffSize > UINT32_MAX) throw CError("the bank is too large for a SoundFont file");

    ChunkHeader(out, "RIFF", riffSize);
    out.Write("sfbk", 4);

    ChunkHeader(out, "LIST", layout.infoSize);
    out.Write("INFO", 4);
    ChunkHeader(out, "ifil", 4);
    // ifil holds the SoundFont version, 2.1.
    WriteU16(out, 2);
    WriteU16(out, 1);
    ChunkHeader(out, "isng", 8);
    // Seven letters and the literal's NUL make the 8 bytes isng's header gives.
    out.Write("EMU8000", 8);
    const std::string name = NameChunk(bankName);
    ChunkHeader(out, "INAM", name.size());
    out.Write(name.data(), static_cast<uint32_t>(name.size()));

    ChunkHeader(out, "LIST", sdtaSize);
    out.Write("sdta", 4);
    ChunkHeader(out, "smpl", smplSize);
    WriteSamplePoints(out, bank, pcm);

    WritePdta(out, bank, layout);
}

}  // namespace kbn
