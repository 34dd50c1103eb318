/*
 * Serializes a Bank front to back in little steps, one Write per field. First come the magic and
 * the 32-bit sample count. Then each sample's record and encoded stream come from
 * CSampleSectionWriter, which may encode on worker threads but writes in index order. Then come
 * the instrument count and each instrument, and the preset count and each preset. Every instrument
 * and preset has a header with its zone count, and its zones follow.
 */
#include "bank/BankWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bank/SampleSectionWriter.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "stream/StreamIo.h"

namespace kbn {
namespace {

void WriteCount(CStreamOut& out, uint32_t count) { WriteU32(out, count); }

// All kNameSize bytes are written, NUL padding included, so every name takes the same width.
void WriteName(CStreamOut& out, const Name& name) { out.Write(name.data(), kNameSize); }

// The zone count lets a reader know how many zones follow before the next header.
void WriteInstrumentHeader(CStreamOut& out, const Name& name, uint32_t zoneCount) {
    WriteName(out, name);
    WriteU32(out, zoneCount);
}

void WritePresetHeader(CStreamOut& out, const Name& name, uint16_t preset, uint16_t bank,
                       uint32_t zoneCount) {
    WriteName(out, name);
    WriteU16(out, preset);
    WriteU16(out, bank);
    WriteU32(out, zoneCount);
}

// Casting a negative amount to uint16_t keeps its two's-complement bits, so -1 is written as
// 0xFFFF.
void WriteModulatorRecord(CStreamOut& out, const ModulatorRecord& modulator) {
    WriteU16(out, modulator.source);
    WriteU16(out, modulator.destination);
    WriteU16(out, static_cast<uint16_t>(modulator.amount));
    WriteU16(out, modulator.amountSource);
    WriteU16(out, modulator.transform);
}

// Its generator list, then its modulators.
void WriteZone(CStreamOut& out, const Bank& bank, const BankZone& zone) {
    const std::span<const GeneratorEntry> generators = bank.GeneratorsOf(zone);
    if (generators.size() > UINT16_MAX) throw CError("a zone holds at most 65535 generators");
    WriteU16(out, static_cast<uint16_t>(generators.size()));
    for (const GeneratorEntry& entry : generators) {
        WriteU16(out, entry.id);
        WriteU16(out, entry.amount);
    }
    const std::span<const ModulatorRecord> modulators = bank.ModulatorsOf(zone);
    WriteU32(out, static_cast<uint32_t>(modulators.size()));
    for (const ModulatorRecord& modulator : modulators) WriteModulatorRecord(out, modulator);
}

// The public samples vector has no cap from Bank's Add methods, so it is checked here; a size of
// exactly 4294967295 is still allowed.
uint32_t CountOf(std::size_t size, const char* what) {
    if (size > UINT32_MAX) throw CError(std::string("a bank holds at most 4294967295 ") + what);
    return static_cast<uint32_t>(size);
}

void WriteZones(CStreamOut& out, const Bank& bank, std::span<const BankZone> zones) {
    for (const BankZone& zone : zones) WriteZone(out, bank, zone);
}

// These counts are cast without a check, because Bank's Add methods cap each array at 4294967295
// records.
void WriteInstrumentsAndPresets(CStreamOut& out, const Bank& bank) {
    WriteCount(out, static_cast<uint32_t>(bank.Instruments().size()));
    for (const BankInstrument& instrument : bank.Instruments()) {
        const std::span<const BankZone> zones = bank.ZonesOf(instrument);
        WriteInstrumentHeader(out, instrument.name, static_cast<uint32_t>(zones.size()));
        WriteZones(out, bank, zones);
    }
    WriteCount(out, static_cast<uint32_t>(bank.Presets().size()));
    for (const BankPreset& preset : bank.Presets()) {
        const std::span<const BankZone> zones = bank.ZonesOf(preset);
        WritePresetHeader(out, preset.name, preset.preset, preset.bank, static_cast<uint32_t>(zones.size()));
        WriteZones(out, bank, zones);
    }
}

}  // namespace

// The section writer is built before anything is written, and it may start worker threads. Its
// destructor stops them even when a write throws. If Finish throws, the structure bytes are never
// written.
void WriteBank(CStreamOut& out, BankContents& contents, unsigned threads, const ProgressCallback& progress) {
    CSampleSectionWriter section(out, contents, threads, progress);
    WriteMagic(out);
    const uint32_t samples = CountOf(contents.bank.samples.size(), "samples");
    WriteCount(out, samples);
    for (uint32_t i = 0; i < samples; ++i) section.Add(i);
    // The instruments and presets are put together while the workers encode
    // the last samples, and go out after them in one write, where the file's
    // 4 KiB buffer would take a system call per 4 KiB.
    CMemoryStreamOut structure;
    WriteInstrumentsAndPresets(structure, contents.bank);
    section.Finish();
    WriteBytes(out, structure.Bytes());
}

void WriteMagic(CStreamOut& out) { out.Write(kBankMagic.data(), static_cast<uint32_t>(kBankMagic.size())); }

// Name 20 + four 32-bit fields 16 + three bytes 3 + 5 reserved zero bytes = 44 bytes. The pitch
// correction is cast to uint8_t, which keeps its bit pattern.
void WriteSampleRecord(CStreamOut& out, const SampleRecord& record) {
    static constexpr uint8_t kReserved[5] = {};
    WriteName(out, record.name);
    WriteU32(out, record.length);
    WriteU32(out, record.loopStart);
    WriteU32(out, record.loopEnd);
    WriteU32(out, record.sampleRate);
    WriteU8(out, record.rootKey);
    WriteU8(out, static_cast<uint8_t>(record.pitchCorrection));
    WriteU8(out, record.flags);
    out.Write(kReserved, sizeof kReserved);
}

// `text` must not be null. "Piano" becomes 5 bytes followed by 15 NULs, while text of 20 bytes or
// more is cut to 20 with no terminator.
Name MakeName(const char* text) {
    Name name{};
    const std::size_t length = std::min<std::size_t>(std::strlen(text), kNameSize);
    std::memcpy(name.data(), text, length);
    return name;
}

}  // namespace kbn
