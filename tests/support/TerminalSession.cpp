/*
 * Runs a program with a pseudo-terminal as its controlling terminal and plays the user. The parent
 * reads what the program writes, rebuilds the screen's lines in CScreen, and answers each new
 * "[R]etry or [C]ancel? " prompt. It passes the line above the prompt to the caller's answer and
 * types the reply. Reading stops when the read fails or returns nothing, as once the slave side is
 * closed, or after 120 seconds with the program killed. The child is then reaped for its status.
 */
#include "tests/support/TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kbn::test {
namespace {

constexpr const char* kQuestionEnd = "[R]etry or [C]ancel? ";

[[noreturn]] void StartChild(const std::string& slavePath, const std::vector<std::string>& argv,
                             const TerminalOptions& options) {
    // setsid makes the child a session leader with no terminal, so the first terminal it opens,
    // without O_NOCTTY, becomes its controlling terminal.
    setsid();
    const int slave = open(slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
    if (slave < 0) _exit(126);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    // Afterwards the slave stays open only as descriptors 0 to 2.
    if (slave > STDERR_FILENO) close(slave);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    if (options.fileSizeSoftLimit >= 0) {
        rlimit limit{};
        // Only the soft limit changes; the hard limit read here is written back unchanged.
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(options.fileSizeSoftLimit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    for (const std::string& variable : options.environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// The screen's lines as a transcript: `line` is the one being written,
// `column` where the next character goes on it.
class CScreen {
public:
    // A carriage return moves the column back, and later characters overwrite in place: "abc\rX"
    // leaves "Xbc".
    void Put(char c) {
        if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            transcript_ += Trimmed(line_) + "\n";
            line_.clear();
            column_ = 0;
        } else {
            // At the end of the line the character is appended; otherwise it replaces the one
            // under the column.
            if (column_ == line_.size()) line_ += c;
            else line_[column_] = c;
            ++column_;
        }
    }
    // The finished lines and, as it stands, the one being written (where a
    // question waits after its blank).
    std::string Text() const { return transcript_ + line_; }
    // What the screen shows in the end.
    std::string Final() const { return transcript_ + Trimmed(line_); }

private:
    static std::string Trimmed(const std::string& line) {
        // Drops trailing blanks; a line of only blanks becomes empty.
        const std::size_t end = line.find_last_not_of(' ');
        return line.substr(0, end == std::string::npos ? 0 : end + 1);
    }

    std::string transcript_;
    std::string line_;
    std::size_t column_ = 0;
};

// The question that ends at `end` in the transcript: the line before the
// "[R]etry or [C]ancel?" line.
std::string QuestionBefore(const std::string& transcript, std::size_t end) {
    // `end` is where the prompt starts. The last newline before it ends the question's line, and
    // the newline before that one starts it. For "Q\n[R]etry..." the question is "Q"; with no
    // newline before the prompt it is empty.
    const std::size_t lineEnd = transcript.rfind('\n', end);
    if (lineEnd == std::string::npos) return {};
    const std::size_t lineStart = transcript.rfind('\n', lineEnd - 1);
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    return transcript.substr(from, lineEnd - from);
}

}  // namespace

TerminalResult RunInTerminal(const std::vector<std::string>& argv, const TerminalOptions& options,
                             const TerminalAnswer& answer) {
    // O_NOCTTY keeps the test process from taking the terminal as its own, and O_CLOEXEC keeps the
    // master out of the executed program.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    const std::string slavePath = ptsname(master);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) StartChild(slavePath, argv, options);

    TerminalResult result;
    CScreen screen;
    // `searched` is one past the start of the last prompt answered, so each prompt in the growing
    // transcript is answered once.
    std::size_t searched = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            for (const char c : std::string("\n[killed: still running after 120 seconds]\n")) screen.Put(c);
            break;
        }
        pollfd watch{master, POLLIN, 0};
        // The 100 ms timeout lets the deadline be checked even while the program is silent.
        if (poll(&watch, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO: the program and everything it started closed the terminal
        result.raw.append(buffer, static_cast<std::size_t>(got));
        for (ssize_t i = 0; i < got; ++i) screen.Put(buffer[i]);
        // Text includes the unfinished line, where a prompt waits with no newline after it.
        result.transcript = screen.Text();
        for (std::size_t at; (at = result.transcript.find(kQuestionEnd, searched)) != std::string::npos;) {
            searched = at + 1;
            const std::string question = QuestionBefore(result.transcript, at);
            result.questions.push_back(question);
            const std::string reply = answer(pid, question);
            if (write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
                throw std::runtime_error("cannot type into the pseudo-terminal");
            }
        }
    }
    close(master);
    // Unlike Text, Final also trims the last line.
    result.transcript = screen.Final();
    int wstatus = 0;
    // waitpid is retried only on EINTR.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

}  // namespace kbn::test
