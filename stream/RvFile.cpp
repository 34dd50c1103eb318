/*
 * Puts one 4096-byte buffer in front of a platform file handle, used for read-ahead or
 * write-behind by the mode fixed at Open or Adopt. Small reads are served from the buffer, which
 * Fill refills. Reads of at least a buffer go straight to the system through ReadDirect and
 * ReadFully. Writes collect in the buffer and reach the system through Flush and WriteDirect,
 * which also counts bytes for the write-back hint. Seek, Skip and Tell keep the logical position
 * consistent with the system's through cursor_ and level_. Each failure may first ask the user to
 * retry, then throws an Error naming the file.
 */
#include "stream/RvFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "stream/FailurePrompt.h"

namespace kbn {

CRvFile::~CRvFile() { Release(); }

// Zeroing cursor_ and level_ discards whatever is buffered, pending writes included, so a later
// Open starts empty.
void CRvFile::Release() noexcept {
    if (IsOpen()) platform::CloseFile(handle_);
    handle_ = platform::kNoFile;
    cursor_ = 0;
    level_ = 0;
}

void CRvFile::Open(const char* path, uint32_t access, uint32_t share) {
    // Every field is reset below, so opening over a live handle would lose it; it is refused
    // instead.
    if (IsOpen()) Fail("the file object is already open");
    name_ = path;
    // Only exactly kAccessWrite writes; any other value, kAccessRead | kAccessWrite included,
    // reads.
    writing_ = access == kAccessWrite;
    cursor_ = 0;
    level_ = 0;
    unhinted_ = 0;
    handle_ = platform::OpenFile(path, writing_, share);
    if (!IsOpen()) {
        FailWithSystemError(writing_ ? "cannot create" : "cannot open", platform::LastError());
    }
}

void CRvFile::Adopt(platform::FileHandle handle, uint32_t access, std::string name) {
    if (IsOpen()) Fail("the file object is already open");
    name_ = std::move(name);
    writing_ = access == kAccessWrite;
    cursor_ = 0;
    level_ = 0;
    unhinted_ = 0;
    handle_ = handle;
}

void CRvFile::Close() {
    if (!IsOpen()) return;
    if (writing_) {
        Flush();
        level_ = 0;
    }
    // The handle is cleared before closing, so a close that throws still leaves the object closed
    // and the destructor does not close it again.
    const platform::FileHandle handle = handle_;
    handle_ = platform::kNoFile;
    if (!platform::CloseFile(handle)) FailWithSystemError("cannot close", platform::LastError());
}

void CRvFile::Read(void* dst, uint32_t count) {
    if (writing_) Fail("cannot read a file opened for writing");
    auto* out = static_cast<uint8_t*>(dst);
    while (count > 0) {
        if (cursor_ == level_) {
            // A large read bypasses the buffer: one system call, same result.
            if (count >= kBufferSize) {
                // Emptying the buffer keeps the read-mode invariant: after the direct read the
                // system position is the logical one.
                cursor_ = level_ = 0;
                ReadDirect(out, count);
                return;
            }
            Fill();
            cursor_ = 0;
        }
        // With 30 bytes left and count 100, this copies 30; the buffer is then empty and 70 <
        // 4096, so Fill follows. A Fill that got nothing leaves n at 0, the end of the file.
        const uint32_t n = std::min(level_ - cursor_, count);
        if (n == 0) Fail("unexpected end of file at offset " + std::to_string(Tell()));
        std::memcpy(out, buffer_.data() + cursor_, n);
        cursor_ += n;
        out += n;
        count -= n;
    }
}

void CRvFile::ReadAt(uint64_t position, void* dst, uint32_t count) const {
    if (writing_) Fail("cannot read a file opened for writing");
    // position is the parameter's copy, advanced by each partial read so the next continues there
    // and an early end reports the offset reached.
    const auto readSome = [&](uint8_t* to, uint32_t n, uint32_t& got) {
        if (!platform::ReadFileAt(handle_, position, to, n, got)) return false;
        position += got;
        return true;
    };
    ReadFully(static_cast<uint8_t*>(dst), count, readSome, [&] { return position; });
}

void CRvFile::Write(const void* src, uint32_t count) {
    if (!writing_) Fail("cannot write a file opened for reading");
    const auto* in = static_cast<const uint8_t*>(src);
    while (count > 0) {
        if (count >= kBufferSize) {
            // A large write goes to the system at once, the buffered bytes
            // before it in the same call, in whole buffers: the file still
            // grows a buffer at a time, and the tail waits in the buffer.
            const uint64_t whole = std::min<uint64_t>(level_ + uint64_t{count}, kMaxDirectWrite);
            // With level_ 1000 and count 10000, whole is 11000, rounded down to 8192, so direct is
            // 7192: 1000 buffered plus 7192 new bytes go out. The remaining 2808 are buffered.
            // Since count >= 4096 > level_, direct is always positive. The 1 GiB cap is a multiple
            // of 4096.
            const auto direct = static_cast<uint32_t>(whole - whole % kBufferSize - level_);
            WriteDirect(buffer_.data(), level_, in, direct);
            level_ = 0;
            in += direct;
            count -= direct;
            continue;
        }
        const uint32_t n = std::min(kBufferSize - level_, count);
        std::memcpy(buffer_.data() + level_, in, n);
        level_ += n;
        in += n;
        count -= n;
        // Writing a full buffer at once keeps level_ below kBufferSize between calls.
        if (level_ == kBufferSize) {
            Flush();
            level_ = 0;
        }
    }
}

void CRvFile::Seek(uint64_t position) {
    // Pending writes go out at the old position; buffered reads are simply dropped, since the seek
    // is absolute.
    if (writing_) Flush();
    cursor_ = 0;
    level_ = 0;
    MovePlatformPosition(static_cast<int64_t>(position), platform::SeekOrigin::Begin, "seek");
}

void CRvFile::Skip(int64_t delta) {
    // A skip that lands in the buffered bytes (a bank's records skip a few
    // bytes at a time) only moves the cursor.
    if (!writing_ && IsOpen() && delta >= -int64_t{cursor_} && delta <= int64_t{level_ - cursor_}) {
        cursor_ = static_cast<uint32_t>(int64_t{cursor_} + delta);
        return;
    }
    // In read mode the system position is ahead of the logical one by the
    // unread part of the buffer; in write mode it is there once flushed.
    int64_t target = delta;
    if (writing_) {
        Flush();
    } else {
        // cursor_ - level_, taken as int32, is minus the unread bytes: with cursor_ 10 and level_
        // 100 it is -90, so a skip of 200 moves the system by 110.
        target += static_cast<int32_t>(cursor_ - level_);
    }
    cursor_ = 0;
    level_ = 0;
    MovePlatformPosition(target, platform::SeekOrigin::Current, "skip");
}

uint64_t CRvFile::Tell() {
    if (!IsOpen()) Fail("the file is not open");
    uint64_t position = 0;
    if (!platform::SeekFile(handle_, 0, platform::SeekOrigin::Current, position)) {
        FailWithSystemError("cannot tell the position", platform::LastError());
    }
    if (writing_) return position + level_;
    // Same correction: after a fill of 4096 from offset 0 with cursor_ 100, 4096 - 3996 gives 100.
    return position + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(cursor_ - level_)));
}

uint64_t CRvFile::GetSize() {
    if (!IsOpen()) Fail("the file is not open");
    uint64_t size = 0;
    if (!platform::GetFileSize(handle_, size)) {
        FailWithSystemError("cannot get the size", platform::LastError());
    }
    return size;
}

void CRvFile::Fill() {
    if (writing_) return;
    if (!IsOpen()) Fail("the file is not open");
    for (;;) {
        uint32_t got = 0;
        // A short read is accepted as it is; level_ 0 marks the end of the file, which Read
        // reports.
        if (platform::ReadFile(handle_, buffer_.data(), kBufferSize, got)) {
            level_ = got;
            return;
        }
        const int code = platform::LastError();
        // Retry repeats the same read; any other answer empties the buffer and throws.
        if (Ask(kReadFailureTemplate, code) != PromptAnswer::Retry) {
            level_ = 0;
            FailWithSystemError("cannot read", code);
        }
    }
}

void CRvFile::ReadDirect(uint8_t* dst, uint32_t count) {
    const auto readSome = [this](uint8_t* to, uint32_t n, uint32_t& got) {
        return platform::ReadFile(handle_, to, n, got);
    };
    // Read empties the buffer first, so Tell here is the system position where the file ended.
    ReadFully(dst, count, readSome, [this] { return Tell(); });
}

// Reads all `count` bytes with readSome(dst, n, got), one system read that
// may give fewer. A failure asks Retry or Cancel; a file that ends first
// fails with endOffset(), where it ended.
template <typename ReadSome, typename EndOffset>
void CRvFile::ReadFully(uint8_t* dst, uint32_t count, ReadSome readSome, EndOffset endOffset) const {
    if (!IsOpen()) Fail("the file is not open");
    while (count > 0) {
        uint32_t got = 0;
        if (!readSome(dst, count, got)) {
            const int code = platform::LastError();
            if (Ask(kReadFailureTemplate, code) == PromptAnswer::Retry)
                continue;
            FailWithSystemError("cannot read", code);
        }
        // A read that succeeds with nothing is the end of the file; partial reads loop for the
        // rest.
        if (got == 0) Fail("unexpected end of file at offset " + std::to_string(endOffset()));
        dst += got;
        count -= got;
    }
}

void CRvFile::Flush() {
    if (!writing_) return;
    // level_ is left for callers to clear, so bytes whose write throws stay counted in the buffer.
    WriteDirect(buffer_.data(), level_);
}

void CRvFile::WriteDirect(const uint8_t* src, uint32_t count, const uint8_t* more, uint32_t moreCount) {
    const uint32_t total = count + moreCount;
    if (total == 0) return;
    if (!IsOpen()) Fail("the file is not open");
    uint32_t written = 0;
    // On failure, written covers src first, then more. With count 1000, moreCount 7192 and written
    // 1500, src is done and more advances 500, so a retry sends only the rest.
    while (!platform::WriteFile(handle_, src, count, more, moreCount, written)) {
        const uint32_t fromSrc = std::min(written, count);
        src += fromSrc;
        count -= fromSrc;
        if (const uint32_t fromMore = written - fromSrc; fromMore != 0) {
            more += fromMore;
            moreCount -= fromMore;
        }
        const int code = platform::LastError();
        if (Ask(kWriteFailureTemplate, code) != PromptAnswer::Retry)
            FailWithSystemError("cannot write", code);
    }
    // All of it, the part written before a retry too.
    unhinted_ += total;
    AskForWriteBack();
}

void CRvFile::AskForWriteBack() {
    // Every 4 MiB counted, the system is asked to start writing back and the count restarts.
    if (earlyWriteBack_ && unhinted_ >= kWriteBackStep) {
        platform::StartWriteBack(handle_);
        unhinted_ = 0;
    }
}

void CRvFile::MovePlatformPosition(int64_t offset, platform::SeekOrigin origin, const char* what) {
    if (!IsOpen()) Fail("the file is not open");
    uint64_t position = 0;
    if (!platform::SeekFile(handle_, offset, origin, position)) {
        FailWithSystemError((std::string("cannot ") + what).c_str(), platform::LastError());
    }
}

PromptAnswer CRvFile::Ask(std::string_view textTemplate, int code) const {
    // With asking off, every failure counts as Cancel, so reads and writes fail at once.
    if (!askOnFailure_) return PromptAnswer::Cancel;
    return AskAfterFailure(textTemplate, platform::ErrorText(code));
}

void CRvFile::Fail(const std::string& problem) const {
    throw Error(problem, name_);
}

void CRvFile::FailWithSystemError(const char* action, int code) const {
    Fail(std::string(action) + ": " + platform::ErrorText(code));
}

}  // namespace kbn
