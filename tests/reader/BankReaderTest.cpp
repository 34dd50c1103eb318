/*
 * Builds one small bank by converting a hand-made SoundFont, then checks that ReadBank reports
 * each record's file offset and contents, refuses every truncated copy, and refuses targeted
 * corruptions with a message starting with the offending offset. The damage cases patch fixed byte
 * positions that hold for this bank's layout, so a change in how the converter lays out records
 * moves them. A last test alters a bit count the reader alone cannot check and expects
 * ReadSamplePcm to catch it.
 */
#include "reader/BankReader.h"

#include <gtest/gtest.h>

#include "import/SoundFontConverter.h"
#include "stream/ByteOrder.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/SoundFontBuilder.h"

namespace kbn {
namespace {

// A bank with two samples, two instruments and a preset, modulators included.
std::vector<uint8_t> SampleBank() {
    test::TestSoundFont font;
    font.samples.push_back({"sine", test::MakeSignal(test::Signal::Sine, 500)});
    font.samples.push_back({"noise", test::MakeSignal(test::Signal::Noise, 77)});
    // Zones are lists of SoundFont generator id and amount pairs plus modulators; generator 53 is
    // sampleID, so instrument a uses sample 0 and b uses sample 1, and the preset's generator 41
    // picks instrument 1.
    font.instruments.push_back({"a", {test::TestSfZone{{{17, 5}, {53, 0}}, {{0x0502, 48, 1, 0, 0}}}}});
    font.instruments.push_back({"b", {test::TestSfZone{{{53, 1}}, {}}}});
    font.presets.push_back({"p", 1, 2, {test::TestSfZone{{{41, 1}}, {}}}});
    const std::vector<uint8_t> sf2 = test::BuildSoundFont(font);
    CMemoryStreamIn in(sf2);
    CMemoryStreamOut out;
    ConvertSoundFont(in, out);
    return out.Bytes();
}

Bank Read(const std::vector<uint8_t>& bytes) {
    CMemoryStreamIn in(bytes);
    return ReadBank(in);
}

// Returns the CError text, or "accepted" when ReadBank returns normally; exceptions of any other
// type are not caught and fail the test.
std::string Refusal(const std::vector<uint8_t>& bytes) {
    try {
        Read(bytes);
    } catch (const CError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(BankReader, ReadsEveryRecordWithItsOffset) {
    const std::vector<uint8_t> bytes = SampleBank();
    const Bank bank = Read(bytes);
    ASSERT_EQ(bank.samples.size(), 2u);
    // Sample records start after the four-byte "KBN-" magic and four-byte sample count; the sine's
    // record takes 44 bytes, so its stream starts at 52.
    EXPECT_EQ(bank.samples[0].recordOffset, 8u);
    EXPECT_EQ(bank.samples[0].streamOffset, 8u + 44u);
    // Records and streams interleave: sample 1's record starts exactly where sample 0's packed
    // stream ends.
    EXPECT_EQ(bank.samples[1].recordOffset, bank.samples[0].packedOffset + bank.samples[0].packedSize);
    EXPECT_EQ(bank.samples[1].record.length, 77u);
    ASSERT_EQ(bank.Instruments().size(), 2u);
    const auto modulators = bank.ModulatorsOf(bank.ZonesOf(bank.Instruments()[0])[0]);
    ASSERT_EQ(modulators.size(), 1u);
    // The modulator built with destination 48 reads back with destination 9.
    EXPECT_EQ(modulators[0].destination, 9);
    // Instrument b's zone, found past a's: one generator, sampleID 1.
    const uint8_t* zone = bytes.data() + ZoneOffset(bank, bank.Instruments()[1], 0);
    EXPECT_EQ(GetU16(zone), 1);
    EXPECT_EQ(GetU16(zone + 2), kGenSampleId);
    EXPECT_EQ(GetU16(zone + 4), 1);
    ASSERT_EQ(bank.Presets().size(), 1u);
    EXPECT_EQ(bank.Presets()[0].preset, 1);
    EXPECT_EQ(bank.Presets()[0].bank, 2);
    CMemoryStreamIn in(bytes);
    EXPECT_EQ(ReadSamplePcm(in, bank.samples[1], 1), test::MakeSignal(test::Signal::Noise, 77));
}

TEST(BankReader, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = SampleBank();
    // Every prefix, from empty to one byte short, must throw; the failure message names the cut
    // size.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_NE(Refusal(cut), "accepted") << "cut to " << size;
    }
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
    const char* message;
};

class DamagedBank : public testing::TestWithParam<Damage> {};

TEST_P(DamagedBank, IsRefusedNamingTheItemAndOffset) {
    std::vector<uint8_t> bytes = SampleBank();
    GetParam().apply(bytes);
    const std::string refusal = Refusal(bytes);
    // rfind from position 0 tests for a prefix, so a message can stop before text that varies,
    // such as the remaining byte count in the sample count case, where 1073741824 records at 55
    // bytes each give 59055800320.
    EXPECT_EQ(refusal.rfind(GetParam().message, 0), 0u) << refusal;
}

TEST(BankReader, TrailingBytesAreRefused) {
    std::vector<uint8_t> bytes = SampleBank();
    const std::size_t end = bytes.size();
    bytes.push_back(0);
    // The extra byte sits at the old size, which is the offset the message names.
    EXPECT_EQ(Refusal(bytes), "offset " + std::to_string(end) + ": 1 bytes follow the preset section");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBank,
    testing::Values(
        Damage{"Magic", [](std::vector<uint8_t>& b) { b[3] = '+'; }, "offset 0: not a KBN bank (no \"KBN-\" magic)"},
        Damage{"SampleCountBeyondTheFile", [](std::vector<uint8_t>& b) { PutU32(b.data() + 4, 0x40000000); },
               "offset 4: the sample count 1073741824 needs at least 59055800320 bytes but only "},
        Damage{"BlockSize", [](std::vector<uint8_t>& b) { b[52] = 16; },
               "offset 52: sample 0 \"sine\" has block size 16, not 32"},
        Damage{"Flags", [](std::vector<uint8_t>& b) { b[8 + 38] = 0x02; },
               "offset 46: sample 0 \"sine\" has flags 0x02, which no bank holds"},
        Damage{"Reserved", [](std::vector<uint8_t>& b) { b[8 + 40] = 1; },
               "offset 47: sample 0 \"sine\" has non-zero reserved bytes"},
        Damage{"TooFewBits", [](std::vector<uint8_t>& b) { PutU64(b.data() + 54, 10); },
               "offset 54: sample 0 \"sine\" has 10 bits, fewer than its 500 samples need (596)"}),
    [](const testing::TestParamInfo<Damage>& tested) { return std::string(tested.param.name); });

TEST(BankReader, MessagesCarryOffsetsPastTheFirstRecord) {
    std::vector<uint8_t> bytes = SampleBank();
    Bank bank = Read(bytes);
    // A generator id outside 1-52 in instrument 0's zone.
    const uint64_t zone = ZoneOffset(bank, bank.Instruments()[0], 0);
    // Adding 2 skips the zone's two-byte generator count and lands on its first generator's id.
    PutU16(bytes.data() + zone + 2, 53);
    EXPECT_EQ(Refusal(bytes), "offset " + std::to_string(zone + 2) +
                                  ": instrument 0 \"a\" zone 0 has generator id 53, outside 1-52");
}

TEST(BankReader, ABitCountOneOffIsCaughtByTheDecoder) {
    std::vector<uint8_t> bytes = SampleBank();
    const Bank bank = Read(bytes);
    const BankSample& sample = bank.samples[0];
    // Keep the byte length consistent so that only the decoder can notice.
    const uint64_t bits = sample.bitCount + 1;
    // Needs bitCount % 8 != 7; otherwise the byte length would change too and the test could not
    // isolate the decoder.
    ASSERT_EQ(bits / 8, sample.bitCount / 8);
    // streamOffset + 2 is the 64-bit bit count, at 54 here, just past the block size at 52.
    PutU64(bytes.data() + sample.streamOffset + 2, bits);
    const Bank damaged = Read(bytes);
    CMemoryStreamIn in(bytes);
    try {
        ReadSamplePcm(in, damaged.samples[0], 0);
        FAIL();
    } catch (const CError& e) {
        // The decoder names the stream's offset, 52, not the bit count's.
        EXPECT_NE(std::string(e.what()).find("offset 52: sample 0 \"sine\""), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kbn
