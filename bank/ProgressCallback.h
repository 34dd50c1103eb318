#pragma once

#include <cstdint>
#include <functional>

namespace kbn {

// Told as a long task goes on: `bytes` more of its samples' PCM done. Where
// a task runs on several threads, it is called from each; it may be empty.
using ProgressCallback = std::function<void(uint64_t bytes)>;

}  // namespace kbn
