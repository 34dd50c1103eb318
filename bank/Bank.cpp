/*
 * Stores a bank's instruments, presets, zones, generators and modulators in flat vectors. Each Add
 * appends a record and saves the current size of the next level's vector as that record's start,
 * so whatever is added next belongs to it. A run is read back as a span from a record's start up
 * to the next record's start. The last record's run ends at the array's end, or, for the last
 * instrument, at the first preset's zone. The end helpers find "the next record" by address, so
 * every argument must be an element of this bank's own vectors. Add calls made out of order throw
 * std::logic_error.
 */
#include "bank/Bank.h"

#include <stdexcept>
#include <string>

#include "stream/Error.h"

namespace kbn {
namespace {

// Every index into an array is 32 bits.
template <class Items>
uint32_t NextIndex(const Items& items, const char* what) {
    // Throws only once size reaches UINT32_MAX, so up to 4294967295 items fit and no item gets
    // index UINT32_MAX. Some callers use the result as the new item's start; others call it only
    // for the check.
    if (items.size() >= UINT32_MAX) throw CError(std::string("a bank holds at most 4294967295 ") + what);
    return static_cast<uint32_t>(items.size());
}

}  // namespace

// Instrument zones run from zone 0 up to the first preset's first zone.
std::span<const BankZone> Bank::InstrumentZones() const { return {zones_.data(), FirstPresetZone()}; }

std::span<const BankZone> Bank::PresetZones() const {
    const uint32_t first = FirstPresetZone();
    return {zones_.data() + first, zones_.size() - first};
}

// With instruments starting at zones 0 and 3, and the first preset at zone 5, instrument 0 gets
// zones 0 to 2 and instrument 1 gets zones 3 and 4.
std::span<const BankZone> Bank::ZonesOf(const BankInstrument& instrument) const {
    return {zones_.data() + instrument.firstZone, ZoneEnd(instrument) - instrument.firstZone};
}

std::span<const BankZone> Bank::ZonesOf(const BankPreset& preset) const {
    return {zones_.data() + preset.firstZone, ZoneEnd(preset) - preset.firstZone};
}

// The next zone starts where this one ends, the last one at the end of the
// arrays.
std::span<const GeneratorEntry> Bank::GeneratorsOf(const BankZone& zone) const {
    return {generators_.data() + zone.firstGenerator, GeneratorEnd(zone) - zone.firstGenerator};
}

// The mutable overload lets a caller change generator entries in place; it has the same bounds as
// the const one.
std::span<GeneratorEntry> Bank::GeneratorsOf(const BankZone& zone) {
    return {generators_.data() + zone.firstGenerator, GeneratorEnd(zone) - zone.firstGenerator};
}

std::span<const ModulatorRecord> Bank::ModulatorsOf(const BankZone& zone) const {
    return {modulators_.data() + zone.firstModulator, ModulatorEnd(zone) - zone.firstModulator};
}

std::span<ModulatorRecord> Bank::ModulatorsOf(const BankZone& zone) {
    return {modulators_.data() + zone.firstModulator, ModulatorEnd(zone) - zone.firstModulator};
}

BankCounts Bank::Counts() const {
    return {static_cast<uint32_t>(instruments_.size()), static_cast<uint32_t>(presets_.size()),
            static_cast<uint32_t>(zones_.size()), static_cast<uint32_t>(generators_.size()),
            static_cast<uint32_t>(modulators_.size())};
}

// Only capacity is set, so the Add calls that follow do not reallocate when the counts are right.
void Bank::Reserve(const BankCounts& counts) {
    instruments_.reserve(counts.instruments);
    presets_.reserve(counts.presets);
    zones_.reserve(counts.zones);
    generators_.reserve(counts.generators);
    modulators_.reserve(counts.modulators);
}

// Instrument zones must all come before preset zones, which FirstPresetZone and ZoneEnd rely on.
// Once a preset exists, no instrument can be added.
void Bank::AddInstrument(const Name& name, uint64_t offset) {
    if (!presets_.empty()) throw std::logic_error("an instrument added after a preset");
    NextIndex(instruments_, "instruments");
    instruments_.push_back({name, NextIndex(zones_, "zones"), offset});
}

void Bank::AddPreset(const Name& name, uint16_t preset, uint16_t bank, uint64_t offset) {
    NextIndex(presets_, "presets");
    presets_.push_back({name, preset, bank, NextIndex(zones_, "zones"), offset});
}

// A zone starts at the current generator and modulator counts, so it owns everything added until
// the next zone.
void Bank::AddZone() {
    if (instruments_.empty() && presets_.empty()) throw std::logic_error("a zone added before its owner");
    NextIndex(zones_, "zones");
    zones_.push_back({static_cast<uint32_t>(generators_.size()), static_cast<uint32_t>(modulators_.size())});
}

void Bank::AddGenerator(GeneratorEntry entry) {
    if (zones_.empty()) throw std::logic_error("a generator added before its zone");
    NextIndex(generators_, "generators");
    generators_.push_back(entry);
}

void Bank::AddModulator(const ModulatorRecord& modulator) {
    if (zones_.empty()) throw std::logic_error("a modulator added before its zone");
    NextIndex(modulators_, "modulators");
    modulators_.push_back(modulator);
}

// A zone that is not last ends where the next element of zones_ starts. With starts 0, 4 and 4,
// zone 1 runs from 4 to 4 and has no generators.
std::size_t Bank::GeneratorEnd(const BankZone& zone) const {
    return &zone == &zones_.back() ? generators_.size() : (&zone)[1].firstGenerator;
}

std::size_t Bank::ModulatorEnd(const BankZone& zone) const {
    return &zone == &zones_.back() ? modulators_.size() : (&zone)[1].firstModulator;
}

// The last instrument stops at the first preset zone instead of the array's end, so it never takes
// the presets' zones.
uint32_t Bank::ZoneEnd(const BankInstrument& instrument) const {
    return &instrument == &instruments_.back() ? FirstPresetZone() : (&instrument)[1].firstZone;
}

uint32_t Bank::ZoneEnd(const BankPreset& preset) const {
    return &preset == &presets_.back() ? static_cast<uint32_t>(zones_.size()) : (&preset)[1].firstZone;
}

// With no presets, every zone belongs to the instruments.
uint32_t Bank::FirstPresetZone() const {
    return presets_.empty() ? static_cast<uint32_t>(zones_.size()) : presets_.front().firstZone;
}

}  // namespace kbn
