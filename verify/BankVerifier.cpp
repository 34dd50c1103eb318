/*
 * Checks a written bank against what its conversion expected: it reads the bank back, compares its
 * structure field by field, then decodes every sample and compares the PCM with the source read
 * again. FindStructureDifference walks samples, instruments and presets in that order. It hands
 * sample records to CompareSample and zone lists to CompareZones, and each returns the first
 * difference as a message built from Describe and Differ. VerifyBank runs that structural check
 * first, then calls VerifySample for each sample index through ForEachOnThreads, with one
 * SampleCheck per worker holding its own reader and scratch buffer. Every difference ends as a
 * thrown CError carrying the message.
 */
#include "verify/BankVerifier.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "bank/NameText.h"
#include "platform/Threads.h"
#include "reader/BankReader.h"
#include "reader/SampleReader.h"
#include "stream/ScratchBuffer.h"

namespace kbn {
namespace {

// Builds the subject of every message: kind "sample", index 1 and name b give `sample 1 "b"`.
std::string Describe(const char* kind, std::size_t index, const Name& name) {
    return std::string(kind) + " " + std::to_string(index) + " " + QuotedName(name);
}

// Nothing when equal; otherwise the actual value comes first. With expected 1 and actual 2 for
// "the sample count", this gives "the sample count is 2, expected 1".
std::optional<std::string> Differ(const std::string& what, uint64_t expected, uint64_t actual) {
    if (expected == actual) return std::nullopt;
    return what + " is " + std::to_string(actual) + ", expected " + std::to_string(expected);
}

// The name is checked before any number, so a renamed sample is reported by its new name alone,
// whatever else differs.
std::optional<std::string> CompareSample(std::size_t i, const SampleRecord& e, const SampleRecord& a) {
    const std::string who = Describe("sample", i, e.name);
    if (e.name != a.name) return who + ": the name is " + QuotedName(a.name);
    // Fields are tried in this order and the first that differs is returned. All are widened to
    // uint64_t so one Differ serves them all. Pitch correction goes through uint8_t first, so a
    // correction of -1 is compared and reported as 255, not sign-extended.
    for (const auto& [field, expected, actual] :
         {std::tuple{"length", uint64_t{e.length}, uint64_t{a.length}},
          std::tuple{"loop start", uint64_t{e.loopStart}, uint64_t{a.loopStart}},
          std::tuple{"loop end", uint64_t{e.loopEnd}, uint64_t{a.loopEnd}},
          std::tuple{"sample rate", uint64_t{e.sampleRate}, uint64_t{a.sampleRate}},
          std::tuple{"root key", uint64_t{e.rootKey}, uint64_t{a.rootKey}},
          std::tuple{"pitch correction", uint64_t(uint8_t(e.pitchCorrection)), uint64_t(uint8_t(a.pitchCorrection))},
          std::tuple{"flags", uint64_t{e.flags}, uint64_t{a.flags}}}) {
        if (auto d = Differ(who + ": the " + field, expected, actual)) return d;
    }
    return std::nullopt;
}

// Each count (zones, then generators, then modulators) is compared before its elements. That keeps
// the indices taken from the expected side within range of `a`, `ag` and `am`. A generator
// difference reports both (id, amount) pairs, the actual one first; a modulator difference names
// only its index.
std::optional<std::string> CompareZones(const std::string& owner, const Bank& expected,
                                        std::span<const BankZone> e, const Bank& actual,
                                        std::span<const BankZone> a) {
    if (auto d = Differ(owner + ": the zone count", e.size(), a.size())) return d;
    for (std::size_t z = 0; z < e.size(); ++z) {
        const std::string zone = owner + " zone " + std::to_string(z);
        const std::span<const GeneratorEntry> eg = expected.GeneratorsOf(e[z]);
        const std::span<const GeneratorEntry> ag = actual.GeneratorsOf(a[z]);
        if (auto d = Differ(zone + ": the generator count", eg.size(), ag.size())) return d;
        for (std::size_t g = 0; g < eg.size(); ++g) {
            const GeneratorEntry& x = eg[g];
            const GeneratorEntry& y = ag[g];
            if (x.id != y.id || x.amount != y.amount) {
                return zone + ": generator " + std::to_string(g) + " is (" + std::to_string(y.id) + ", " +
                       std::to_string(y.amount) + "), expected (" + std::to_string(x.id) + ", " +
                       std::to_string(x.amount) + ")";
            }
        }
        const std::span<const ModulatorRecord> em = expected.ModulatorsOf(e[z]);
        const std::span<const ModulatorRecord> am = actual.ModulatorsOf(a[z]);
        if (auto d = Differ(zone + ": the modulator count", em.size(), am.size())) return d;
        for (std::size_t m = 0; m < em.size(); ++m) {
            const ModulatorRecord& x = em[m];
            const ModulatorRecord& y = am[m];
            if (x.source != y.source || x.destination != y.destination || x.amount != y.amount ||
                x.amountSource != y.amountSource || x.transform != y.transform) {
                return zone + ": modulator " + std::to_string(m) + " differs";
            }
        }
    }
    return std::nullopt;
}

// What one thread of a check needs: its own reader and buffers.
struct SampleCheck {
    // The access mode is chosen once in VerifyBank and is the same for every worker's reader.
    SampleCheck(CStreamIn& written, SampleAccess access) : reader(written, access) {}
    CSampleReader reader;
    CScratchBuffer<int16_t> sourceBuffer;
};

// Decodes sample i and compares it with the source's PCM, read (and
// decoded, for a compressed source) again; CError on a difference or
// a stream that does not decode.
void VerifySample(const Bank& bank, uint32_t i, const CSamplePcmSource& source, SampleCheck& check) {
    const BankSample& sample = bank.samples[i];
    const std::span<const int16_t> decoded = check.reader.Read(sample, i);
    const std::span<const int16_t> original = source.Read(i, check.sourceBuffer);
    // The frame counts must match before the contents are compared; otherwise memcmp and the
    // indexing below could read past the shorter span.
    if (original.size() != decoded.size()) {
        throw CError(Describe("sample", i, sample.record.name) + ": the source holds " +
                     std::to_string(original.size()) + " frames, the bank " + std::to_string(decoded.size()));
    }
    // memcmp compares many bytes a step; the frame is looked for only
    // once they differ. An empty sample's buffers may be null, which
    // memcmp may not be given.
    if (!decoded.empty() && std::memcmp(decoded.data(), original.data(), decoded.size_bytes()) != 0) {
        // memcmp has already found a difference, so `at` is before the end and decoded[frame] and
        // original[frame] are both valid.
        const auto [at, _] = std::mismatch(decoded.begin(), decoded.end(), original.begin());
        const auto frame = static_cast<std::size_t>(at - decoded.begin());
        throw CError(Describe("sample", i, sample.record.name) + ": frame " + std::to_string(frame) +
                     " decodes to " + std::to_string(decoded[frame]) + ", the source holds " +
                     std::to_string(original[frame]));
    }
}

// The first difference between two banks' structure (counts, records,
// zones, generators, modulators), or nothing when they agree. Stream
// details (offsets, bit counts) are not compared.
std::optional<std::string> FindStructureDifference(const Bank& expected, const Bank& actual) {
    // The sample count is settled before the loop, so actual.samples[i] stays in range. Samples,
    // instruments and presets are checked in that order, and the first difference met is the one
    // reported.
    if (auto d = Differ("the sample count", expected.samples.size(), actual.samples.size())) return d;
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        if (auto d = CompareSample(i, expected.samples[i].record, actual.samples[i].record)) return d;
    }
    const std::span<const BankInstrument> ei = expected.Instruments();
    const std::span<const BankInstrument> ai = actual.Instruments();
    if (auto d = Differ("the instrument count", ei.size(), ai.size())) return d;
    for (std::size_t i = 0; i < ei.size(); ++i) {
        const std::string who = Describe("instrument", i, ei[i].name);
        // A name difference gives no values, only that the names differ.
        if (ei[i].name != ai[i].name) return who + ": the name differs";
        if (auto d = CompareZones(who, expected, expected.ZonesOf(ei[i]), actual, actual.ZonesOf(ai[i]))) return d;
    }
    const std::span<const BankPreset> ep = expected.Presets();
    const std::span<const BankPreset> ap = actual.Presets();
    if (auto d = Differ("the preset count", ep.size(), ap.size())) return d;
    for (std::size_t i = 0; i < ep.size(); ++i) {
        const BankPreset& e = ep[i];
        const BankPreset& a = ap[i];
        const std::string who = Describe("preset", i, e.name);
        if (e.name != a.name) return who + ": the name differs";
        // The preset number is compared before the bank number, so a preset with both changed is
        // reported by its preset number.
        if (auto d = Differ(who + ": the preset number", e.preset, a.preset)) return d;
        if (auto d = Differ(who + ": the bank number", e.bank, a.bank)) return d;
        if (auto d = CompareZones(who, expected, expected.ZonesOf(e), actual, actual.ZonesOf(a))) return d;
    }
    return std::nullopt;
}

}  // namespace

void VerifyBank(CStreamIn& written, const ConvertedBank& converted, unsigned threads,
                const ProgressCallback& progress) {
    // The checks of kbndump --test, every one: the layout, the references
    // and (below) every sample's stream, so that no bank it rejects passes.
    // A file that fails to read says so, as itself.
    const Bank bank = ReadBank(written);
    // The structure is compared before any sample is decoded, so a structural difference is
    // reported even when a sample would also fail.
    if (auto difference = FindStructureDifference(converted.contents.bank, bank)) throw CError(*difference);
    const CSamplePcmSource& source = *converted.contents.pcm;
    // Threads are used only when more than one is asked for, the written stream reads at
    // positions, and the source reads concurrently. Otherwise one worker reads sequentially:
    // asking for 8 threads on a stream without CanReadAt runs 1.
    const bool onThreads = threads > 1 && written.CanReadAt() && source.ReadsConcurrently();
    const SampleAccess access = onThreads ? SampleAccess::AtPositions : SampleAccess::Sequential;
    // Each worker gets its own SampleCheck from the factory, so readers and scratch buffers are
    // not shared between threads.
    ForEachOnThreads(
        static_cast<uint32_t>(bank.samples.size()), onThreads ? threads : 1,
        [&] { return SampleCheck(written, access); },
        [&](SampleCheck& check, uint32_t i) {
            VerifySample(bank, i, source, check);
            // Progress counts two bytes per frame of 16-bit PCM, so a 700-frame sample adds 1400.
            // It runs on the checking thread, so with several threads the callback can be called
            // concurrently.
            if (progress) progress(2 * uint64_t{bank.samples[i].record.length});
        });
}

}  // namespace kbn
