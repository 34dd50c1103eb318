#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "stream/ByteOrder.h"
#include "stream/Error.h"

namespace kbn {

// Reads bits least significant first from packed bytes, never past a limit
// of meaningful bits; crossing it is a CError. Positions and the limit
// count from the stream's first bit, wherever in the stream the bytes
// begin.
class CBitReader {
public:
    // Thrown when a read needs bits within the limit that lie past the bytes
    // given: the caller gives more of the stream and reads again.
    struct CBeyondBytes {};

    // `bytes` are the stream's bytes from byte `firstByte` on; `start` is at
    // or after them.
    CBitReader(std::span<const uint8_t> bytes, uint64_t limit, uint64_t start = 0, uint64_t firstByte = 0)
        : bytes_(bytes), limit_(limit), position_(start), firstByte_(firstByte) {}

    uint64_t Position() const { return position_; }

    // `width` is 0 to 32.
    uint32_t ReadBits(uint32_t width) {
        Require(width);
        const uint64_t mask = (uint64_t{1} << width) - 1;
        const auto value = static_cast<uint32_t>(Peek() & mask);
        position_ += width;
        return value;
    }

    // Counts zero bits up to and including the next one bit; returns the
    // number of zeros. After `most` + 1 zeros it stops there and returns
    // `most` + 1, so that a damaged run of zeros costs no more than the
    // longest run the caller takes.
    uint64_t ReadUnary(uint64_t most) {
        uint64_t zeros = 0;
        for (;;) {
            const uint64_t window = Peek();
            const uint64_t run = window != 0 ? static_cast<uint64_t>(std::countr_zero(window)) : kWindowBits;
            if (run > most - zeros) {
                Require(most + 1 - zeros);
                position_ += most + 1 - zeros;
                return most + 1;
            }
            if (window != 0) {
                Require(run + 1);
                position_ += run + 1;
                return zeros + run;
            }
            Require(kWindowBits);
            position_ += kWindowBits;
            zeros += kWindowBits;
        }
    }

private:
    static constexpr uint32_t kWindowBits = 56;

    // The next 56 bits (fewer at the end of the bytes, zero-filled).
    uint64_t Peek() const {
        const uint64_t byte = position_ / 8 - firstByte_;
        uint64_t word = 0;
        if (byte + 8 <= bytes_.size()) {
            word = GetU64(bytes_.data() + byte);
        } else if (byte < bytes_.size()) {
            uint8_t tail[8] = {};
            std::memcpy(tail, bytes_.data() + byte, static_cast<std::size_t>(bytes_.size() - byte));
            word = GetU64(tail);
        }
        return (word >> (position_ % 8)) & ((uint64_t{1} << kWindowBits) - 1);
    }

    void Require(uint64_t bits) const {
        if (bits > limit_ - position_) {
            throw CError("bit " + std::to_string(position_) + ": the blocks run past the bit count " +
                         std::to_string(limit_));
        }
        // In bytes, which cannot overflow: position_ + bits is within the limit.
        if (bits > 0 && (position_ + bits - 1) / 8 >= firstByte_ + bytes_.size()) throw CBeyondBytes{};
    }

    std::span<const uint8_t> bytes_;
    uint64_t limit_;
    uint64_t position_;
    uint64_t firstByte_;
};

}  // namespace kbn
