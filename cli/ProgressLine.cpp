/*
 * Keeps one progress line on a stream that redraws itself over its old text, showing a task's
 * percentage of total bytes; it redraws at most once per kRedrawInterval and only when the text
 * changes. Start sets the task and total, Advance (reached through Callback) adds bytes under the
 * mutex, and Clear erases the line. While shown, it is the failure prompt: it erases the line
 * before the question, holds off drawing until the answer, and puts the previous prompt back when
 * destroyed.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <utility>

namespace kbn {

CProgressLine::CProgressLine(std::ostream& out, std::string program, bool shown, Clock now)
    : out_(out), program_(std::move(program)), shown_(shown), now_(std::move(now)) {
    if (shown_) {
        previousPrompt_ = SetFailurePrompt(
            [this](std::string_view caption, std::string_view text) { return AskOnCleanLine(caption, text); });
    }
}

CProgressLine::~CProgressLine() {
    try {
        Clear();
        if (shown_) SetFailurePrompt(std::move(previousPrompt_));
    } catch (...) {
        // Nothing left to tell it to.
    }
}

PromptAnswer CProgressLine::AskOnCleanLine(std::string_view caption, std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        Erase();
        asking_ = true;  // the other threads' progress does not draw over the question
    }
    // The prompt runs outside the lock, so Advance on other threads keeps counting bytes while the
    // question waits.
    const PromptAnswer answer =
        previousPrompt_ ? previousPrompt_(caption, text) : platform::AskRetryCancel(caption, text);
    std::lock_guard lock(mutex_);
    asking_ = false;
    return answer;
}

void CProgressLine::Start(std::string task, uint64_t totalBytes) {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    total_ = totalBytes;
    done_ = 0;
    // A total of zero draws nothing, which also keeps Text from dividing by zero.
    active_ = shown_ && total_ != 0;
    if (active_) Draw(Text());
}

void CProgressLine::Advance(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    done_ += bytes;
    // The bytes are counted even when nothing is drawn, so the next draw shows them all.
    if (!active_ || asking_ || now_() - drawnAt_ < kRedrawInterval) return;
    const std::string text = Text();
    if (text != drawn_) Draw(text);
}

void CProgressLine::Clear() {
    std::lock_guard lock(mutex_);
    active_ = false;
    Erase();
}

ProgressCallback CProgressLine::Callback() {
    if (!shown_) return {};
    return [this](uint64_t bytes) { Advance(bytes); };
}

std::string CProgressLine::Text() const {
    // done_ is capped at total_ so over-reported bytes never print above 100%; 750 of 1000 bytes
    // gives 75.
    const uint64_t percent = std::min(done_, total_) * 100 / total_;
    return program_ + ": " + task_ + " " + std::to_string(percent) + "% of " + FormatBytes(total_);
}

void CProgressLine::Draw(const std::string& text) {
    // Over the line drawn before, which may be longer.
    std::string line(1, '\r');
    line += text;
    if (drawn_.size() > text.size()) line.append(drawn_.size() - text.size(), ' ');
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    drawn_ = text;
    drawnAt_ = now_();
}

void CProgressLine::Erase() {
    if (drawn_.empty()) return;
    // It writes a carriage return, spaces over the old text and a carriage return, leaving the
    // cursor at the start of a blank line; 5 characters drawn become 7 written.
    std::string blank(drawn_.size() + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    out_.write(blank.data(), static_cast<std::streamsize>(blank.size()));
    out_.flush();
    drawn_.clear();
}

std::string FormatBytes(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // 999.5 kB would print as "1000 kB".
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // Values below 9.95 keep one decimal: 1500 bytes prints "1.5 kB", 12345 prints "12 kB".
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

}  // namespace kbn
