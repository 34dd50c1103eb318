#include "cli/CommandLine.h"

#include <getopt.h>

#include <mutex>
#include <string_view>

namespace kbn {
namespace {

// getopt_long keeps its state in globals.
std::mutex getoptMutex;

const OptionSpec* Find(std::span<const OptionSpec> options, int id) {
    for (const OptionSpec& option : options) {
        if (option.id == id) return &option;
    }
    return nullptr;
}

std::string Spelling(const OptionSpec& option) {
    std::string spelling = option.name != nullptr ? "--" : "-";
    if (option.name != nullptr) {
        spelling += option.name;
    } else {
        spelling += static_cast<char>(option.id);
    }
    return spelling;
}

std::string MissingValue(const OptionSpec& option) {
    if (option.missingValue != nullptr) return option.missingValue;
    return Spelling(option) + (option.values == 1 ? " needs a value" : " needs " + std::to_string(option.values) + " values");
}

// "a", "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// What getopt_long refused. `optopt` names a short option, or the long
// option that lacks or must not have a value (getopt implementations differ
// in which of '?' and ':' they return for these); 0 means the long option
// just passed over is unknown or ambiguous.
std::string Refusal(std::span<const OptionSpec> options, const char* passedOver) {
    if (optopt != 0) {
        const OptionSpec* option = Find(options, optopt);
        if (option == nullptr) return "unknown option '" + Spelling(OptionSpec{optopt}) + "'";
        if (option->values > 0) return MissingValue(*option);
        return "option '" + Spelling(*option) + "' takes no value";
    }
    std::string_view given = passedOver;
    given = given.substr(0, given.find('='));
    const std::string_view name = given.substr(std::min<std::size_t>(2, given.size()));
    std::vector<std::string> candidates;
    for (const OptionSpec& option : options) {
        if (option.name != nullptr && std::string_view(option.name).starts_with(name)) {
            candidates.push_back(Spelling(option));
        }
    }
    if (candidates.size() > 1) {
        return "option '" + std::string(given) + "' is ambiguous: " + Alternatives(candidates);
    }
    return "unknown option '" + std::string(given) + "'";
}

}  // namespace

std::optional<std::vector<CommandLineItem>> ParseCommandLine(int argc, const char* const* argv,
                                                             std::span<const OptionSpec> options, std::string& error) {
    // '-': every path is returned in order, as option 1, whatever
    // POSIXLY_CORRECT says; ':': a missing value is told apart.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (const OptionSpec& spec : options) {
        if (spec.id < kLongOnly) {
            shortOptions += static_cast<char>(spec.id);
            if (spec.values > 0) shortOptions += ':';
        }
        if (spec.name != nullptr) {
            longOptions.push_back({spec.name, spec.values > 0 ? required_argument : no_argument, nullptr, spec.id});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt_long takes the arguments as modifiable; in this order it moves
    // none, and the strings are never written.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);

    std::lock_guard lock(getoptMutex);
    optind = 0;  // a full reset: glibc's, and BSD's optreset
    opterr = 0;  // its messages are ours
    std::vector<CommandLineItem> items;
    for (;;) {
        const int id = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (id == -1) break;
        if (id == 1) {
            items.push_back({kPathItem, {optarg}});
            continue;
        }
        const OptionSpec* spec = id == '?' || id == ':' ? nullptr : Find(options, id);
        if (spec == nullptr) {
            error = Refusal(options, argv[std::max(optind, 1) - 1]);
            return std::nullopt;
        }
        CommandLineItem item{id, {}};
        if (spec->values > 0) item.values.emplace_back(optarg);
        for (int more = 1; more < spec->values; ++more) {
            if (optind >= argc) {
                error = MissingValue(*spec);
                return std::nullopt;
            }
            item.values.emplace_back(argv[optind++]);
        }
        items.push_back(std::move(item));
    }
    // After "--".
    for (int i = optind; i < argc; ++i) items.push_back({kPathItem, {argv[i]}});
    return items;
}

}  // namespace kbn
