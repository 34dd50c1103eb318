/*
 * Runs the kbnconv command end to end. RunKbnconv parses the options, answers help, version and
 * usage errors itself, and picks the importer from the input's extension. It then hands the
 * conversion to RunReportingFailures. Convert opens the input, sets up the atomic output, imports
 * a SoundFont or WAV file, warns about what the bank cannot keep, and encodes with a progress
 * line. It can read the written bank back to verify it, and commits it last. One CProgressLine
 * serves both the encoding and the verifying stage. A null warnings stream silences every warning.
 */
#include "driver/Kbnconv.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "bank/BankWriter.h"
#include "bank/NameText.h"
#include "cli/Extension.h"
#include "cli/Failure.h"
#include "cli/ProgressLine.h"
#include "driver/Options.h"
#include "import/SoundFontConverter.h"
#include "import/WavImporter.h"
#include "platform/Platform.h"
#include "platform/Threads.h"
#include "stream/AtomicOutputFile.h"
#include "stream/Error.h"
#include "stream/RvFile.h"
#include "verify/BankVerifier.h"

#ifndef KBN_VERSION
// The fallback for builds that do not define KBN_VERSION; only --version prints it.
#define KBN_VERSION "unknown"
#endif

namespace kbn {
namespace {

// Printed to standard output, with the usage status, when fewer than two paths are given.
constexpr const char* kUsage = "Usage: kbnconv <in.sf2/wav> <out.kbn>\n";

constexpr const char* kHelp =
    "Usage: kbnconv [options] <in.sf2/sf3/wav> <out.kbn>\n"
    "Converts a SoundFont (SF2, or SF3 with Ogg Vorbis samples) or a WAV file\n"
    "(mono or stereo; PCM, float, mu-law or A-law) into a KBN bank of 16-bit\n"
    "samples. The bank replaces <out.kbn> only once it is complete.\n"
    "\n"
    "Options:\n"
    "      --verify   read the bank back before it replaces the output: decode every\n"
    "                 sample and compare it, and the structure, with the source\n"
    "  -j, --jobs N   encode, and verify, with N threads (default: one per core\n"
    "                 it may run on); the bank is the same for any N\n"
    "  -v, --verbose  print a summary line on standard error\n"
    "  -q, --quiet    print nothing but errors: no warnings, no progress line\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         end of options\n"
    "\n"
    "Options may stand before, between or after the paths; short ones go\n"
    "together (-vj2), long ones may be abbreviated (--verb).\n"
    "\n"
    "Exit status: 0 success, 1 conversion failed, 255 usage error.\n";

// Chosen from the input's extension in RunKbnconv; Convert uses it to call ImportSoundFont or
// ImportWav.
enum class SourceKind { SoundFont, Wav };

struct ConversionSummary {
    ConvertedBank converted;
    // Read from the output before it is closed; PrintSummary compares it with the PCM bytes read
    // in.
    uint64_t bankBytes = 0;
};

// What the source holds that the bank cannot keep, said once.
void Warn(std::ostream& err, const std::string& inPath, const ConvertedBank& converted) {
    // Said once for the whole bank, not per sample, whenever the source had more than 16 bits per
    // sample.
    if (converted.sourceBitsPerSample > 16) {
        err << inPath << ": warning: the bank keeps 16 bits per sample; the low 8 bits of the 24-bit data "
            << "('sm24' chunk) are dropped\n";
    }
    // One line per ROM sample index; the index also selects the sample's name from bank.samples.
    for (const uint32_t i : converted.silentRomSamples) {
        err << inPath << ": warning: sample " << i << " " << QuotedName(converted.contents.bank.samples[i].record.name)
            << " is a ROM sample outside the file's sample data; the bank holds silence for it\n";
    }
}

// What the samples lost on their way to 16 bits, said once they are
// written: a WAV file's bits beyond 16 rounded off (and for floats, how many
// values lay beyond full scale), or the compressed samples that decoded
// beyond full scale and were clipped.
void WarnAfterWriting(std::ostream& err, const std::string& inPath, const ConvertedBank& converted) {
    const PcmEncoding& encoding = converted.sourceEncoding;
    // Rounded encodings get this single line and return, so the per-sample clipping report below
    // is never given for them.
    if (encoding.IsRounded()) {
        err << inPath << ": warning: the bank keeps 16 bits per sample; the " << encoding.Name()
            << " samples are rounded";
        // A missing clipped record counts as zero clipped values, so the clause is left out.
        const uint64_t clipped = converted.clipped ? converted.clipped->Values() : 0;
        if (clipped != 0) err << ", and " << clipped << " of them, beyond full scale, are clipped";
        err << "\n";
        return;
    }
    // With no clipped record, or none that Worst returns, nothing is said.
    const std::optional<CClippedSamples::Sample> worst =
        converted.clipped ? converted.clipped->Worst() : std::nullopt;
    if (!worst) return;
    const std::size_t count = converted.clipped->Count();
    char peak[32];
    // The peak is a fraction of full scale printed with two decimals, for example 1.2345 becomes
    // "1.23".
    std::snprintf(peak, sizeof peak, "%.2f", static_cast<double>(worst->peak));
    err << inPath << ": warning: " << count << (count == 1 ? " sample decodes" : " samples decode")
        << " beyond full scale and " << (count == 1 ? "is" : "are") << " clipped to it, most in sample "
        << worst->index << " " << QuotedName(converted.contents.bank.samples[worst->index].record.name) << " ("
        << worst->values << " values, peak " << peak << " of full scale)\n";
}

// For the summary line: what the bank's 16-bit samples were made from,
// when that was not 16-bit PCM.
std::string SourceFormatNote(const PcmEncoding& encoding) {
    // Worked cases: a float source gives ", from <name>", 24-bit integers give ", 16 of 24 bits",
    // 8-bit integers give ", from <name>", and 16-bit integers give nothing.
    if (encoding.coding != PcmEncoding::Coding::Integer) return ", from " + encoding.Name();
    if (encoding.validBits > 16) return ", 16 of " + std::to_string(encoding.validBits) + " bits";
    if (encoding.validBits < 16) return ", from " + encoding.Name();
    return {};
}

// Reads the finished bank back, before it replaces the output, and checks
// it against the source.
void VerifyWritten(CAtomicOutputFile& output, const std::string& outPath, const ConvertedBank& converted,
                   unsigned threads, CProgressLine& progress) {
    CRvFile written;
    // The output must already be closed; Convert calls this after output.Close() and before
    // Commit.
    output.OpenWritten(written);
    progress.Start("verifying", converted.PcmBytes());
    try {
        VerifyBank(written, converted, threads, progress.Callback());
    } catch (const CRvFile::Error&) {
        // Errors from the file read are passed on unchanged. Every other CError is rewrapped with
        // "verification failed:" and the output path.
        throw;  // a failed read names its file
    } catch (const CError& e) {
        throw CError("verification failed: " + e.Problem(), outPath);
    }
    // Reached only on success; an error leaves the erasing of the line to the failure path.
    progress.Clear();
    written.Close();
}

// Sums every sample's PCM bytes from the imported source; this is the total the encoding progress
// counts toward.
uint64_t SourcePcmBytes(const BankContents& contents) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < contents.bank.samples.size(); ++i) bytes += contents.pcm->PcmBytes(i);
    return bytes;
}

// Converts `inPath` into `outPath`; the bank appears at `outPath` only once
// it is complete (and verified, when asked). Warnings go to `warnings`,
// when given, each once the progress line is erased. Throws on any failure.
ConversionSummary Convert(SourceKind kind, const std::string& inPath, const std::string& outPath, bool verify,
                          unsigned threads, std::ostream* warnings, CProgressLine& progress) {
    CRvFile input;
    // The input is opened before any check on the output, so an unreadable input fails first.
    input.Open(inPath.c_str(), CRvFile::kAccessRead, 0);
    // Said before a FIFO's open waits for its reader.
    if (verify && CAtomicOutputFile::WritesInPlace(outPath)) {
        throw CError("cannot verify a bank written to a FIFO or a device, which cannot be read back", outPath);
    }
    ConversionSummary summary;
    CAtomicOutputFile output(outPath, inPath);
    // Import happens after the output is set up, so an output that cannot be created fails before
    // the import's work.
    summary.converted = kind == SourceKind::SoundFont ? ImportSoundFont(input) : ImportWav(input);
    if (warnings != nullptr) Warn(*warnings, inPath, summary.converted);
    progress.Start("encoding", SourcePcmBytes(summary.converted.contents));
    WriteBank(output.Stream(), summary.converted.contents, threads, progress.Callback());
    progress.Clear();
    // Comes after progress.Clear, so these warnings never share a line with the progress display.
    if (warnings != nullptr) WarnAfterWriting(*warnings, inPath, summary.converted);
    // Taken before Close, while the stream still reports its size.
    summary.bankBytes = output.BytesWritten();
    output.Close();
    // Commit follows verification, so a failed verification throws before the bank replaces
    // outPath.
    if (verify) VerifyWritten(output, outPath, summary.converted, threads, progress);
    output.Commit();
    input.Close();
    return summary;
}

// Worked ratio: 500000 bank bytes from 1000000 PCM bytes prints "50.0%". With no PCM bytes in, it
// prints "-" instead of dividing by zero.
void PrintSummary(std::ostream& err, const std::string& inPath, const std::string& outPath,
                  const ConversionSummary& summary, bool verified, double seconds) {
    const Bank& bank = summary.converted.contents.bank;
    const uint64_t in = summary.converted.PcmBytes();
    char ratio[32] = "-";
    if (in != 0) {
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      100.0 * static_cast<double>(summary.bankBytes) / static_cast<double>(in));
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    err << inPath << " -> " << outPath << ": " << bank.samples.size() << " samples, "
        << bank.Instruments().size() << " instruments, " << bank.Presets().size() << " presets, " << in
        << " PCM bytes in, " << summary.bankBytes << " bank bytes out (" << ratio << "), " << time << " s"
        << (verified ? ", verified" : "");
    if (summary.converted.sourceBitsPerSample > 16) {
        err << ", 16 of " << summary.converted.sourceBitsPerSample << " bits";
    }
    err << SourceFormatNote(summary.converted.sourceEncoding);
    err << "\n";
}

}  // namespace

// The checks run in order: option errors, then help, then version, then the path count. So --help
// and --version work without any paths, and they win over a missing path.
int RunKbnconv(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::string optionError;
    const std::optional<KbnconvOptions> options = ParseKbnconvOptions(argc, argv, optionError);
    if (!options) {
        err << "kbnconv: " << optionError << " (kbnconv --help lists the options)\n";
        return kStatusUsage;
    }
    if (options->help) {
        out << kHelp;
        return kStatusSuccess;
    }
    if (options->version) {
        out << "kbnconv " << KBN_VERSION << "\n";
        return kStatusSuccess;
    }
    if (options->paths.size() < 2) {
        out << kUsage;
        return kStatusUsage;
    }
    const std::string& inPath = options->paths[0];
    const std::string& outPath = options->paths[1];
    const std::string inExtension = GetExtension(inPath);
    // The output's extension is checked before the input's, and both failures return the usage
    // status.
    if (GetExtension(outPath) != "kbn") {
        out << "Error: output file extension must be kbn\n";
        return kStatusUsage;
    }
    SourceKind kind;
    if (inExtension == "sf2" || inExtension == "sf3") {
        kind = SourceKind::SoundFont;
    } else if (inExtension == "wav") {
        kind = SourceKind::Wav;
    } else {
        err << inPath << ": input file extension must be sf2, sf3 or wav\n";
        return kStatusUsage;
    }

    // Extra paths are mentioned only in verbose mode; otherwise they are ignored silently.
    if (options->verbosity == Verbosity::Verbose && options->paths.size() > 2) {
        err << "kbnconv: note: extra arguments ignored:";
        for (std::size_t i = 2; i < options->paths.size(); ++i) err << " " << options->paths[i];
        err << "\n";
    }

    // Taken before the conversion starts, so the summary's time covers import, encoding and any
    // verification.
    const auto start = std::chrono::steady_clock::now();
    return RunReportingFailures(err, inPath, [&] {
        // A thread count of 0 from the options means the default count.
        const unsigned threads = options->threads != 0 ? options->threads : DefaultThreadCount();
        const bool quiet = options->verbosity == Verbosity::Quiet;
        // Quiet mode turns off both the warnings and the progress line. The progress line is also
        // off when standard error is not a terminal.
        std::ostream* warnings = quiet ? nullptr : &err;
        // Erased, when an error ends the run, before the error is said.
        CProgressLine progress(err, "kbnconv", !quiet && platform::StandardErrorIsTerminal());
        const ConversionSummary summary =
            Convert(kind, inPath, outPath, options->verify, threads, warnings, progress);
        if (options->verbosity == Verbosity::Verbose) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            PrintSummary(err, inPath, outPath, summary, options->verify, elapsed.count());
        }
        return kStatusSuccess;
    });
}

}  // namespace kbn
