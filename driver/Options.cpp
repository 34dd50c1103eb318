/*
 * Turns argv into KbnconvOptions. ParseCommandLine matches the arguments against kOptions and
 * yields items, which are then applied in order. Paths are appended as they come, and a later -q
 * or -v overrides an earlier one. A -j value goes through ParseJobs, whose failure sets `error`
 * and yields nothing.
 */
#include "driver/Options.h"

#include "cli/CommandLine.h"
#include "cli/JobsOption.h"

namespace kbn {
namespace {

// These ids are for options without a short letter; they start at kLongOnly, so kVersion is
// kLongOnly + 1.
enum : int { kVerify = kLongOnly, kVersion };

// In the order an ambiguous abbreviation lists them.
constexpr OptionSpec kOptions[] = {
    {kVerify, "verify"}, kJobsOption, {'v', "verbose"}, {'q', "quiet"}, {'h', "help"}, {kVersion, "version"},
};

}  // namespace

std::optional<KbnconvOptions> ParseKbnconvOptions(int argc, const char* const* argv, std::string& error) {
    const std::optional<std::vector<CommandLineItem>> items = ParseCommandLine(argc, argv, kOptions, error);
    if (!items) return std::nullopt;
    KbnconvOptions options;
    for (const CommandLineItem& item : *items) {
        switch (item.id) {
            case kPathItem: options.paths.push_back(item.values[0]); break;
            case kVerify: options.verify = true; break;
            case kVersion: options.version = true; break;
            case 'h': options.help = true; break;
            case 'q': options.verbosity = Verbosity::Quiet; break;
            case 'v': options.verbosity = Verbosity::Verbose; break;
            case 'j':
                // One bad -j value fails the whole parse, even if later items are valid.
                if (!ParseJobs(item.values[0], options.threads, error)) return std::nullopt;
                break;
        }
    }
    return options;
}

}  // namespace kbn
