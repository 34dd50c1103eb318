/*
 * Parses -j's value into a thread count; `from_chars` refuses a sign, overflow or empty text, and
 * trailing characters such as "4x" leave `end` short.
 */
#include "cli/JobsOption.h"

#include <charconv>

namespace kbn {

bool ParseJobs(std::string_view value, unsigned& threads, std::string& error) {
    constexpr unsigned kMostThreads = 256;
    unsigned number = 0;
    const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (status != std::errc() || end != value.data() + value.size() || number < 1 || number > kMostThreads) {
        error = kJobsError;
        return false;
    }
    threads = number;
    return true;
}

}  // namespace kbn
