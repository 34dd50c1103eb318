#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bank/BankLayout.h"

// A KBN bank in memory, in flat arrays that are each allocated once: all
// zones in one array (every instrument's, then every preset's), all
// generators in another, all modulators in a third. An instrument or a
// preset holds where its zones start, a zone where its generators and
// modulators start; each runs up to where the next one's start. A player
// walking a preset's zones, then an instrument's, reads short contiguous
// runs of memory, and a bank takes about as many bytes as its file.
namespace kbn {

// A sample's record, and where its parts lie in a bank read back.
struct BankSample {
    SampleRecord record;
    uint64_t recordOffset = 0;
    uint64_t streamOffset = 0;  // the block-size field
    uint64_t bitCount = 0;
    uint64_t packedOffset = 0;  // the first packed byte
    uint64_t packedSize = 0;    // floor(bitCount / 8) + 1
};

struct BankZone {
    uint32_t firstGenerator = 0;
    uint32_t firstModulator = 0;
};

struct BankInstrument {
    Name name{};
    uint32_t firstZone = 0;
    uint64_t offset = 0;  // where its record starts, in a bank read back
};

struct BankPreset {
    Name name{};
    uint16_t preset = 0;
    uint16_t bank = 0;
    uint32_t firstZone = 0;
    uint64_t offset = 0;  // where its record starts, in a bank read back
};

// How many records of each kind a bank holds.
struct BankCounts {
    uint32_t instruments = 0;
    uint32_t presets = 0;
    uint32_t zones = 0;
    uint32_t generators = 0;
    uint32_t modulators = 0;
};

class Bank {
public:
    // The samples stand on their own (a zone's sampleID indexes them).
    std::vector<BankSample> samples;
    // The size of the file it was read from.
    uint64_t fileSize = 0;

    std::span<const BankInstrument> Instruments() const { return instruments_; }
    std::span<const BankPreset> Presets() const { return presets_; }
    // The zones of all instruments, then of all presets.
    std::span<const BankZone> InstrumentZones() const;
    std::span<const BankZone> PresetZones() const;

    // The zones of one instrument or preset, which must be a record of this
    // bank (from Instruments() or Presets()), not a copy of one.
    std::span<const BankZone> ZonesOf(const BankInstrument& instrument) const;
    std::span<const BankZone> ZonesOf(const BankPreset& preset) const;
    // A zone's generators and modulators in the bank's order; the zone must
    // be one of this bank's (from ZonesOf), not a copy.
    std::span<const GeneratorEntry> GeneratorsOf(const BankZone& zone) const;
    std::span<GeneratorEntry> GeneratorsOf(const BankZone& zone);
    std::span<const ModulatorRecord> ModulatorsOf(const BankZone& zone) const;
    std::span<ModulatorRecord> ModulatorsOf(const BankZone& zone);

    BankCounts Counts() const;

    // Building, front to back: every instrument before the first preset;
    // a zone goes to the instrument or preset added last, a generator or a
    // modulator to the zone added last. Reserve first to allocate each
    // array once. Throws std::logic_error when out of order, CError past
    // 2^32 - 1 records of a kind.
    void Reserve(const BankCounts& counts);
    void AddInstrument(const Name& name, uint64_t offset = 0);
    void AddPreset(const Name& name, uint16_t preset, uint16_t bank, uint64_t offset = 0);
    void AddZone();
    void AddGenerator(GeneratorEntry entry);
    void AddModulator(const ModulatorRecord& modulator);

private:
    std::size_t GeneratorEnd(const BankZone& zone) const;
    std::size_t ModulatorEnd(const BankZone& zone) const;
    uint32_t ZoneEnd(const BankInstrument& instrument) const;
    uint32_t ZoneEnd(const BankPreset& preset) const;
    uint32_t FirstPresetZone() const;

    std::vector<BankInstrument> instruments_;
    std::vector<BankPreset> presets_;
    std::vector<BankZone> zones_;
    std::vector<GeneratorEntry> generators_;
    std::vector<ModulatorRecord> modulators_;
};

}  // namespace kbn
