#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kbn {

// How many values of each sample were clipped on their way to 16 bits.
// A sample's count is set, not added to, each time the sample is converted:
// read again for the verification, it still counts once. Samples are
// converted on several threads at once, each sample on one.
class CClipCount {
public:
    explicit CClipCount(std::size_t samples) : counts_(samples) {}

    void Set(std::size_t sample, uint32_t clipped) { counts_[sample].store(clipped, std::memory_order_relaxed); }

    // Once the threads that set the counts are done.
    uint64_t Total() const {
        uint64_t total = 0;
        for (const std::atomic<uint32_t>& count : counts_) total += count.load(std::memory_order_relaxed);
        return total;
    }

private:
    std::vector<std::atomic<uint32_t>> counts_;
};

}  // namespace kbn
