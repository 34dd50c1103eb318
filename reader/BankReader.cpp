/*
 * Parses a bank file from a stream into a Bank, checking every field as it goes and throwing
 * CError with the file offset and a worded description of the field at fault. A CBankCursor tracks
 * the offset and the remaining bytes, so each count is checked before it sizes a loop or an
 * allocation; CItem builds the field's description only when a message needs it. The sample
 * section is read once, with the packed stream bytes skipped. The instrument and preset sections
 * are read twice by the same templates: first into a CCountingSink that sizes the bank's arrays,
 * then, after a rewind, into a CBankSink that fills them. Generator references to samples and
 * instruments are checked last, once both section sizes are known.
 */
#include "reader/BankReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bank/NameText.h"
#include "codec/BlockAnalysis.h"
#include "reader/SampleReader.h"
#include "stream/MemoryLimit.h"
#include "stream/ByteOrder.h"
#include "stream/StreamIo.h"

namespace kbn {
namespace {

constexpr uint64_t kStreamHeaderSize = 10;  // block size (2) and bit count (8)
// The smallest sample entry is the record, the stream header and at least one packed byte, since
// the packed size is bitCount / 8 + 1 and so never zero.
constexpr uint64_t kSmallestSampleEntry = kSampleRecordSize + kStreamHeaderSize + 1;
// A zone is at least its 2-byte generator count and its 4-byte modulator count, with no records.
constexpr uint64_t kSmallestZone = 2 + 4;
// The name and the 4-byte zone count; ZoneOffset also uses this as the exact header size before an
// instrument's first zone.
constexpr uint64_t kSmallestInstrument = kNameSize + 4;
// The name, preset number, bank number and zone count; like kSmallestInstrument, it is also the
// exact header size that ZoneOffset skips.
constexpr uint64_t kSmallestPreset = kNameSize + 2 + 2 + 4;
// The flag bits a sample may carry; any other bit set makes ReadSampleEntry throw.
constexpr uint8_t kKnownFlags = kSampleFlagPresent | kSampleFlagRom | kSampleFlagStereo;

// What a field belongs to ("the sample count", "sample 3 "Piano" stream",
// "instrument 2 "Lead" zone 5 generator count"), put into words only when
// a message needs them: a bank's millions of zones pass without a string.
class CItem {
public:
    // kind_ keeps only the pointer, so the text must outlive the item; every caller here passes a
    // literal.
    explicit CItem(const char* text) : kind_(text) {}
    // name is kept as a pointer too and must outlive the item and any copy made by Zone or Part.
    CItem(const char* kind, uint32_t index, const Name* name = nullptr)
        : kind_(kind), index_(index), hasIndex_(true), name_(name) {}

    // Returns a changed copy rather than changing this item, so one owner item yields each zone's
    // item in turn.
    CItem Zone(uint32_t zone) const {
        CItem item = *this;
        item.zone_ = zone;
        item.hasZone_ = true;
        return item;
    }
    CItem Part(const char* part) const {
        CItem item = *this;
        item.part_ = part;
        return item;
    }

    // The pieces are appended in a fixed order (kind, index, name, zone, part), each only if it
    // was set; part_ defaults to empty, so it adds nothing when unset.
    std::string Text() const {
        std::string text = kind_;
        if (hasIndex_) text.append(" ").append(std::to_string(index_));
        if (name_ != nullptr) text.append(" ").append(QuotedName(*name_));
        if (hasZone_) text.append(" zone ").append(std::to_string(zone_));
        return text.append(part_);
    }

private:
    const char* kind_;
    uint32_t index_ = 0;
    bool hasIndex_ = false;
    const Name* name_ = nullptr;
    uint32_t zone_ = 0;
    bool hasZone_ = false;
    const char* part_ = "";
};

// Reads fields while keeping count of where it is and how much is left, so
// that every count can be checked before it is believed.
class CBankCursor {
public:
    // size_ is taken once here. offset_ starts at 0 and counts the bytes consumed; messages and
    // Rewind both use it.
    explicit CBankCursor(CStreamIn& in) : in_(in), size_(in.GetSize()) {}

    uint64_t Offset() const { return offset_; }
    uint64_t Remaining() const { return size_ - offset_; }
    uint64_t Size() const { return size_; }

    // The bounds check comes before the read, so the stream is never asked for bytes past its
    // size, and a truncated file is reported against the field being read.
    void ReadBytes(void* dst, uint32_t count, const CItem& what) {
        if (count > Remaining()) Fail(what.Text() + " runs past the end of the file");
        in_.Read(dst, count);
        offset_ += count;
    }

    uint8_t U8(const CItem& what) {
        uint8_t b[1];
        ReadBytes(b, 1, what);
        return b[0];
    }
    uint16_t U16(const CItem& what) {
        uint8_t b[2];
        ReadBytes(b, 2, what);
        return GetU16(b);
    }
    uint32_t U32(const CItem& what) {
        uint8_t b[4];
        ReadBytes(b, 4, what);
        return GetU32(b);
    }
    uint64_t U64(const CItem& what) {
        uint8_t b[8];
        ReadBytes(b, 8, what);
        return GetU64(b);
    }
    Name ReadName(const CItem& what) {
        Name name;
        ReadBytes(name.data(), kNameSize, what);
        return name;
    }

    // Used for the packed sample bytes and, in the counting pass, for modulator records that are
    // never loaded. The count is checked in 64 bits before it is narrowed for Skip.
    void SkipBytes(uint64_t count, const CItem& what) {
        if (count > Remaining()) Fail(what.Text() + " runs past the end of the file");
        in_.Skip(static_cast<int64_t>(count));
        offset_ += count;
    }

    // Back to an offset read before, for a second pass.
    void Rewind(uint64_t offset) {
        // There is no bounds check here: the only offset passed back is one the cursor itself
        // reported earlier.
        in_.Seek(offset);
        offset_ = offset;
    }

    // A count of items each at least `smallest` bytes long.
    void CheckCount(uint64_t count, uint64_t smallest, uint64_t at, const CItem& what) const {
        // Comparing against Remaining() / smallest instead of count * smallest cannot overflow.
        // For example, 1000 remaining bytes with smallest 6 allow at most 166 items. at is where
        // the count itself was read, so the message points at it.
        if (count > Remaining() / smallest) {
            FailAt(at, what.Text() + " " + std::to_string(count) + " needs at least " +
                           std::to_string(count * smallest) + " bytes but only " + std::to_string(Remaining()) +
                           " remain");
        }
    }

    // Reports at the current offset, which is just past the last field read.
    [[noreturn]] void Fail(const std::string& problem) const { FailAt(offset_, problem); }
    [[noreturn]] static void FailAt(uint64_t offset, const std::string& problem) {
        throw CError("offset " + std::to_string(offset) + ": " + problem);
    }

private:
    CStreamIn& in_;
    uint64_t size_;
    uint64_t offset_ = 0;
};

// Reads the fixed record, then the stream header, then skips the packed bits, storing the offsets
// of the record, the header and the packed bytes in the BankSample. Each check reports the offset
// of the field that failed, not the cursor's position after it.
BankSample ReadSampleEntry(CBankCursor& cursor, uint32_t index) {
    BankSample sample;
    sample.recordOffset = cursor.Offset();
    SampleRecord& r = sample.record;
    // The name is read with an item that has no name yet; every later field's message includes it.
    r.name = cursor.ReadName(CItem("sample", index));
    const CItem named("sample", index, &r.name);
    r.length = cursor.U32(named);
    r.loopStart = cursor.U32(named);
    r.loopEnd = cursor.U32(named);
    r.sampleRate = cursor.U32(named);
    r.rootKey = cursor.U8(named);
    r.pitchCorrection = static_cast<int8_t>(cursor.U8(named));
    const uint64_t flagsOffset = cursor.Offset();
    r.flags = cursor.U8(named);
    // A sample must have the present bit set and no bit outside kKnownFlags.
    if (!(r.flags & kSampleFlagPresent) || (r.flags & ~kKnownFlags)) {
        char text[8];
        // "0x%02X" of a uint8_t writes four characters plus the terminator, which fits in text[8].
        std::snprintf(text, sizeof text, "0x%02X", r.flags);
        CBankCursor::FailAt(flagsOffset, named.Text() + " has flags " + text + ", which no bank holds");
    }
    uint8_t reserved[5];
    const uint64_t reservedOffset = cursor.Offset();
    cursor.ReadBytes(reserved, 5, named);
    for (uint8_t b : reserved) {
        if (b != 0) CBankCursor::FailAt(reservedOffset, named.Text() + " has non-zero reserved bytes");
    }

    const CItem stream = named.Part(" stream");
    sample.streamOffset = cursor.Offset();
    const uint16_t blockSize = cursor.U16(stream);
    if (blockSize != kSamplesPerBlock) {
        CBankCursor::FailAt(sample.streamOffset,
                            named.Text() + " has block size " + std::to_string(blockSize) + ", not 32");
    }
    sample.bitCount = cursor.U64(stream);
    // Every block has a 6-bit header and every residual at least one bit.
    const uint64_t blocks = r.length / kSamplesPerBlock + 1;
    const uint64_t fewestBits = 6 * blocks + r.length;
    if (sample.bitCount < fewestBits) {
        CBankCursor::FailAt(sample.streamOffset + 2, named.Text() + " has " + std::to_string(sample.bitCount) +
                                                         " bits, fewer than its " + std::to_string(r.length) +
                                                         " samples need (" + std::to_string(fewestBits) + ")");
    }
    sample.packedOffset = cursor.Offset();
    // For example, 124 bits give 15 + 1 = 16 bytes, and 128 bits give 17.
    sample.packedSize = sample.bitCount / 8 + 1;
    // This is checked before SkipBytes, so the message can name the stream's bit count.
    if (sample.packedSize > cursor.Remaining()) {
        cursor.Fail(named.Text() + " stream of " + std::to_string(sample.bitCount) +
                    " bits runs past the end of the file");
    }
    // All bytes but the last are skipped; the last is read so that its unused high bits can be
    // checked.
    cursor.SkipBytes(sample.packedSize - 1, stream);
    const uint8_t last = cursor.U8(stream);
    // The bits at and above bitCount % 8 must be zero. For 124 bits, 124 % 8 = 4, so the top four
    // bits of the 16th byte must be clear; for 128 bits, the whole 17th byte must be zero.
    if ((last >> (sample.bitCount % 8)) != 0) {
        CBankCursor::FailAt(cursor.Offset() - 1, named.Text() + " has non-zero padding bits after its last block");
    }
    return sample;
}

// Records are read this many at a time.
constexpr uint32_t kRecordsPerRead = 256;

// Reads in batches of up to kRecordsPerRead into a stack buffer and checks each id before passing
// the entry to the sink. The caller has already checked the count against the remaining bytes. at
// is the batch's start, so a bad entry is reported at its own offset.
template <class Sink>
void ReadGenerators(CBankCursor& cursor, Sink& sink, uint32_t count, const CItem& zone) {
    uint8_t bytes[kRecordsPerRead * kGeneratorEntrySize];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kRecordsPerRead);
        const uint64_t at = cursor.Offset();
        cursor.ReadBytes(bytes, n * kGeneratorEntrySize, zone);
        for (uint32_t i = 0; i < n; ++i) {
            const GeneratorEntry entry{GetU16(bytes + kGeneratorEntrySize * i),
                                       GetU16(bytes + kGeneratorEntrySize * i + 2)};
            if (entry.id < 1 || entry.id > kLastGeneratorId) {
                CBankCursor::FailAt(at + kGeneratorEntrySize * i, zone.Text() + " has generator id " +
                                                                      std::to_string(entry.id) + ", outside 1-52");
            }
            sink.Generator(entry);
        }
        done += n;
    }
}

// Uses the same batching as ReadGenerators but makes no field checks, reading the third field as
// signed. Only the building pass calls this.
void ReadModulators(CBankCursor& cursor, Bank& bank, uint32_t count, const CItem& zone) {
    uint8_t bytes[kRecordsPerRead * kModulatorRecordSize];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kRecordsPerRead);
        cursor.ReadBytes(bytes, n * kModulatorRecordSize, zone);
        for (const uint8_t* m = bytes; m != bytes + n * kModulatorRecordSize; m += kModulatorRecordSize) {
            bank.AddModulator({GetU16(m), GetU16(m + 2), static_cast<int16_t>(GetU16(m + 4)), GetU16(m + 6),
                               GetU16(m + 8)});
        }
        done += n;
    }
}

// The first pass: how many records the instrument and preset sections
// hold, every check made, the modulators skipped.
class CCountingSink {
public:
    void Instrument(const Name&, uint64_t) { ++instruments_; }
    void Preset(const Name&, uint16_t, uint16_t, uint64_t) { ++presets_; }
    void Zone() { ++zones_; }
    void Generator(GeneratorEntry) { ++generators_; }
    // The counting pass skips modulators unread, so the first pass loads and allocates nothing for
    // them.
    void Modulators(CBankCursor& cursor, uint32_t count, const CItem& zone) {
        cursor.SkipBytes(uint64_t{count} * kModulatorRecordSize, zone);
        modulators_ += count;
    }

    // The counts, each within what an index and this build's memory hold.
    BankCounts Counts(uint64_t at) const {
        // The instrument and preset counts need no check here, because each came from a 32-bit
        // section count already checked against the file.
        return {instruments_, presets_, Checked(zones_, sizeof(BankZone), "zones", at),
                Checked(generators_, sizeof(GeneratorEntry), "generators", at),
                Checked(modulators_, sizeof(ModulatorRecord), "modulators", at)};
    }

private:
    static uint32_t Checked(uint64_t count, uint64_t size, const char* what, uint64_t at) {
        // The 32-bit test runs first, so the product is formed only for counts up to UINT32_MAX.
        if (count > UINT32_MAX || count * size > kLargestBuffer) {
            CBankCursor::FailAt(at, "the instruments and presets hold " + std::to_string(count) + " " + what +
                                        ", more than " +
                                        (count > UINT32_MAX ? std::string("a bank can index (4294967295)")
                                                            : MoreThanThisBuildHolds()));
        }
        return static_cast<uint32_t>(count);
    }

    uint32_t instruments_ = 0;
    uint32_t presets_ = 0;
    // These are 64-bit because the sums across all owners can exceed 32 bits before Counts checks
    // them.
    uint64_t zones_ = 0;
    uint64_t generators_ = 0;
    uint64_t modulators_ = 0;
};

// The second pass: the records into the bank.
class CBankSink {
public:
    // Its calls mirror CCountingSink's one for one in file order, which is why the first pass's
    // counts match what this pass adds.
    explicit CBankSink(Bank& bank) : bank_(bank) {}
    void Instrument(const Name& name, uint64_t offset) { bank_.AddInstrument(name, offset); }
    void Preset(const Name& name, uint16_t preset, uint16_t bank, uint64_t offset) {
        bank_.AddPreset(name, preset, bank, offset);
    }
    void Zone() { bank_.AddZone(); }
    void Generator(GeneratorEntry entry) { bank_.AddGenerator(entry); }
    void Modulators(CBankCursor& cursor, uint32_t count, const CItem& zone) {
        ReadModulators(cursor, bank_, count, zone);
    }

private:
    Bank& bank_;
};

template <class Sink>
void ReadZone(CBankCursor& cursor, Sink& sink, const CItem& zone) {
    // sink.Zone() runs before any of the zone's records are read, so the sink sees the zone before
    // its generators and modulators. The generator count sits at the zone's start, so its error is
    // reported there.
    const uint64_t offset = cursor.Offset();
    sink.Zone();
    const uint16_t generatorCount = cursor.U16(zone);
    cursor.CheckCount(generatorCount, kGeneratorEntrySize, offset, zone.Part(" generator count"));
    ReadGenerators(cursor, sink, generatorCount, zone);
    const uint64_t countOffset = cursor.Offset();
    const uint32_t modulatorCount = cursor.U32(zone);
    cursor.CheckCount(modulatorCount, kModulatorRecordSize, countOffset, zone.Part(" modulator count"));
    sink.Modulators(cursor, modulatorCount, zone);
}

template <class Sink>
void ReadZones(CBankCursor& cursor, Sink& sink, const CItem& owner) {
    const uint64_t at = cursor.Offset();
    const uint32_t count = cursor.U32(owner);
    // Each zone needs at least kSmallestZone bytes, so the zone count is bounded by the remaining
    // bytes before the loop runs.
    cursor.CheckCount(count, kSmallestZone, at, owner.Part(" zone count"));
    for (uint32_t z = 0; z < count; ++z) ReadZone(cursor, sink, owner.Zone(z));
}

uint32_t ReadSectionCount(CBankCursor& cursor, uint64_t smallest, const char* what) {
    const uint64_t at = cursor.Offset();
    // The same item describes both the read and the count check.
    const uint32_t count = cursor.U32(CItem(what));
    cursor.CheckCount(count, smallest, at, CItem(what));
    return count;
}

// The instrument and preset sections, to the end of the file.
template <class Sink>
void ReadInstrumentsAndPresets(CBankCursor& cursor, Sink& sink) {
    // Zones are nested inline after each entry. Each entry's offset is taken before its name so
    // that ZoneOffset and error messages can locate it.
    const uint32_t instrumentCount = ReadSectionCount(cursor, kSmallestInstrument, "the instrument count");
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        const uint64_t offset = cursor.Offset();
        const Name name = cursor.ReadName(CItem("instrument", i));
        sink.Instrument(name, offset);
        ReadZones(cursor, sink, CItem("instrument", i, &name));
    }

    const uint32_t presetCount = ReadSectionCount(cursor, kSmallestPreset, "the preset count");
    for (uint32_t i = 0; i < presetCount; ++i) {
        const uint64_t offset = cursor.Offset();
        const CItem who("preset", i);
        const Name name = cursor.ReadName(who);
        const uint16_t preset = cursor.U16(who);
        const uint16_t bank = cursor.U16(who);
        sink.Preset(name, preset, bank, offset);
        ReadZones(cursor, sink, CItem("preset", i, &name));
    }

    // The preset section must end exactly at the end of the file.
    if (cursor.Remaining() != 0) {
        cursor.Fail(std::to_string(cursor.Remaining()) + " bytes follow the preset section");
    }
}

template <class Owner>
uint64_t ZoneOffsetIn(const Bank& bank, const Owner& owner, uint64_t headerSize, uint32_t zone) {
    // Recomputes the offset from the parsed bank: the owner's offset plus its fixed header, plus
    // each earlier zone's two counts and records. For example, zone 1 of an owner whose zone 0 has
    // 3 generators and no modulators starts at offset + headerSize + 6 + 3 * kGeneratorEntrySize.
    // zone must not exceed the owner's zone count.
    uint64_t offset = owner.offset + headerSize;
    for (const BankZone& before : bank.ZonesOf(owner).first(zone)) {
        offset += kSmallestZone + uint64_t{kGeneratorEntrySize} * bank.GeneratorsOf(before).size() +
                  uint64_t{kModulatorRecordSize} * bank.ModulatorsOf(before).size();
    }
    return offset;
}

// Every zone generator `id` of the owners' points into a section of
// `count` records.
template <class Owner>
void CheckReferences(const Bank& bank, std::span<const Owner> owners, const char* kind, uint16_t id,
                     std::size_t count, const char* section) {
    // Indexes run from 0 to count - 1, so an amount equal to count or above it is out of range.
    // The first such reference throws, reported at its zone's start.
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const std::span<const BankZone> zones = bank.ZonesOf(owners[i]);
        for (std::size_t z = 0; z < zones.size(); ++z) {
            for (const GeneratorEntry& entry : bank.GeneratorsOf(zones[z])) {
                if (entry.id != id || entry.amount < count) continue;
                const auto zone = static_cast<uint32_t>(z);
                CBankCursor::FailAt(ZoneOffset(bank, owners[i], zone),
                                    CItem(kind, static_cast<uint32_t>(i), &owners[i].name).Zone(zone).Text() +
                                        " points to " + section + " " + std::to_string(entry.amount) +
                                        ", past the " + std::to_string(count) + " in the bank");
            }
        }
    }
}

}  // namespace

// Samples come first, so their count is known. The offset after them is kept for the rewind.
// Reserve runs only after the first pass has made every check, so no allocation is sized from an
// unchecked count. References are checked last, when both the sample and instrument totals exist.
Bank ReadBank(CStreamIn& in) {
    CBankCursor cursor(in);
    Bank bank;
    bank.fileSize = cursor.Size();
    uint8_t magic[4];
    cursor.ReadBytes(magic, 4, CItem("the magic"));
    // Reported at offset 0, where the magic begins.
    if (std::memcmp(magic, kBankMagic.data(), 4) != 0) CBankCursor::FailAt(0, "not a KBN bank (no \"KBN-\" magic)");

    const uint32_t sampleCount = ReadSectionCount(cursor, kSmallestSampleEntry, "the sample count");
    // sampleCount is already bounded by the remaining bytes divided by the smallest entry size.
    bank.samples.reserve(sampleCount);
    for (uint32_t i = 0; i < sampleCount; ++i) bank.samples.push_back(ReadSampleEntry(cursor, i));

    const uint64_t sections = cursor.Offset();
    CCountingSink counter;
    ReadInstrumentsAndPresets(cursor, counter);
    bank.Reserve(counter.Counts(sections));
    cursor.Rewind(sections);
    CBankSink builder(bank);
    ReadInstrumentsAndPresets(cursor, builder);

    CheckReferences(bank, bank.Instruments(), "instrument", kGenSampleId, bank.samples.size(), "sample");
    CheckReferences(bank, bank.Presets(), "preset", kGenInstrument, bank.Instruments().size(), "instrument");
    return bank;
}

uint64_t ZoneOffset(const Bank& bank, const BankInstrument& instrument, uint32_t zone) {
    // An instrument's header is its name and zone count; a preset's header also holds two 16-bit
    // numbers.
    return ZoneOffsetIn(bank, instrument, kSmallestInstrument, zone);
}

uint64_t ZoneOffset(const Bank& bank, const BankPreset& preset, uint32_t zone) {
    return ZoneOffsetIn(bank, preset, kSmallestPreset, zone);
}

std::vector<int16_t> ReadSamplePcm(CStreamIn& in, const BankSample& sample, uint32_t index) {
    // Decodes through a fresh CSampleReader and copies the decoded span into a vector the caller
    // owns.
    CSampleReader reader(in);
    const std::span<const int16_t> pcm = reader.Read(sample, index);
    return {pcm.begin(), pcm.end()};
}

}  // namespace kbn
