/*
 * Tests how ParseKbnconvOptions splits a command line into options and paths. Each OptionsCase
 * lists arguments without the program name; the parameterized test prepends "kbnconv", parses once
 * (with POSIXLY_CORRECT set if the case asks), then parses a plain "c d" line. That second parse
 * must come back Normal with two paths, so no state from the first parse may leak, not even from
 * one refused partway through a cluster such as "-xv". A separate test goes through every spelling
 * of the thread count option and the single message shared by every refusal.
 */
#include "driver/Options.h"

#include <gtest/gtest.h>

namespace kbn {
namespace {

// The verify, verbosity and paths fields are compared only when valid is true, and error only when
// it is false. The defaults for the last two fields let most cases leave them out.
struct OptionsCase {
    const char* name;
    std::vector<const char*> args;  // without the program name
    bool valid;
    bool verify;
    Verbosity verbosity;
    std::vector<std::string> paths;
    std::string error = {};         // when not valid
    bool posixlyCorrect = false;    // parsed with POSIXLY_CORRECT set
};

// On Windows, _putenv with an empty value removes the variable, and elsewhere unsetenv does. So
// "not set" means absent, not set to an empty string.
void SetPosixlyCorrect(bool set) {
#ifdef _WIN32
    _putenv(set ? "POSIXLY_CORRECT=1" : "POSIXLY_CORRECT=");
#else
    set ? setenv("POSIXLY_CORRECT", "1", 1) : unsetenv("POSIXLY_CORRECT");
#endif
}

class KbnconvOptionParsing : public testing::TestWithParam<OptionsCase> {};

TEST_P(KbnconvOptionParsing, SeparatesOptionsFromPaths) {
    std::vector<const char*> argv = {"kbnconv"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    std::string error;
    // The variable is set only around this one parse. It is cleared before the plain parse, so
    // neither that check nor the next case sees it.
    SetPosixlyCorrect(GetParam().posixlyCorrect);
    const auto options = ParseKbnconvOptions(static_cast<int>(argv.size()), argv.data(), error);
    SetPosixlyCorrect(false);
    // Whatever state this parse left behind, the next one starts afresh.
    const char* const plain[] = {"kbnconv", "c", "d"};
    std::string plainError;
    const auto next = ParseKbnconvOptions(3, plain, plainError);
    // This check comes before the ASSERT below. A leak from the first parse is reported even when
    // that case's validity check fails.
    EXPECT_TRUE(next && next->verbosity == Verbosity::Normal && next->paths.size() == 2) << plainError;
    ASSERT_EQ(options.has_value(), GetParam().valid) << error;
    // A refused parse is judged only by its error text. Its other fields are not looked at.
    if (!options) {
        EXPECT_EQ(error, GetParam().error);
        return;
    }
    EXPECT_EQ(options->verify, GetParam().verify);
    EXPECT_EQ(options->verbosity, GetParam().verbosity);
    EXPECT_EQ(options->paths, GetParam().paths);
}

// A threads value of 0 marks a refusal. Values outside 1 to 256, a missing value, and trailing
// junk such as "2x" are all refused. A value attached after a short flag ("-vj2") or after an
// abbreviated long name ("--jo=5") is accepted.
TEST(KbnconvOptionParsing, ThreadCountsInEverySpelling) {
    struct Case {
        std::vector<const char*> args;
        unsigned threads;  // 0: refused
    };
    for (const Case& c : {Case{{"-j", "3"}, 3}, Case{{"-j4"}, 4}, Case{{"--jobs", "2"}, 2}, Case{{"--jobs=16"}, 16},
                          Case{{"a", "b"}, 0u + 0}, Case{{"-j", "0"}, 0}, Case{{"-j"}, 0}, Case{{"-jx"}, 0},
                          Case{{"--jobs=300"}, 0}, Case{{"-j", "2x"}, 0}, Case{{"-vj2"}, 2}, Case{{"-qj", "4"}, 4},
                          Case{{"--jo=5"}, 5}, Case{{"--jobs"}, 0}, Case{{"-j", "-1"}, 0}}) {
        std::vector<const char*> argv = {"kbnconv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string error;
        const auto options = ParseKbnconvOptions(static_cast<int>(argv.size()), argv.data(), error);
        // The case with no -j is found by its arguments, not by threads, because 0 also marks a
        // refusal. With no option given, threads stays 0.
        const bool plain = c.args.size() == 2 && std::string(c.args[0]) == "a";
        if (plain) {
            ASSERT_TRUE(options);
            EXPECT_EQ(options->threads, 0u);  // not given: one per core
        } else if (c.threads == 0) {
            EXPECT_FALSE(options) << c.args[0];
            // Every refused spelling, "--jobs=300" included, must produce this one message, which
            // names -j.
            EXPECT_EQ(error, "-j takes a number of threads from 1 to 256");
        } else {
            ASSERT_TRUE(options) << error;
            EXPECT_EQ(options->threads, c.threads);
        }
    }
}

// The name lambda turns each case's name into its test name, so the names must be unique and valid
// identifiers. The last case sets POSIXLY_CORRECT and still expects "-v" and "-q" after the paths
// to be read as options, "-q" last, giving Quiet, with the paths kept in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, KbnconvOptionParsing,
    testing::Values(
        OptionsCase{"PathsOnly", {"a.sf2", "b.kbn"}, true, false, Verbosity::Normal, {"a.sf2", "b.kbn"}},
        OptionsCase{"OptionsFirst", {"--verify", "-v", "a.sf2", "b.kbn"}, true, true, Verbosity::Verbose, {"a.sf2", "b.kbn"}},
        OptionsCase{"OptionsBetweenAndAfter", {"a.sf2", "-q", "b.kbn", "--verify"}, true, true, Verbosity::Quiet, {"a.sf2", "b.kbn"}},
        OptionsCase{"LastVerbosityWins", {"-v", "-q", "a", "b"}, true, false, Verbosity::Quiet, {"a", "b"}},
        OptionsCase{"DoubleDashEndsOptions", {"--", "-in.wav", "--verify"}, true, false, Verbosity::Normal, {"-in.wav", "--verify"}},
        OptionsCase{"LoneDashIsAPath", {"-", "b.kbn"}, true, false, Verbosity::Normal, {"-", "b.kbn"}},
        OptionsCase{"ExtraPathsKept", {"a", "b", "c"}, true, false, Verbosity::Normal, {"a", "b", "c"}},
        OptionsCase{"UnknownOption", {"-x", "a", "b"}, false, false, Verbosity::Normal, {}, "unknown option '-x'"},
        OptionsCase{"UnknownLongOption", {"a", "b", "--fast"}, false, false, Verbosity::Normal, {}, "unknown option '--fast'"},
        // Refused in the middle of "-xv": the next parse starts afresh all the same.
        OptionsCase{"UnknownInACluster", {"-xv", "a", "b"}, false, false, Verbosity::Normal, {}, "unknown option '-x'"},
        OptionsCase{"ShortOptionsTogether", {"-qv", "a", "b"}, true, false, Verbosity::Verbose, {"a", "b"}},
        OptionsCase{"Abbreviations", {"--verb", "a", "--veri", "b"}, true, true, Verbosity::Verbose, {"a", "b"}},
        OptionsCase{"AmbiguousAbbreviation", {"--ver", "a", "b"}, false, false, Verbosity::Normal, {},
                    "option '--ver' is ambiguous: --verify, --verbose or --version"},
        OptionsCase{"ValueToAFlag", {"--verify=yes", "a", "b"}, false, false, Verbosity::Normal, {},
                    "option '--verify' takes no value"},
        OptionsCase{"PathsInOrderWhateverTheEnvironment", {"b", "-v", "a", "-", "-q"}, true, false, Verbosity::Quiet,
                    {"b", "a", "-"}, "", true}),
    [](const testing::TestParamInfo<OptionsCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace kbn
