#pragma once

#include <string>
#include <string_view>

#include "cli/CommandLine.h"

namespace kbn {

inline constexpr const char* kJobsError = "-j takes a number of threads from 1 to 256";

// -j N, -jN, --jobs N or --jobs=N: the number of threads.
inline constexpr OptionSpec kJobsOption{'j', "jobs", 1, kJobsError};

// Reads -j's value into `threads`: a number from 1 to 256. False, with
// `error` set, for anything else.
bool ParseJobs(std::string_view value, unsigned& threads, std::string& error);

}  // namespace kbn
