#include "cli/CommandLine.h"

#include <gtest/gtest.h>

namespace kbn {
namespace {

// An option of two values (the second the argument after the first) and
// one of a long name alone, as programs add them.
constexpr OptionSpec kOptions[] = {{'o', "only", 2}, {kLongOnly, "name", 1}, {'f', "flag"}};

// The items as "id:value,value" words, paths as "p:path".
std::string Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    std::string error;
    const auto items = ParseCommandLine(static_cast<int>(args.size()), args.data(), kOptions, error);
    if (!items) return "error: " + error;
    std::string text;
    for (const CommandLineItem& item : *items) {
        text += text.empty() ? "" : " ";
        text += item.id == kPathItem ? "p" : item.id == kLongOnly ? "name" : std::string(1, static_cast<char>(item.id));
        for (std::size_t i = 0; i < item.values.size(); ++i) text += (i == 0 ? ":" : ",") + item.values[i];
    }
    return text;
}

TEST(CommandLine, OptionsTakeTheirValuesInEverySpelling) {
    const struct {
        std::vector<const char*> args;
        std::string items;
    } cases[] = {
        {{"--only", "a", "b", "x"}, "o:a,b p:x"},
        {{"x", "-foa", "-b"}, "p:x f o:a,-b"},
        {{"--on=a", "b", "--", "-f"}, "o:a,b p:-f"},
        {{"--na", "v", "--name=w"}, "name:v name:w"},
        {{"--only", "a"}, "error: --only needs 2 values"},
        {{"x", "--name"}, "error: --name needs a value"},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.args), c.items) << c.args[0];
}

}  // namespace
}  // namespace kbn
