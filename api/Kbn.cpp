// The C API over the bank reader and the decoder.
#include "kbn/kbn.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>

#include "bank/GeneratorMap.h"
#include "bank/GeneratorNames.h"
#include "bank/NameText.h"
#include "platform/Threads.h"
#include "reader/BankReader.h"
#include "reader/SampleReader.h"
#include "stream/MemoryStream.h"
#include "stream/RvFile.h"

#ifndef KBN_VERSION
// The version kbn_version reports when the build defines none of its own.
#define KBN_VERSION "unknown"
#endif

// The handle behind every kbn_* call. `in` points at whichever stream was made, `file` for a path
// and `memory` for a buffer, and both the parser and each decode read through it. The error fields
// are mutable because every call that takes a const handle can still record a failure, and the
// mutex lets calls on several threads do so.
struct kbn_bank {
    std::string name;
    std::unique_ptr<kbn::CRvFile> file;
    std::unique_ptr<kbn::CMemoryStreamIn> memory;
    kbn::CStreamIn* in = nullptr;
    kbn::Bank bank;
    mutable std::mutex errorMutex;
    mutable std::string lastError;
};

namespace {

using kbn::CError;
using kbn::FailureMessage;

// Runs `body`, turning whatever it throws into KBN_FAILED with the message
// (naming the bank where the error names no file) in `error` and the
// bank's last error.
template <class Body>
int Guarded(const kbn_bank* bank, const std::string& name, kbn_error* error, Body body) {
    // Only exceptions derived from std::exception are turned into a message; FailureMessage gets
    // the bank's name for messages that name no file.
    std::string message;
    try {
        body();
        return KBN_OK;
    } catch (const std::exception& e) {
        message = FailureMessage(e, name);
    }
    if (error != nullptr) {
        // The copy is cut to leave room for the terminator, so with an N-byte buffer a longer
        // message keeps its first N - 1 bytes and always ends in NUL.
        const std::size_t n = std::min(message.size(), sizeof error->message - 1);
        std::memcpy(error->message, message.data(), n);
        error->message[n] = '\0';
    }
    // While opening there is no handle yet, so the message reaches only `error`.
    if (bank != nullptr) {
        std::lock_guard lock(bank->errorMutex);
        bank->lastError = message;
    }
    return KBN_FAILED;
}

// Every byte of the fixed-size name is copied, and the 21st byte is set so that a name filling all
// 20 bytes still ends; a shorter name already ends at its NUL padding.
void CopyName(const kbn::Name& from, char (&to)[21]) {
    std::memcpy(to, from.data(), from.size());
    to[20] = '\0';
}

// Bounds-checked lookup that returns a reference into the bank's own array, not a copy. ZonesOf
// and GeneratorsOf find a record's end by its address, so they need that reference. Out of range,
// it throws a message such as "preset 5 is not in the bank, which holds 3".
template <class Items>
const auto& At(const Items& items, uint32_t index, const char* what) {
    if (index >= items.size()) {
        throw CError(std::string(what) + " " + std::to_string(index) + " is not in the bank, which holds " +
                     std::to_string(items.size()));
    }
    return items[index];
}

// The kind's value as the caller passed it: a C caller may pass any int,
// which loaded as a kbn_kind outside its two values would be undefined.
int KindValue(const kbn_kind& kind) {
    std::underlying_type_t<kbn_kind> value;
    std::memcpy(&value, &kind, sizeof value);
    return static_cast<int>(value);
}

// The owner is checked against its own array, then the zone against that owner's zones. For kind 1
// (KBN_PRESET), owner 2 and zone 0, a preset with no zones fails with "zone 0 is not in the bank,
// which holds 0".
const kbn::BankZone& ZoneOf(const kbn_bank* bank, const kbn_kind& kind, uint32_t owner, uint32_t zone) {
    const kbn::Bank& b = bank->bank;
    const int value = KindValue(kind);
    if (value == KBN_INSTRUMENT) return At(b.ZonesOf(At(b.Instruments(), owner, "instrument")), zone, "zone");
    if (value == KBN_PRESET) return At(b.ZonesOf(At(b.Presets(), owner, "preset")), zone, "zone");
    throw CError("kind " + std::to_string(value) + " is neither KBN_INSTRUMENT (0) nor KBN_PRESET (1)");
}

// Parses the bank from the stream the caller set up. On failure the unique_ptr deletes the
// half-made handle and its stream; on success ownership passes to the caller until kbn_close.
kbn_bank* Open(std::unique_ptr<kbn_bank> bank, kbn_error* error) {
    const int status = Guarded(nullptr, bank->name, error, [&] { bank->bank = kbn::ReadBank(*bank->in); });
    return status == KBN_OK ? bank.release() : nullptr;
}

}  // namespace

extern "C" {

const char* kbn_version(void) { return KBN_VERSION; }

// Opening takes two guarded stages: the file is opened first, then Open parses it. A null path
// fails inside the first stage, so it is reported with an empty name.
kbn_bank* kbn_open_file(const char* path, kbn_error* error) {
    std::unique_ptr<kbn_bank> bank;
    const int status = Guarded(nullptr, path != nullptr ? path : "", error, [&] {
        if (path == nullptr) throw CError("no path");
        bank = std::make_unique<kbn_bank>();
        bank->name = path;
        bank->file = std::make_unique<kbn::CRvFile>();
        // A library asks nobody to retry: a failed read fails.
        bank->file->SetAskOnFailure(false);
        bank->file->Open(path, kbn::CRvFile::kAccessRead, 0);
        bank->in = bank->file.get();
    });
    // After a failed first stage, `bank` may be null or half built; it is dropped here and no
    // parse is tried.
    return status == KBN_OK ? Open(std::move(bank), error) : nullptr;
}

// A null pointer is allowed only with size 0, which gives an empty span; the name is used in every
// message about this bank.
kbn_bank* kbn_open_memory(const void* data, size_t size, const char* name, kbn_error* error) {
    std::unique_ptr<kbn_bank> bank;
    const std::string shown = name != nullptr ? name : "<memory>";
    const int status = Guarded(nullptr, shown, error, [&] {
        if (data == nullptr && size != 0) throw CError("no data");
        bank = std::make_unique<kbn_bank>();
        bank->name = shown;
        bank->memory = std::make_unique<kbn::CMemoryStreamIn>(
            std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), shown);
        bank->in = bank->memory.get();
    });
    return status == KBN_OK ? Open(std::move(bank), error) : nullptr;
}

// Takes back what Open released to the caller.
void kbn_close(kbn_bank* bank) { std::unique_ptr<kbn_bank> owned(bank); }

// The pointer points into lastError, so a later failing call on the same handle may replace what
// it points at; copy the text before making that call.
const char* kbn_last_error(const kbn_bank* bank) {
    if (bank == nullptr) return "";
    std::lock_guard lock(bank->errorMutex);
    return bank->lastError.c_str();
}

uint64_t kbn_bank_bytes(const kbn_bank* bank) { return bank->bank.fileSize; }

// The instrument and preset counts fit in 32 bits because Bank's Add methods stop at 4294967295
// records.
uint32_t kbn_sample_count(const kbn_bank* bank) { return static_cast<uint32_t>(bank->bank.samples.size()); }
uint32_t kbn_instrument_count(const kbn_bank* bank) {
    return static_cast<uint32_t>(bank->bank.Instruments().size());
}
uint32_t kbn_preset_count(const kbn_bank* bank) { return static_cast<uint32_t>(bank->bank.Presets().size()); }

// Guarded reads bank->name before the body runs, so `bank` must not be null. At throws before any
// field is written, so a bad index leaves `info` untouched.
int kbn_get_sample(const kbn_bank* bank, uint32_t sample, kbn_sample_info* info, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankSample& s = At(bank->bank.samples, sample, "sample");
        CopyName(s.record.name, info->name);
        info->length = s.record.length;
        info->loop_start = s.record.loopStart;
        info->loop_end = s.record.loopEnd;
        info->sample_rate = s.record.sampleRate;
        info->root_key = s.record.rootKey;
        info->pitch_correction = s.record.pitchCorrection;
        info->flags = s.record.flags;
        // The header gives packedSize as floor(bitCount / 8) + 1, so a 16-bit stream reports 3
        // bytes.
        info->encoded_bytes = s.packedSize;
        info->encoded_bits = s.bitCount;
    });
}

int kbn_get_instrument(const kbn_bank* bank, uint32_t instrument, kbn_instrument_info* info, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankInstrument& i = At(bank->bank.Instruments(), instrument, "instrument");
        CopyName(i.name, info->name);
        info->zone_count = static_cast<uint32_t>(bank->bank.ZonesOf(i).size());
    });
}

int kbn_get_preset(const kbn_bank* bank, uint32_t preset, kbn_preset_info* info, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankPreset& p = At(bank->bank.Presets(), preset, "preset");
        CopyName(p.name, info->name);
        info->preset = p.preset;
        info->bank = p.bank;
        info->zone_count = static_cast<uint32_t>(bank->bank.ZonesOf(p).size());
    });
}

// `kind` comes from C and may hold any int; ZoneOf reads it through KindValue and rejects any
// value but 0 and 1.
int kbn_get_zone(const kbn_bank* bank, kbn_kind kind, uint32_t owner, uint32_t zone, kbn_zone_info* info,
                 kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankZone& z = ZoneOf(bank, kind, owner, zone);
        info->generator_count = static_cast<uint32_t>(bank->bank.GeneratorsOf(z).size());
        info->modulator_count = static_cast<uint32_t>(bank->bank.ModulatorsOf(z).size());
    });
}

int kbn_get_generator(const kbn_bank* bank, kbn_kind kind, uint32_t owner, uint32_t zone, uint32_t generator,
                      kbn_generator* out, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankZone& z = ZoneOf(bank, kind, owner, zone);
        const kbn::GeneratorEntry& g = At(bank->bank.GeneratorsOf(z), generator, "generator");
        out->id = g.id;
        // An id with no SoundFont counterpart reports number 0.
        out->soundfont_number = kbn::SoundFontGeneratorOf(g.id).value_or(0);
        out->name = kbn::GeneratorNameText(g.id);
        out->amount = g.amount;
    });
}

int kbn_get_modulator(const kbn_bank* bank, kbn_kind kind, uint32_t owner, uint32_t zone, uint32_t modulator,
                      kbn_modulator* out, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankZone& z = ZoneOf(bank, kind, owner, zone);
        const kbn::ModulatorRecord& m = At(bank->bank.ModulatorsOf(z), modulator, "modulator");
        out->source = m.source;
        out->destination = m.destination;
        out->destination_name = kbn::GeneratorNameText(m.destination);
        out->amount = m.amount;
        out->amount_source = m.amountSource;
        out->transform = m.transform;
    });
}

// The range test is written as count > length - first so that first + count cannot overflow. With
// length 100, first 90 and count 20, it throws "frames 90 to 110 lie outside its 100". first ==
// length with count 0 passes and decodes nothing. `out` must hold `count` values.
int kbn_decode(kbn_bank* bank, uint32_t sample, uint32_t first, uint32_t count, int16_t* out, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        const kbn::BankSample& s = At(bank->bank.samples, sample, "sample");
        const std::string who = "sample " + std::to_string(sample) + " " + kbn::QuotedName(s.record.name);
        if (first > s.record.length || count > s.record.length - first) {
            throw CError(who + ": frames " + std::to_string(first) + " to " + std::to_string(uint64_t{first} + count) +
                         " lie outside its " + std::to_string(s.record.length));
        }
        // Each call builds its own reader over the handle's stream and reads at explicit
        // positions.
        kbn::CSampleReader(*bank->in, kbn::SampleAccess::AtPositions).ReadRange(s, sample, first,
                                                                                 std::span<int16_t>(out, count));
    });
}

// Reads every sample, to check it, on `threads` threads, or on DefaultThreadCount() threads when
// given 0. Each thread gets its own reader from the factory lambda. Whatever ForEachOnThreads
// throws becomes KBN_FAILED.
int kbn_test(kbn_bank* bank, unsigned threads, kbn_error* error) {
    return Guarded(bank, bank->name, error, [&] {
        // The references were checked when the bank was opened.
        const kbn::Bank& b = bank->bank;
        kbn::ForEachOnThreads(
            static_cast<uint32_t>(b.samples.size()), threads != 0 ? threads : kbn::DefaultThreadCount(),
            [&] { return kbn::CSampleReader(*bank->in, kbn::SampleAccess::AtPositions); },
            [&](kbn::CSampleReader& reader, uint32_t i) { reader.Read(b.samples[i], i); });
    });
}

}  // extern "C"
