// Banks whose counts promise gigabytes: the reader refuses each at once,
// naming the count and its offset, and allocates nothing near the promise.
// A stream that claims more samples than its blocks hold is refused by the
// decoder with no more memory than the file's bits can stand for.
#include <gtest/gtest.h>

#include <algorithm>

#include "import/WavImporter.h"
#include "reader/BankReader.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/WavBuilder.h"

namespace kbn {
namespace {

using Bytes = std::vector<uint8_t>;

// One sample of 1000 frames, one instrument zone, one preset zone.
struct SmallBank {
    Bytes bytes;
    Bank bank;
};

// Built once through a function-local static and shared by every test here; tests copy its bytes
// before patching, so the shared copy stays intact. The cast to int16_t brings the unsigned wrap
// of i * 37 % 2000 - 1000 back to values from -1000 to 999.
const SmallBank& Small() {
    static const SmallBank small = [] {
        test::TestWav wav;
        wav.pcm.resize(1000);
        for (std::size_t i = 0; i < wav.pcm.size(); ++i) wav.pcm[i] = static_cast<int16_t>(i * 37 % 2000 - 1000);
        const Bytes file = test::BuildWav(wav);
        CMemoryStreamIn in(file);
        CMemoryStreamOut out;
        ConvertWav(in, out);
        // The parsed bank is kept beside the bytes so cases can find fields by record offsets
        // instead of fixed numbers.
        SmallBank result{out.Bytes(), {}};
        CMemoryStreamIn bank(result.bytes);
        result.bank = ReadBank(bank);
        return result;
    }();
    return small;
}

enum class Width { U16, U32, U64 };

struct HostileBankCase {
    const char* name;
    uint64_t (*offset)(const Bank& bank);
    Width width;
    uint64_t value;
    std::string message;
};

// gtest calls this to print a parameter by its name rather than dumping its bytes.
void PrintTo(const HostileBankCase& c, std::ostream* os) { *os << c.name; }

class HostileBank : public testing::TestWithParam<HostileBankCase> {};

TEST_P(HostileBank, IsRefusedAtOnceWithoutAllocatingWhatItPromises) {
    const HostileBankCase& c = GetParam();
    Bytes bytes = Small().bytes;
    uint8_t* at = bytes.data() + c.offset(Small().bank);
    switch (c.width) {
        case Width::U16:
            PutU16(at, static_cast<uint16_t>(c.value));
            break;
        case Width::U32:
            PutU32(at, static_cast<uint32_t>(c.value));
            break;
        case Width::U64:
            PutU64(at, c.value);
            break;
    }
    CMemoryStreamIn in(bytes);
    // Started after the input is built and copied, so only allocations made while reading are
    // measured.
    test::AllocationWatch watch;
    try {
        ReadBank(in);
        FAIL() << "accepted";
    } catch (const CError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // No single allocation may pass 64 KiB, so a refusal that reserved even a small fraction of a
    // promised size fails here.
    EXPECT_LE(watch.Largest(), 64u * 1024);
}

// The small bank is 925 bytes: each remaining figure plus the end of its field gives 925, as 8 +
// 917 or 845 + 80. The minimum sizes follow from each message: 236223201225 / 4294967295 = 55
// bytes per sample record, and likewise 24 per instrument, 6 per zone, 4 per generator, 10 per
// modulator and 28 per preset. The layout here runs instrument at 845, zone count at 865, zone at
// 869, modulator count at 879 and preset count at 883.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileBank,
    testing::Values(
        HostileBankCase{"SampleCountInTheBillions", [](const Bank&) -> uint64_t { return 4; }, Width::U32, 0xFFFFFFFFu,
                        "offset 4: the sample count 4294967295 needs at least 236223201225 bytes but only 917 remain"},
        HostileBankCase{
            "SampleOfBillionsOfFrames", [](const Bank& b) { return b.samples[0].recordOffset + 20; }, Width::U32,
            0xFFFFFFFFu,
            "offset 54: sample 0 \"sample\" has 6227 bits, fewer than its 4294967295 samples need (5100273663)"},
        HostileBankCase{
            "StreamOfExabytes", [](const Bank& b) { return b.samples[0].streamOffset + 2; }, Width::U64,
            uint64_t{1} << 63,
            "offset 62: sample 0 \"sample\" stream of 9223372036854775808 bits runs past the end of the file"},
        HostileBankCase{
            "StreamOfTheLargestBitCount", [](const Bank& b) { return b.samples[0].streamOffset + 2; }, Width::U64,
            UINT64_MAX,
            "offset 62: sample 0 \"sample\" stream of 18446744073709551615 bits runs past the end of the file"},
        HostileBankCase{
            "InstrumentCountInTheBillions", [](const Bank& b) { return b.Instruments()[0].offset - 4; }, Width::U32,
            0xFFFFFFFFu,
            "offset 841: the instrument count 4294967295 needs at least 103079215080 bytes but only 80 remain"},
        HostileBankCase{
            "ZoneCountInTheBillions", [](const Bank& b) { return b.Instruments()[0].offset + 20; }, Width::U32,
            0xFFFFFFFFu,
            "offset 865: instrument 0 \"sample\" zone count 4294967295 needs at least 25769803770 bytes but only 56 "
            "remain"},
        HostileBankCase{
            "GeneratorCountAtItsLargest", [](const Bank& b) { return ZoneOffset(b, b.Instruments()[0], 0); }, Width::U16,
            0xFFFF,
            "offset 869: instrument 0 \"sample\" zone 0 generator count 65535 needs at least 262140 bytes but only "
            "54 remain"},
        HostileBankCase{
            "ModulatorCountInTheBillions",
            [](const Bank& b) {
                const BankZone& zone = b.ZonesOf(b.Instruments()[0])[0];
                // The two-byte generator count plus four bytes per generator leads to the
                // modulator count; with two generators, 869 + 2 + 8 = 879.
                return ZoneOffset(b, b.Instruments()[0], 0) + 2 + 4 * b.GeneratorsOf(zone).size();
            },
            Width::U32, 0xFFFFFFFFu,
            "offset 879: instrument 0 \"sample\" zone 0 modulator count 4294967295 needs at least 42949672950 bytes "
            "but only 42 remain"},
        HostileBankCase{"PresetCountInTheBillions", [](const Bank& b) { return b.Presets()[0].offset - 4; }, Width::U32,
                        0x7FFFFFFFu,
                        "offset 883: the preset count 2147483647 needs at least 60129542116 bytes but only 38 remain"}),
    [](const testing::TestParamInfo<HostileBankCase>& tested) { return std::string(tested.param.name); });

// A record that claims as many frames as the stream has bits to spare:
// the reader cannot tell, the decoder refuses it, and the buffer it needed
// stays within what the stream's bits could stand for.
TEST(HostileBank, AStreamClaimingMoreFramesThanItHoldsIsRefusedByTheDecoder) {
    Bytes bytes = Small().bytes;
    const BankSample& sample = Small().bank.samples[0];
    // Inverts 38 bits per 32 frames and takes off 32 frames, so the claimed length passes
    // ReadBank's bit count check while the stream still holds fewer frames than it claims.
    const auto frames = static_cast<uint32_t>(sample.bitCount * 32 / 38 - 32);
    // The frame count sits 20 bytes into the sample record, as the length check below confirms.
    PutU32(bytes.data() + sample.recordOffset + 20, frames);
    CMemoryStreamIn in(bytes);
    test::AllocationWatch watch;
    const Bank bank = ReadBank(in);
    ASSERT_EQ(bank.samples[0].record.length, frames);
    EXPECT_THROW(ReadSamplePcm(in, bank.samples[0], 0), CError);
    // Bounds the decoder's largest buffer by two bytes per claimed frame and by sixteen times the
    // file size, so the failed decode grows no further than the bits could stand for.
    EXPECT_LE(watch.Largest(), 2 * frames);
    EXPECT_LE(watch.Largest(), 16 * bytes.size());
}

// Banks of many small records: reading one allocates, in all, at most
// twice the bytes the file spends on them (each array once, at its size).
struct ManyRecordsCase {
    const char* name;
    uint32_t zones;
    uint16_t generatorsPerZone;
    uint32_t modulatorsPerZone;
};

void PrintTo(const ManyRecordsCase& c, std::ostream* os) { *os << c.name; }

class ManyRecords : public testing::TestWithParam<ManyRecordsCase> {};

TEST_P(ManyRecords, TakeAtMostTwiceTheirBytes) {
    const ManyRecordsCase& c = GetParam();
    test::ByteBuilder file;
    // Hand-assembled bank: magic, no samples, one instrument "i" with c.zones zones, each a 16-bit
    // generator count, kGenPan id and amount pairs, a 32-bit modulator count and zeroed modulator
    // records, then one preset with bank and preset 0 and one empty zone.
    file.Text("KBN-").U32(0).U32(1).Name("i").U32(c.zones);
    for (uint32_t z = 0; z < c.zones; ++z) {
        file.U16(c.generatorsPerZone);
        for (uint16_t g = 0; g < c.generatorsPerZone; ++g) file.U16(kGenPan).U16(g);
        file.U32(c.modulatorsPerZone).Zeros(std::size_t{kModulatorRecordSize} * c.modulatorsPerZone);
    }
    file.U32(1).Name("p").U16(0).U16(0).U32(1).U16(0).U32(0);
    CMemoryStreamIn in(file.Get());
    test::AllocationWatch watch;
    const Bank bank = ReadBank(in);
    // Counts every allocation, not only the largest; EmptyZones spends 6 bytes per zone, about
    // 600000 in all, so reading may allocate about twice that.
    EXPECT_LE(watch.Total(), 2 * file.Get().size());
    ASSERT_EQ(bank.InstrumentZones().size(), c.zones);
    EXPECT_EQ(bank.GeneratorsOf(bank.InstrumentZones().back()).size(), c.generatorsPerZone);
}

// Each case stresses one record kind: 100000 empty zones, zones of a single generator or
// modulator, and 40 zones of 3000 generators and two modulators each.
INSTANTIATE_TEST_SUITE_P(Cases, ManyRecords,
                         testing::Values(ManyRecordsCase{"EmptyZones", 100000, 0, 0},
                                         ManyRecordsCase{"ZonesOfOneGenerator", 50000, 1, 0},
                                         ManyRecordsCase{"ZonesOfOneModulator", 40000, 0, 1},
                                         ManyRecordsCase{"FewZonesOfManyGenerators", 40, 3000, 2}),
                         [](const testing::TestParamInfo<ManyRecordsCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace kbn
