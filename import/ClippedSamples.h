#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace kbn {

// The samples whose source values went beyond full scale and were clipped
// to it as they became 16-bit PCM. The threads that read samples record
// them here, each under its index, so that reading a sample again (as the
// verification does) counts it once; the account is read once the bank is
// written.
class CClippedSamples {
public:
    struct Sample {
        uint32_t index = 0;
        uint64_t values = 0;  // values clipped
        float peak = 0;       // the largest magnitude, full scale being 1
    };

    // Records sample `index`'s clipped values; none are no record.
    void Record(uint32_t index, uint64_t values, float peak) {
        if (values == 0) return;
        std::lock_guard lock(mutex_);
        samples_[index] = Sample{index, values, peak};
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    // The values clipped in all samples.
    uint64_t Values() const {
        std::lock_guard lock(mutex_);
        uint64_t values = 0;
        for (const auto& [index, sample] : samples_) values += sample.values;
        return values;
    }

    // The sample with the most values clipped (the first of equals).
    std::optional<Sample> Worst() const {
        std::lock_guard lock(mutex_);
        std::optional<Sample> worst;
        for (const auto& [index, sample] : samples_) {
            if (!worst || sample.values > worst->values) worst = sample;
        }
        return worst;
    }

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, Sample> samples_;
};

}  // namespace kbn
