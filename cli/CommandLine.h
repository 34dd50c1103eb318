#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kbn {

// An option a program takes.
struct OptionSpec {
    // Its letter, for -x, or a number from kLongOnly up for an option that
    // has a long name alone.
    int id = 0;
    // Its long name without the dashes ("verbose"), or nullptr for none.
    const char* name = nullptr;
    // How many values follow it: the first as -x V, -xV, --name V or
    // --name=V, any others as the arguments after that one.
    int values = 0;
    // What is said when a value is missing; by default "--name needs a
    // value" (or "2 values").
    const char* missingValue = nullptr;
};

inline constexpr int kLongOnly = 256;

// One option as given, with its values, or a path (id kPathItem, the path
// its one value).
struct CommandLineItem {
    int id = 0;
    std::vector<std::string> values;
};
inline constexpr int kPathItem = 0;

// Splits argv[1..] into options and paths, in the order given, the way
// getopt_long does: short options alone or together (-vj2, -qj 4), long
// ones whole or by any abbreviation that names one alone (--verb), options
// before, between and after the paths, "--" ending them, a lone "-" a path.
// Whatever the environment says (POSIXLY_CORRECT), paths keep their order.
// Returns nothing, with `error` set, for an unknown or ambiguous option
// ("option '--ver' is ambiguous: --verify, --verbose or --version"), a
// missing value or a value given to an option that takes none. May be
// called any number of times in one process, from any thread.
std::optional<std::vector<CommandLineItem>> ParseCommandLine(int argc, const char* const* argv,
                                                             std::span<const OptionSpec> options, std::string& error);

}  // namespace kbn
