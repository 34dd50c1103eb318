/*
 * Each test builds a TestSoundFont, turns it into bytes and converts them in memory with
 * ConvertSoundFont, then compares either the raw output bytes or what ReadBank and ReadSamplePcm
 * read back from them. Tests that need a malformed file first call MakeSoundFontFile to get the
 * editable tables, spoil a record there, and only then serialize. Every refusal is checked through
 * the exact CError text and an empty output stream. The numbers quoted in those messages follow
 * from the layout of BrokenBase.
 */
#include "import/SoundFontConverter.h"

#include <gtest/gtest.h>

#include "reader/BankReader.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "tests/codec/SignalGenerator.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/SoundFontBuilder.h"

namespace kbn {
namespace {

// Uses ConvertSoundFont's default arguments; a refused file throws CError out of this helper, so
// only tests that expect success call it.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& sf2) {
    CMemoryStreamIn in(sf2);
    CMemoryStreamOut out;
    ConvertSoundFont(in, out);
    return out.Bytes();
}

// Keeps the written bytes next to the bank parsed from them, so Pcm can reopen a fresh stream for
// each call instead of sharing one read position.
struct Converted {
    std::vector<uint8_t> bytes;
    Bank bank;

    std::vector<int16_t> Pcm(uint32_t index) const {
        CMemoryStreamIn in(bytes);
        return ReadSamplePcm(in, bank.samples.at(index), index);
    }
};

Converted ConvertAndRead(const test::TestSoundFont& font) {
    Converted result;
    result.bytes = Convert(test::BuildSoundFont(font));
    CMemoryStreamIn in(result.bytes);
    result.bank = ReadBank(in);
    return result;
}

// Wraps the generator and modulator lists into a zone, so the test fonts can be written inline;
// the modulators default to none.
test::TestSfZone Zone(std::vector<SfGenerator> generators, std::vector<ModulatorRecord> modulators = {}) {
    return test::TestSfZone{std::move(generators), std::move(modulators)};
}

TEST(SoundFontConverter, OneSampleFontIsTheDocumentedBank) {
    test::TestSoundFont font;
    // The fields in order are name, PCM, loop start 1, loop end 2, rate 8000, root key 60,
    // correction 0 and type 1; the expected bytes below follow them.
    font.samples.push_back({"s", {1, 2, 3}, 1, 2, 8000, 60, 0, 1});
    font.instruments.push_back({"i", {Zone({{17, 100}, {53, 0}})}});
    font.presets.push_back({"p", 5, 1, {Zone({{41, 0}})}});
    test::ByteBuilder expected;
    // Magic, one sample, its name, then length 3 (three PCM points), loop points 1 and 2, rate
    // 8000, root 60, correction 0, flags 0x01 and five zero bytes.
    expected.Text("KBN-").U32(1).Name("s").U32(3).U32(1).U32(2).U32(8000).U8(60).U8(0).U8(0x01).Zeros(5);
    expected.Bytes({0x20, 0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x07});
    // One instrument with one zone of two generators: source id 17 with 100 comes out as 8 with
    // 100, and 53 with 0 comes out as 1 with 0, followed by a zero modulator count.
    expected.U32(1).Name("i").U32(1).U16(2).U16(8).U16(100).U16(1).U16(0).U32(0);
    // The preset keeps its two numbers, 5 and 1, in the order given; its single generator 41 with
    // 0 is renumbered to 52 with 0.
    expected.U32(1).Name("p").U16(5).U16(1).U32(1).U16(1).U16(52).U16(0).U32(0);
    EXPECT_EQ(Convert(test::BuildSoundFont(font)), expected.Get());
}

TEST(SoundFontConverter, SampleRecordsComeFromTheirHeaders) {
    test::TestSoundFont font;
    std::vector<int16_t> first(54), second(50);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int16_t>(i);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(1000 - 3 * i);
    // The type 0x0004 gives bank flags 0x01 below, so only the present bit survives; the 0x8001 of
    // the next sample gives 0x05.
    font.samples.push_back({"ram", first, 0, 54, 22050, 72, -5, 0x0004});  // left channel of a stereo pair
    // 54 points and 46 zeros put this one at start 100: PCM from 8 + 200.
    font.samples.push_back({"rom", second, 10, 40, 44100, 60, 3, 0x8001});
    font.instruments.push_back({"i", {Zone({{53, 1}})}});
    const Converted c = ConvertAndRead(font);
    ASSERT_EQ(c.bank.samples.size(), 2u);  // the terminal header is not a sample
    const SampleRecord& ram = c.bank.samples[0].record;
    EXPECT_EQ(ram.flags, 0x01);
    EXPECT_EQ(ram.rootKey, 72);
    EXPECT_EQ(ram.pitchCorrection, -5);
    EXPECT_EQ(ram.sampleRate, 22050u);
    const SampleRecord& rom = c.bank.samples[1].record;
    EXPECT_EQ(rom.flags, 0x05);
    // The length is end minus start: 50 points, the size of `second`. The loop points 10 and 40
    // come back relative to that start.
    EXPECT_EQ(rom.length, 50u);
    EXPECT_EQ(rom.loopStart, 10u);
    EXPECT_EQ(rom.loopEnd, 40u);
    EXPECT_EQ(c.Pcm(0), first);
    EXPECT_EQ(c.Pcm(1), second);
}

// A ROM sample may point into a synthesizer's ROM: outside the file's
// sample data, it keeps its record and holds silence; inside, its PCM.
TEST(SoundFontConverter, RomSamplesOutsideTheDataBecomeSilence) {
    const std::vector<int16_t> sine = test::MakeSignal(test::Signal::Sine, 1000);
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "outside" : "inside");
        test::TestSoundFont font;
        font.samples.push_back({"SineWave", sine, 100, 900, 22050, 60, 0, 0x8001});
        font.samples.push_back({"plain", {1, 2, 3}});
        font.instruments.push_back({"i", {Zone({{53, 0}}), Zone({{53, 1}})}});
        font.presets.push_back({"p", 0, 0, {Zone({{41, 0}})}});
        test::TestSfFile file = test::MakeSoundFontFile(font);
        SfSampleHeader& rom = file.tables.shdr.records[0];
        // All four points move by the same amount. Outside the data, the loop therefore stays 100
        // to 900 relative to the start and the length stays 1000.
        for (uint32_t* point : {&rom.start, &rom.end, &rom.startLoop, &rom.endLoop}) *point += outside ? 1000000 : 0;
        const std::vector<uint8_t> sf2 = test::SerializeSoundFont(file);
        CMemoryStreamIn in(sf2);
        CMemoryStreamOut out;
        ConvertedBank converted;
        ConvertSoundFont(in, out, &converted, 2);
        // Only an outside ROM sample is listed, by its index 0; inside the data it is converted
        // like any other sample.
        EXPECT_EQ(converted.silentRomSamples, outside ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
        CMemoryStreamIn written(out.Bytes());
        const Bank bank = ReadBank(written);
        const SampleRecord& record = bank.samples.at(0).record;
        EXPECT_EQ(record.flags, kSampleFlagPresent | kSampleFlagRom);
        EXPECT_EQ(record.length, 1000u);
        EXPECT_EQ(record.loopStart, 100u);
        EXPECT_EQ(record.loopEnd, 900u);
        // Outside the data, the record's 1000 points read back as zeros. The plain sample after it
        // keeps its own PCM in both cases.
        EXPECT_EQ(ReadSamplePcm(written, bank.samples[0], 0), outside ? std::vector<int16_t>(1000, 0) : sine);
        EXPECT_EQ(ReadSamplePcm(written, bank.samples[1], 1), (std::vector<int16_t>{1, 2, 3}));
    }
}

TEST(SoundFontConverter, LoopPointsBeforeTheStartWrapAround) {
    test::TestSfFile file = test::MakeSoundFontFile([] {
        test::TestSoundFont font;
        font.samples.push_back({"a", std::vector<int16_t>(20, 5)});
        font.samples.push_back({"b", std::vector<int16_t>(20, 6)});
        return font;
    }());
    // Sample a's 20 points plus the 46 zero points that follow each sample place b at 66.
    SfSampleHeader& b = file.tables.shdr.records[1];  // starts at 66
    b.startLoop = 0;
    b.endLoop = 10;
    const std::vector<uint8_t> bytes = Convert(test::SerializeSoundFont(file));
    CMemoryStreamIn in(bytes);
    const Bank bank = ReadBank(in);
    // Loop points are stored relative to the start as uint32, so 0 − 66 wraps to 4294967230 and 10
    // − 66 to 4294967240 instead of being refused.
    EXPECT_EQ(bank.samples[1].record.loopStart, uint32_t(0) - 66u);
    EXPECT_EQ(bank.samples[1].record.loopEnd, uint32_t(10) - 66u);
}

TEST(SoundFontConverter, ZonesKeepTheSourceOrderAndDropUnlistedGenerators) {
    test::TestSoundFont font;
    font.samples.push_back({"s", {1, 2}});
    const ModulatorRecord modulator{0x0502, 48, -960, 0x0102, 2};
    // The first zone is the global one. The second lists 43, 53 and 8 in that order, so the
    // renumbered ids 2, 1 and 14 can show that the order is kept.
    font.instruments.push_back({"global+one", {Zone({{17, 0xFFCE}}), Zone({{43, 0x3C24}, {53, 0}, {8, 9000}}, {modulator, {0x0502, 0x8000, 1, 0, 0}})}});
    font.instruments.push_back({"empty", {}});
    // Neither 14 nor 42 has a bank id, so this zone keeps no generators at all.
    font.instruments.push_back({"unlisted", {Zone({{14, 1}, {42, 2}})}});
    font.presets.push_back({"p", 0, 0, {Zone({{41, 2}})}});
    const Converted c = ConvertAndRead(font);
    const Bank& bank = c.bank;
    const auto instruments = bank.Instruments();
    ASSERT_EQ(instruments.size(), 3u);

    const auto zones = bank.ZonesOf(instruments[0]);
    ASSERT_EQ(zones.size(), 2u);
    // The global zone is a zone like any other.
    const auto global = bank.GeneratorsOf(zones[0]);
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].id, 8);
    EXPECT_EQ(global[0].amount, 0xFFCE);
    // keyRange, sampleID, initialFilterFc in source order, amounts unchanged.
    const auto generators = bank.GeneratorsOf(zones[1]);
    ASSERT_EQ(generators.size(), 3u);
    EXPECT_EQ(generators[0].id, 2);
    EXPECT_EQ(generators[0].amount, 0x3C24);
    EXPECT_EQ(generators[1].id, 1);
    EXPECT_EQ(generators[2].id, 14);
    const auto modulators = bank.ModulatorsOf(zones[1]);
    ASSERT_EQ(modulators.size(), 2u);
    EXPECT_EQ(modulators[0].destination, 9);       // initialAttenuation, renumbered
    EXPECT_EQ(modulators[1].destination, 0x8000);  // a link stays
    // The amount, amount source and transform of the first modulator pass through unchanged; only
    // its destination was renumbered.
    EXPECT_EQ(modulators[0].amount, -960);
    EXPECT_EQ(modulators[0].amountSource, 0x0102);
    EXPECT_EQ(modulators[0].transform, 2);
    EXPECT_TRUE(bank.ModulatorsOf(zones[0]).empty());

    EXPECT_TRUE(bank.ZonesOf(instruments[1]).empty());  // equal bag indexes: no zone
    ASSERT_EQ(bank.ZonesOf(instruments[2]).size(), 1u);
    EXPECT_TRUE(bank.GeneratorsOf(bank.ZonesOf(instruments[2])[0]).empty());  // 14 and 42 have no bank id

    ASSERT_EQ(bank.Presets().size(), 1u);
    ASSERT_EQ(bank.ZonesOf(bank.Presets()[0]).size(), 1u);
    const auto preset = bank.GeneratorsOf(bank.ZonesOf(bank.Presets()[0])[0]);
    ASSERT_EQ(preset.size(), 1u);
    // Source generator 41 in a preset becomes bank id 52, with its amount 2 untouched.
    EXPECT_EQ(preset[0].id, 52);
    EXPECT_EQ(preset[0].amount, 2);
}

TEST(SoundFontConverter, AZoneMayHoldMoreThan128Generators) {
    test::TestSoundFont font;
    std::vector<SfGenerator> many;
    // 300 generators with id 17 and amounts 0 to 299. The check on the last amount shows that all
    // of them survive, in order.
    for (uint16_t i = 0; i < 300; ++i) many.push_back({17, i});
    font.instruments.push_back({"many", {Zone(many)}});
    const Converted c = ConvertAndRead(font);
    const auto generators = c.bank.GeneratorsOf(c.bank.ZonesOf(c.bank.Instruments()[0])[0]);
    ASSERT_EQ(generators.size(), 300u);
    EXPECT_EQ(generators[299].amount, 299);
}

// Broken files: each is refused before anything is written, with a message
// that names the record.
struct BrokenCase {
    const char* name;
    // Edits the parsed tables after BrokenBase is laid out and before serialization, so one record
    // can be broken while every other offset stays as built.
    void (*spoil)(test::TestSfFile&);
    const char* message;
};

// Two 100-point samples, each followed by 46 zero points, so sample 1 starts at 146 and 'smpl'
// holds 292 points (584 bytes). The tables are: inst with Piano, Organ and the terminal record;
// ibag with 4 records; igen with 4; pbag with 2; pmod with only its terminal record.
test::TestSoundFont BrokenBase() {
    test::TestSoundFont font;
    font.samples.push_back({"Piano C4", std::vector<int16_t>(100, 1)});
    font.samples.push_back({"Piano D4", std::vector<int16_t>(100, 2)});
    font.instruments.push_back({"Piano", {Zone({{53, 0}}), Zone({{53, 1}}, {{0x0502, 48, 1, 0, 0}})}});
    font.instruments.push_back({"Organ", {Zone({{53, 1}})}});
    font.presets.push_back({"Grand", 0, 0, {Zone({{41, 0}})}});
    return font;
}

class BrokenSoundFont : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSoundFont, IsRefusedWithAMessageNamingTheRecord) {
    test::TestSfFile file = test::MakeSoundFontFile(BrokenBase());
    GetParam().spoil(file);
    const std::vector<uint8_t> bytes = test::SerializeSoundFont(file);
    CMemoryStreamIn in(bytes);
    CMemoryStreamOut out;
    try {
        ConvertSoundFont(in, out);
        FAIL() << "accepted";
    } catch (const CError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_TRUE(out.Bytes().empty());
}

// A record's range ends at the next record's index. Spoiling inst[2], phdr[1], ibag[3] or pbag[1],
// each the terminal or a following record, is therefore reported against the record before it; for
// example, Organ's zones run from 2 up to inst[2].bagIndex, hence "2, then 1".
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSoundFont,
    testing::Values(
        BrokenCase{"MissingTable", [](test::TestSfFile& f) { f.tables.igen.present = false; },
                   "the 'pdta' list has no 'igen' chunk"},
        BrokenCase{"EmptyTable", [](test::TestSfFile& f) { f.tables.pbag.records.clear(); },
                   "the 'pbag' table is empty; it needs at least its terminal record"},
        BrokenCase{"BagIndexPastTable", [](test::TestSfFile& f) { f.tables.inst.records[2].bagIndex = 40; },
                   "instrument 1 \"Organ\" points past the end of the zone table (zone index 40, 'ibag' holds 4 "
                   "records)"},
        BrokenCase{"BagIndexBackwards", [](test::TestSfFile& f) { f.tables.inst.records[2].bagIndex = 1; },
                   "instrument 1 \"Organ\" has its zone index going backwards (2, then 1)"},
        BrokenCase{"PresetBagPastTable", [](test::TestSfFile& f) { f.tables.phdr.records[1].bagIndex = 9; },
                   "preset 0 \"Grand\" points past the end of the zone table (zone index 9, 'pbag' holds 2 "
                   "records)"},
        BrokenCase{"GeneratorIndexPastTable", [](test::TestSfFile& f) { f.tables.ibag.records[3].generatorIndex = 99; },
                   "instrument 1 \"Organ\" zone 0 points past the end of the generator table (index 99, 'igen' "
                   "holds 4 records)"},
        BrokenCase{"GeneratorIndexBackwards", [](test::TestSfFile& f) { f.tables.ibag.records[2].generatorIndex = 0; },
                   "instrument 0 \"Piano\" zone 1 has its generator index going backwards (1, then 0)"},
        BrokenCase{"ModulatorIndexPastTable", [](test::TestSfFile& f) { f.tables.pbag.records[1].modulatorIndex = 7; },
                   "preset 0 \"Grand\" zone 0 points past the end of the modulator table (index 7, 'pmod' holds 1 "
                   "records)"},
        BrokenCase{"NoSuchSample", [](test::TestSfFile& f) { f.tables.igen.records[2].amount = 60000; },
                   "instrument 1 \"Organ\" zone 0 uses sample 60000, but the bank has 2 samples"},
        BrokenCase{"NoSuchInstrument", [](test::TestSfFile& f) { f.tables.pgen.records[0].amount = 2; },
                   "preset 0 \"Grand\" zone 0 uses instrument 2, but the bank has 2 instruments"},
        BrokenCase{"SampleEndsBeforeStart", [](test::TestSfFile& f) { f.tables.shdr.records[1].end = 10; },
                   "sample 1 \"Piano D4\" ends before it starts (start 146, end 10)"},
        BrokenCase{"SamplePastData", [](test::TestSfFile& f) { f.tables.shdr.records[1].end = 5000; },
                   "sample 1 \"Piano D4\" ends past the sample data (end 5000, the 'smpl' chunk holds 292 points)"},
        BrokenCase{"CompressedPastData",
                   [](test::TestSfFile& f) {
                       // Per the expected message, this type makes start and end byte offsets of
                       // an Ogg Vorbis stream; 585 is one byte past the 584 bytes of 'smpl'.
                       f.tables.shdr.records[0].sampleType = 0x0011;
                       f.tables.shdr.records[0].end = 585;
                   },
                   "sample 0 \"Piano C4\" has its Ogg Vorbis stream at bytes 0 to 585, outside the 584 bytes of the "
                   "'smpl' chunk"},
        BrokenCase{"IndexIntoAnEmptyTable", [](test::TestSfFile& f) { f.tables.pgen.records.clear(); },
                   "preset 0 \"Grand\" zone 0 points past the end of the generator table (index 1, 'pgen' holds 0 "
                   "records)"},
        BrokenCase{"SdtaWithoutSmpl", [](test::TestSfFile& f) { f.sdtaFirstChunk = "sm24"; },
                   "the 'sdta' list begins with a 'sm24' chunk, not 'smpl'"}),
    [](const testing::TestParamInfo<BrokenCase>& tested) { return std::string(tested.param.name); });

// A generator or modulator table without even its terminal record, every
// index into it 0, converts as the same table holding its terminal record.
template <typename Record>
void Empty(SfTable<Record>& table, SfTable<SfBag>& bags, uint16_t SfBag::*index, bool terminal) {
    // With terminal set, the table keeps one default record; without it, the table is empty.
    table.records.assign(terminal ? 1 : 0, Record{});
    // Every bag index is zeroed, so no bag points past the shortened table in either variant.
    for (SfBag& bag : bags.records) bag.*index = 0;
}

using EmptyTable = void (*)(test::TestSfFile&, bool terminal);

class EmptyOptionalTable : public testing::TestWithParam<EmptyTable> {};

TEST_P(EmptyOptionalTable, HoldsNoRecords) {
    test::TestSfFile file = test::MakeSoundFontFile(BrokenBase());
    // The same file is converted first with the terminal record and then without it, and the two
    // outputs must be byte for byte equal.
    GetParam()(file, true);
    const std::vector<uint8_t> withTerminal = Convert(test::SerializeSoundFont(file));
    GetParam()(file, false);
    EXPECT_EQ(Convert(test::SerializeSoundFont(file)), withTerminal);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, EmptyOptionalTable,
    testing::Values([](test::TestSfFile& f, bool terminal) { Empty(f.tables.pmod, f.tables.pbag, &SfBag::modulatorIndex, terminal); },
                    [](test::TestSfFile& f, bool terminal) { Empty(f.tables.pgen, f.tables.pbag, &SfBag::generatorIndex, terminal); },
                    [](test::TestSfFile& f, bool terminal) { Empty(f.tables.imod, f.tables.ibag, &SfBag::modulatorIndex, terminal); },
                    [](test::TestSfFile& f, bool terminal) { Empty(f.tables.igen, f.tables.ibag, &SfBag::generatorIndex, terminal); }),
    [](const testing::TestParamInfo<EmptyTable>& tested) { return std::string(std::array{"pmod", "pgen", "imod", "igen"}[tested.index]); });

// 49 sample points: an "sm24" chunk holds 49 bytes, rounded up to 50.
class SampleLowBytes : public testing::TestWithParam<std::tuple<std::string, std::size_t, uint32_t>> {};

TEST_P(SampleLowBytes, GiveTheSourceDepthAndLeaveTheBankAsItIs) {
    const auto& [id, size, sourceBits] = GetParam();
    test::TestSoundFont font;
    font.samples.push_back({"s", {1, -2, 3}});
    test::TestSfFile file = test::MakeSoundFontFile(font);
    // The bank converted without the extra chunk; the output must match it whatever chunk is
    // added.
    const std::vector<uint8_t> without = Convert(test::SerializeSoundFont(file));
    // The chunk is appended to the 'sdta' list after 'smpl', filled with 0x7F bytes.
    file.extraSdtaChunks.push_back({id, std::vector<uint8_t>(size, 0x7F)});
    const std::vector<uint8_t> bytes = test::SerializeSoundFont(file);
    CMemoryStreamIn in(bytes);
    CMemoryStreamOut out;
    ConvertedBank converted;
    ConvertSoundFont(in, out, &converted);
    // The chunk only decides the reported source depth. The bank bytes compared below ignore it.
    EXPECT_EQ(converted.sourceBitsPerSample, sourceBits);
    EXPECT_EQ(out.Bytes(), without);
}

// Three points plus 46 zeros make 49 points: 50 or 49 bytes of 'sm24' count as 24-bit, 24 bytes is
// too short and leaves 16, and a chunk with any other id is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, SampleLowBytes,
                         testing::Values(std::tuple("sm24", 50, 24u), std::tuple("sm24", 49, 24u),
                                         std::tuple("sm24", 24, 16u), std::tuple("xtra", 50, 16u)));

// Hand-made files whose RIFF framing is broken.
TEST(SoundFontConverter, BrokenFramingIsRefused) {
    struct Framing {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    test::ByteBuilder shortList;
    // A LIST of 2 bytes cannot hold its 4-byte list type.
    shortList.Text("RIFF").U32(12).Text("sfbk").Text("LIST").U32(2).U16(0);
    test::ByteBuilder longList;
    // The LIST header ends at byte 20 of a 24-byte file, so only the 4 bytes of "pdta" remain of
    // the 5000 promised.
    longList.Text("RIFF").U32(20).Text("sfbk").Text("LIST").U32(5000).Text("pdta");
    test::ByteBuilder notSoundFont;
    notSoundFont.Text("RIFF").U32(4).Text("WAVE");
    test::ByteBuilder chunkPastList;
    // The list's 12 bytes are exactly "pdta" plus the 'shdr' header, so 'shdr' at offset 24 has 0
    // bytes left of the 100 it promises.
    chunkPastList.Text("RIFF").U32(24).Text("sfbk").Text("LIST").U32(12).Text("pdta").Text("shdr").U32(100);
    test::ByteBuilder noPdta;
    // A valid 'sfbk' holding only an INFO list, so framing passes and the missing 'pdta' list is
    // what gets reported.
    noPdta.Text("RIFF").U32(16).Text("sfbk").List("INFO", {});
    for (const Framing& framing : {
             Framing{shortList.Get(), "the LIST chunk at offset 12 is 2 bytes, too short for its list type"},
             Framing{longList.Get(), "the LIST chunk at offset 12 promises 5000 bytes but only 4 remain in the file"},
             Framing{notSoundFont.Get(), "not a SoundFont file: no RIFF 'sfbk' header"},
             Framing{chunkPastList.Get(),
                     "the 'shdr' chunk at offset 24 promises 100 bytes but its 'pdta' list holds only 0 more"},
             Framing{noPdta.Get(), "the file has no 'pdta' list"},
         }) {
        CMemoryStreamIn in(framing.bytes);
        CMemoryStreamOut out;
        try {
            ConvertSoundFont(in, out);
            // ADD_FAILURE rather than FAIL, so that one accepted framing does not skip the
            // remaining ones in the loop.
            ADD_FAILURE() << "accepted: " << framing.message;
        } catch (const CError& e) {
            EXPECT_EQ(std::string(e.what()), framing.message);
        }
        EXPECT_TRUE(out.Bytes().empty());
    }
}

}  // namespace
}  // namespace kbn
