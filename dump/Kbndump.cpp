/*
 * Runs the kbndump command: ParseOptions turns the command line into DumpOptions, then RunKbndump
 * answers help or version, requires exactly one bank path and runs one mode inside
 * RunReportingFailures. Listing, JSON, test and extract open the bank through the C API in a
 * CApiBank, whose Fail throws a CError carrying the bank path. Rebuild instead reads the bank with
 * the C++ reader, because the SoundFont writer takes the whole Bank. Extract and rebuild first
 * total every sample's PCM bytes for the shared progress line, advance it as each sample is done
 * and clear it at the end.
 */
#include "dump/Kbndump.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bank/NameText.h"
#include "cli/CommandLine.h"
#include "cli/Extension.h"
#include "cli/Failure.h"
#include "cli/JobsOption.h"
#include "cli/ProgressLine.h"
#include "dump/BankListing.h"
#include "dump/SampleFileName.h"
#include "export/SoundFontWriter.h"
#include "export/WavWriter.h"
#include "platform/Platform.h"
#include "reader/BankReader.h"
#include "stream/AtomicOutputFile.h"
#include "stream/OutputDirectory.h"
#include "stream/RvFile.h"

#ifndef KBN_VERSION
#define KBN_VERSION "unknown"
#endif

namespace kbn {
namespace {

// Printed as is by --help, which is answered before the path count is checked, so help needs no
// bank.
constexpr const char* kHelp =
    "Usage: kbndump [options] BANK.kbn\n"
    "Lists a KBN bank, or tests, extracts or rebuilds it.\n"
    "\n"
    "Options:\n"
    "  -t, --test           decode every sample and check the whole bank\n"
    "  -j, --jobs N         test with N threads (default: one per core it may\n"
    "                       run on)\n"
    "  -x, --extract DIR    write every sample into DIR as a 16-bit mono WAV file\n"
    "                       with a smpl chunk (root key and loop)\n"
    "      --sf2 OUT.sf2    rebuild a SoundFont 2 bank (- for standard output)\n"
    "      --json           list the bank as one JSON document\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "      --               end of options\n"
    "\n"
    "Short options go together (-tj2), long ones may be abbreviated (--te).\n"
    "Without an option the bank is listed on standard output.\n"
    "Exit status: 0 success, 1 a defect in the bank or a failure, 255 usage error.\n";

// List is the mode when no mode option is given; Rebuild is the one mode that does not open the
// bank through the C API.
enum class Mode { List, Json, Test, Extract, Rebuild };

struct DumpOptions {
    bool help = false;
    bool version = false;
    Mode mode = Mode::List;
    unsigned threads = 0;  // 0: one per core
    std::string target;  // the directory or the SoundFont
    // Every operand; RunKbndump accepts exactly one.
    std::vector<std::string> paths;
};

// Ids for the options that have no short letter, from kLongOnly on.
enum : int { kJson = kLongOnly, kSf2, kVersion };

// In the order an ambiguous abbreviation lists them.
constexpr OptionSpec kOptions[] = {
    {'t', "test"}, kJobsOption, {'x', "extract", 1}, {kSf2, "sf2", 1}, {kJson, "json"},
    {'h', "help"}, {kVersion, "version"},
};

// Returns nullopt with error set on the first bad item. Each mode option both counts and
// overwrites mode, so two of them, or one given twice as in -t -t, leave modes at 2 and are
// refused after the loop.
std::optional<DumpOptions> ParseOptions(int argc, const char* const* argv, std::string& error) {
    const std::optional<std::vector<CommandLineItem>> items = ParseCommandLine(argc, argv, kOptions, error);
    if (!items) return std::nullopt;
    DumpOptions options;
    int modes = 0;
    const auto setMode = [&](Mode mode, const CommandLineItem& item) {
        ++modes;
        options.mode = mode;
        // Only --extract and --sf2 take a value in kOptions, so Test and Json leave target empty.
        if (!item.values.empty()) options.target = item.values[0];
    };
    for (const CommandLineItem& item : *items) {
        switch (item.id) {
            case kPathItem: options.paths.push_back(item.values[0]); break;
            case 'h': options.help = true; break;
            case kVersion: options.version = true; break;
            case 'j':
                // ParseJobs writes the count into threads and fills error itself when it refuses
                // the value.
                if (!ParseJobs(item.values[0], options.threads, error)) return std::nullopt;
                break;
            case 't': setMode(Mode::Test, item); break;
            case kJson: setMode(Mode::Json, item); break;
            case 'x': setMode(Mode::Extract, item); break;
            case kSf2: setMode(Mode::Rebuild, item); break;
        }
    }
    if (modes > 1) {
        error = "--test, --json, --extract and --sf2 exclude each other";
        return std::nullopt;
    }
    // Checked after the loop, so -j may come before or after -t; a nonzero count only matters to
    // kbn_test.
    if (options.threads != 0 && options.mode != Mode::Test) {
        error = "-j goes with --test only";
        return std::nullopt;
    }
    return options;
}

// A bank opened through the library's C API, as a tool would open it.
class CApiBank {
public:
    // Throws through Fail when the bank cannot be opened, so a constructed CApiBank always holds
    // the bank kbn_open_file returned.
    explicit CApiBank(const std::string& path) : path_(path) {
        kbn_error error;
        bank_ = kbn_open_file(path.c_str(), &error);
        if (bank_ == nullptr) Fail(error);
    }
    ~CApiBank() { kbn_close(bank_); }
    CApiBank(const CApiBank&) = delete;
    CApiBank& operator=(const CApiBank&) = delete;

    kbn_bank* Get() const { return bank_; }
    // A failed call's message names the bank already.
    [[noreturn]] void Fail(const kbn_error& error) const {
        const std::string message = error.message;
        const std::string prefix = path_ + ": ";
        // The path travels as CError's second argument, so a leading "path: " is cut from the
        // message; e.g. path a.kbn and message "a.kbn: bad header" give "bad header". Any other
        // message is kept whole.
        if (message.starts_with(prefix)) throw CError(message.substr(prefix.size()), path_);
        throw CError(message, path_);
    }

private:
    std::string path_;
    kbn_bank* bank_ = nullptr;
};

// Decodes the samples on `threads` threads; the defect reported is the
// first in order whatever the threads. kbn_test tells nothing until it is
// done, so the test draws no progress line.
void TestBank(const CApiBank& bank, const std::string& path, unsigned threads, std::ostream& out) {
    kbn_error error;
    // The counts are printed only when kbn_test returned KBN_OK; otherwise Fail throws and nothing
    // reaches out.
    if (kbn_test(bank.Get(), threads, &error) != KBN_OK) bank.Fail(error);
    out << path << ": ok, " << kbn_sample_count(bank.Get()) << " samples, " << kbn_instrument_count(bank.Get())
        << " instruments, " << kbn_preset_count(bank.Get()) << " presets\n";
}

// Converts the C API's sample info into the SampleRecord that the WAV writer and SampleFileName
// take; all kNameSize name bytes are copied, NULs included.
SampleRecord RecordOf(const kbn_sample_info& info) {
    SampleRecord record;
    std::copy(info.name, info.name + kNameSize, record.name.begin());
    record.length = info.length;
    record.loopStart = info.loop_start;
    record.loopEnd = info.loop_end;
    record.sampleRate = info.sample_rate;
    record.rootKey = info.root_key;
    record.pitchCorrection = info.pitch_correction;
    record.flags = info.flags;
    return record;
}

// Throws on a failed call, so the info returned is always one that kbn_get_sample filled.
kbn_sample_info SampleInfo(const CApiBank& bank, uint32_t index) {
    kbn_sample_info info;
    kbn_error error;
    if (kbn_get_sample(bank.Get(), index, &info, &error) != KBN_OK) bank.Fail(error);
    return info;
}

// One sample at a time: its PCM, then its WAV file. The directory is opened
// once; the names made in it are never followed through a link.
void ExtractSamples(const CApiBank& bank, const std::string& bankPath, const std::string& directoryPath,
                    CProgressLine& progress) {
    const COutputDirectory directory(directoryPath, true);
    uint64_t pcmBytes = 0;
    // A first pass only to size the progress line: two bytes per frame, so samples of 100 and 50
    // frames give a total of 300.
    for (uint32_t i = 0; i < kbn_sample_count(bank.Get()); ++i) pcmBytes += 2 * uint64_t{SampleInfo(bank, i).length};
    progress.Start("extracting", pcmBytes);
    std::vector<int16_t> pcm;
    for (uint32_t i = 0; i < kbn_sample_count(bank.Get()); ++i) {
        const kbn_sample_info info = SampleInfo(bank, i);
        kbn_error error;
        const SampleRecord record = RecordOf(info);
        // Checked before decoding and before the file is made, so a sample too long for WAV stops
        // the run with no file for it; files already written for earlier samples stay.
        if (record.length > kMaxWavFrames) {
            throw CError("sample " + std::to_string(i) + " " + QuotedName(record.name) + " has " +
                             std::to_string(record.length) + " frames; a WAV file holds at most " +
                             std::to_string(kMaxWavFrames),
                         bankPath);
        }
        pcm.resize(info.length);
        if (kbn_decode(bank.Get(), i, 0, info.length, pcm.data(), &error) != KBN_OK) bank.Fail(error);
        // The file is committed only once WriteSampleWav has returned; an exception from it skips
        // the Commit.
        CAtomicOutputFile wav(directory, SampleFileName(i, record.name), bankPath);
        WriteSampleWav(wav.Stream(), record, pcm);
        wav.Commit();
        // The same two bytes per frame as the total above, so the line reaches its total on the
        // last sample.
        progress.Advance(2 * uint64_t{info.length});
    }
    progress.Clear();
}

// "-" is the standard output.
std::unique_ptr<CAtomicOutputFile> OpenRebuiltOutput(const std::string& target, const std::string& bankPath) {
    if (target == "-") {
        return std::make_unique<CAtomicOutputFile>(CAtomicOutputFile::StandardOutput{}, "standard output");
    }
    return std::make_unique<CAtomicOutputFile>(target, bankPath);
}

// The SoundFont writer takes the bank's whole structure, which the C++
// reader gives, checked as the C API checks what it opens.
void RebuildSoundFont(const std::string& bankPath, const std::string& target, CProgressLine& progress) {
    // Opened for reading and kept open through WriteSoundFont, since the PCM source below reads
    // the samples from it one at a time.
    CRvFile file;
    file.Open(bankPath.c_str(), CRvFile::kAccessRead, 0);
    const Bank bank = ReadBank(file);
    // The output is opened only after ReadBank has succeeded.
    const std::unique_ptr<CAtomicOutputFile> sf2 = OpenRebuiltOutput(target, bankPath);
    uint64_t pcmBytes = 0;
    for (const BankSample& sample : bank.samples) pcmBytes += 2 * uint64_t{sample.record.length};
    progress.Start("rebuilding", pcmBytes);
    // Called by the writer with each sample index; reads that sample's points from the still open
    // file and advances the progress line by their bytes, matching the total started just above.
    const SamplePcmSource pcm = [&](uint32_t index) {
        std::vector<int16_t> points = ReadSamplePcm(file, bank.samples[index], index);
        progress.Advance(2 * uint64_t{points.size()});
        return points;
    };
    // The bank path's stem becomes the SoundFont's bank name.
    WriteSoundFont(sf2->Stream(), bank, pcm, GetStem(bankPath));
    progress.Clear();
    sf2->Commit();
}

}  // namespace

// Checks run in order: a parse error, then --help, then --version, then the path count, so kbndump
// --help --version prints only the help. Usage errors return kStatusUsage, help and version 0, and
// a mode's status comes from RunReportingFailures.
int RunKbndump(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<DumpOptions> options = ParseOptions(argc, argv, error);
    if (!options) {
        err << "kbndump: " << error << " (kbndump --help lists the options)\n";
        return kStatusUsage;
    }
    if (options->help) {
        out << kHelp;
        return 0;
    }
    if (options->version) {
        out << "kbndump " << KBN_VERSION << "\n";
        return 0;
    }
    if (options->paths.size() != 1) {
        err << "Usage: kbndump [--test [-j N] | --json | --extract DIR | --sf2 OUT.sf2] BANK.kbn\n";
        return kStatusUsage;
    }
    const std::string& path = options->paths[0];
    return RunReportingFailures(err, path, [&] {
        // Erased, when an error ends the run, before the error is said.
        CProgressLine progress(err, "kbndump", platform::StandardErrorIsTerminal());
        // Rebuild returns before CApiBank is built, so in that mode the bank is read only by the
        // C++ reader.
        if (options->mode == Mode::Rebuild) {
            RebuildSoundFont(path, options->target, progress);
            return 0;
        }
        const CApiBank bank(path);
        switch (options->mode) {
            case Mode::List: ListBank(out, bank.Get()); break;
            case Mode::Json: ListBankAsJson(out, bank.Get()); break;
            case Mode::Test: TestBank(bank, path, options->threads, out); break;
            case Mode::Extract: ExtractSamples(bank, path, options->target, progress); break;
            case Mode::Rebuild: break;
        }
        return 0;
    });
}

}  // namespace kbn
