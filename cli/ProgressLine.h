#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "bank/ProgressCallback.h"
#include "stream/FailurePrompt.h"

namespace kbn {

// A task's progress on one line of a terminal, as flac and zstd show it:
// "kbnconv: encoding 42% of 237 MB", the share of the samples' PCM done and
// its size. Drawn when a task starts, then redrawn in place (a carriage
// return, no escape sequences, which every console understands) at most
// every kRedrawInterval, and erased before anything else is written to the
// terminal: at the end of the task, when the line goes away with an error
// on its way, and while the Retry/Cancel question after a failed read or
// write waits for its answer. Does nothing when not shown (not a terminal,
// -q).
class CProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRedrawInterval{200};

    // `program` starts the line.
    CProgressLine(std::ostream& out, std::string program, bool shown,
                  Clock now = &std::chrono::steady_clock::now);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // A new task ("encoding") of `totalBytes`, drawn at once at 0%; a task
    // of no bytes is not drawn.
    void Start(std::string task, uint64_t totalBytes);
    // `bytes` more done; from any thread.
    void Advance(uint64_t bytes);
    // Erases the line, the cursor left at its start.
    void Clear();
    // Advance, for the code that does the work; empty when not shown.
    ProgressCallback Callback();

private:
    std::string Text() const;
    void Draw(const std::string& text);
    void Erase();
    PromptAnswer AskOnCleanLine(std::string_view caption, std::string_view text);

    std::mutex mutex_;
    std::ostream& out_;
    const std::string program_;
    const bool shown_;
    const Clock now_;
    std::string task_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    bool active_ = false;  // a task is on, from Start to Clear
    bool asking_ = false;  // a question waits for its answer
    FailurePrompt previousPrompt_;
    std::string drawn_;  // what the line shows now; empty when erased
    std::chrono::steady_clock::time_point drawnAt_;
};

// A size for people, in decimal units: "999 bytes", "1.5 kB", "237 MB".
std::string FormatBytes(uint64_t bytes);

}  // namespace kbn
