#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kbn {
namespace {

using std::chrono::milliseconds;

// What the line writes at each step of a task of 237 MB, on a clock that
// moves only when the test says.
TEST(ProgressLine, RedrawsAFewTimesASecondAndErasesItself) {
    std::ostringstream out;
    std::chrono::steady_clock::time_point now;
    CProgressLine line(out, "kbnconv", true, [&] { return now; });
    const auto written = [&] { return std::exchange(out, std::ostringstream()).str(); };

    line.Start("encoding", 237'000'000);
    EXPECT_EQ(written(), "\rkbnconv: encoding 0% of 237 MB");
    const struct {
        milliseconds later;
        uint64_t bytes;
        std::string drawn;
    } steps[] = {
        {milliseconds(100), 50'000'000, ""},  // too soon after the last drawing
        {milliseconds(100), 0, "\rkbnconv: encoding 21% of 237 MB"},
        {milliseconds(300), 1, ""},  // the same text
        {milliseconds(0), 100'000'000, "\rkbnconv: encoding 63% of 237 MB"},
        {milliseconds(199), 87'000'000, ""},  // too soon, though done
        {milliseconds(1), 10, "\rkbnconv: encoding 100% of 237 MB"},  // more than announced
    };
    for (const auto& step : steps) {
        now += step.later;
        line.Advance(step.bytes);
        EXPECT_EQ(written(), step.drawn) << step.drawn;
    }
    // A shorter line covers the longer one.
    line.Start("testing", 1500);
    EXPECT_EQ(written(), "\rkbnconv: testing 0% of 1.5 kB   ");
    line.Clear();
    EXPECT_EQ(written(), "\r" + std::string(29, ' ') + "\r");
    line.Clear();
    now += milliseconds(500);
    line.Advance(100);  // after Clear, until the next Start: nothing
    line.Start("empty", 0);
    EXPECT_EQ(written(), "");
}

TEST(ProgressLine, SizesReadAsPeopleWriteThem) {
    const std::pair<uint64_t, const char*> cases[] = {
        {999, "999 bytes"}, {9'949, "9.9 kB"}, {9'950, "10 kB"}, {999'500, "1.0 MB"}, {3'100'000'000, "3.1 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace kbn
