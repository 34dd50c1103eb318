// The platform layer on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "platform/SiblingTempName.h"

namespace kbn::platform {
namespace {

int ToFd(FileHandle file) { return static_cast<int>(file); }

// Directory part of a path, with its trailing slash ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define KBN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KBN_SANITIZED 1
#endif
#endif

// Every signal whose default action ends the process but SIGPIPE, which is
// ignored: SIGABRT too, so that an exception nobody catches removes the
// temporary file as well, and the faults a program raises on itself, but in
// a sanitized build, whose runtime reports them. The real-time signals are
// added at run time.
constexpr int kHandledSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS,
#ifndef KBN_SANITIZED
    SIGSEGV, SIGBUS, SIGILL, SIGFPE,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kHandledSignals) sigaddset(&set, signalNumber);
#ifdef SIGRTMIN
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) sigaddset(&set, signalNumber);
#endif
    return set;
}

// What the signal handler removes: a name in a directory held open. Only
// async-signal-safe work happens there.
std::array<char, NAME_MAX + 1> g_cleanupName{};
volatile std::sig_atomic_t g_cleanupDirectory = -1;
volatile std::sig_atomic_t g_cleanupArmed = 0;

extern "C" void RemoveTempAndDie(int signalNumber) {
    if (g_cleanupArmed) unlinkat(g_cleanupDirectory, g_cleanupName.data(), 0);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void InstallSignalHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    const sigset_t handled = HandledSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&handled, signalNumber) == 1) sigaction(signalNumber, &action, nullptr);
    }
    // Past a file-size limit a write then fails with EFBIG, and a write to a
    // pipe whose reader has gone (the output, or standard error) with EPIPE:
    // reported and cleaned up like any other failure, instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// Blocks the handled signals for its lifetime.
class SignalBlock {
public:
    SignalBlock() {
        const sigset_t set = HandledSignals();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_{};
};

void ArmCleanup(int directory, const std::string& name) {
    g_cleanupArmed = 0;
    if (name.size() >= g_cleanupName.size()) return;
    std::memcpy(g_cleanupName.data(), name.c_str(), name.size() + 1);
    g_cleanupDirectory = directory;
    g_cleanupArmed = 1;
}

void DisarmCleanup() { g_cleanupArmed = 0; }

// A name beside `name` for a file about to take its place, new at each call.
std::string TempNameFor(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const std::string unique = std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return SiblingTempName("", name, unique, NAME_MAX, PATH_MAX - 1);
}

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// An unnamed file (Linux's O_TMPFILE) in the directory, which a link
// through /proc names once it is complete. kNoFile, with errno 0, where the
// file system or the system cannot give one.
int CreateUnnamedFile(int directory) {
#ifdef O_TMPFILE
    const int fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        // No O_TMPFILE on this file system (or kernel, which takes the flag
        // for O_DIRECTORY and says EISDIR).
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = 0;
        return -1;
    }
    // Without /proc it could never be named.
    if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
#else
    (void)directory;
    errno = 0;
    return -1;
#endif
}

// A new file with a hidden unique name beside `name`, armed for removal by
// the signal handler (no signal can come between the two).
int CreateNamedTempFile(int directory, const std::string& name, std::string& tempName) {
    SignalBlock block;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = TempNameFor(name);
        const int fd = openat(directory, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ArmCleanup(directory, candidate);
            tempName = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Names an unnamed file `name`, over whatever is there: a link through
// /proc to a temporary name (linkat cannot replace), then a rename. No
// signal is taken in between, so that the temporary name cannot stay.
bool NameUnnamedFile(int fd, int directory, const std::string& name) {
    SignalBlock block;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = TempNameFor(name);
        if (linkat(AT_FDCWD, self.c_str(), directory, candidate.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (renameat(directory, candidate.c_str(), directory, name.c_str()) == 0) return true;
        const int error = errno;
        unlinkat(directory, candidate.c_str(), 0);
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

int LastError() { return errno; }

std::string ErrorText(int code) {
    if (code == EWOULDBLOCK) return "The file is locked by another process";
    return std::strerror(code);
}

FileHandle OpenFile(const char* path, bool forWriting, uint32_t share) {
    // Truncation waits until the lock is held, so a file in use is not emptied.
    const int flags = forWriting ? (O_WRONLY | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    int fd = -1;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;

    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return kNoFile;
    }
    // Readers share the file with other readers and keep writers out; a
    // writer keeps everyone out.
    if (share == 0 && flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return kNoFile;
    }
    // An empty file is left alone: on ext4 a truncation to zero also marks
    // the file for writing back at its close, which costs a large output
    // (a new temporary file, say) tens of milliseconds for nothing.
    if (forWriting && S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return kNoFile;
    }
    if (!forWriting) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

unsigned UsableCoreCount() {
#ifdef __linux__
    // A fixed set covers 1024 cores; on a larger machine the call fails
    // and the count of the machine's cores stands in.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void StartWriteBack(FileHandle file) {
#ifdef __linux__
    // Offset 0 and length 0: every dirty page of the file, to its end.
    sync_file_range(ToFd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

bool ReadFile(FileHandle file, void* dst, uint32_t count, uint32_t& got) {
    got = 0;
    ssize_t n = 0;
    do {
        n = read(ToFd(file), dst, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    got = static_cast<uint32_t>(n);
    return true;
}

bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t count, uint32_t& got) {
    got = 0;
    ssize_t n = 0;
    do {
        n = pread(ToFd(file), dst, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    got = static_cast<uint32_t>(n);
    return true;
}

bool WriteFile(FileHandle file, const void* src, uint32_t count, const void* more, uint32_t moreCount,
               uint32_t& written) {
    iovec pieces[2] = {{const_cast<void*>(src), count}, {const_cast<void*>(more), moreCount}};
    written = 0;
    for (iovec* next = pieces; next != std::end(pieces);) {
        if (next->iov_len == 0) {
            ++next;
            continue;
        }
        const ssize_t n = writev(ToFd(file), next, static_cast<int>(std::end(pieces) - next));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<uint32_t>(n);
        // Past what went, into the piece where it stopped.
        for (auto left = static_cast<std::size_t>(n); left > 0; ++next) {
            const std::size_t taken = std::min(left, next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            left -= taken;
            if (next->iov_len != 0) break;
        }
    }
    return true;
}

bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin, uint64_t& newPosition) {
    const off_t result = lseek(ToFd(file), static_cast<off_t>(offset),
                               origin == SeekOrigin::Begin ? SEEK_SET : SEEK_CUR);
    if (result < 0) return false;
    newPosition = static_cast<uint64_t>(result);
    return true;
}

bool GetFileSize(FileHandle file, uint64_t& size) {
    struct stat info {};
    if (fstat(ToFd(file), &info) != 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CloseFile(FileHandle file) {
    // On Linux the descriptor is released even when close reports EINTR.
    return close(ToFd(file)) == 0 || errno == EINTR;
}

bool WriteStandardOutput(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

PromptAnswer AskRetryCancel(std::string_view caption, std::string_view text) {
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return PromptAnswer::Cancel;
    std::string question = "\n";
    question.append(caption).append(": ").append(text).append("\n[R]etry or [C]ancel? ");
    uint32_t written = 0;
    if (!WriteFile(STDERR_FILENO, question.data(), static_cast<uint32_t>(question.size()), written))
        return PromptAnswer::Cancel;
    char answer = 0;
    uint32_t got = 0;
    if (!ReadFile(STDIN_FILENO, &answer, 1, got) || got == 0) return PromptAnswer::Cancel;
    // Drain the rest of the line so the next prompt starts fresh.
    for (char rest = answer; rest != '\n';) {
        if (!ReadFile(STDIN_FILENO, &rest, 1, got) || got == 0) break;
    }
    return (answer == 'r' || answer == 'R') ? PromptAnswer::Retry : PromptAnswer::Cancel;
}

FileKind KindOfFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? KindOfMode(info.st_mode) : FileKind::None;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    directory = DirectoryOf(path);
    name = BaseNameOf(path);
}

bool MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat info {};
    if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
}

bool FollowLinks(const std::string& path, std::string& target) {
    // As open() follows them, but to a name that need not exist yet.
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) >= link.size()) continue;  // changed meanwhile: read it again
        link.resize(static_cast<std::size_t>(length));
        target = link.starts_with('/') ? link : DirectoryOf(target) + link;
    }
    errno = ELOOP;
    return false;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool OpenOutputDirectory(const std::string& path, OutputDirectory& directory) {
    // Only looked up in: no read permission is needed, where O_PATH exists.
#ifdef O_PATH
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const int fd = open(path.empty() ? "." : path.c_str(), kFlags);
    if (fd < 0) return false;
    directory.handle = fd;
    directory.path = path.empty() || path.ends_with('/') ? path : path + "/";
    return true;
}

void CloseOutputDirectory(OutputDirectory& directory) {
    if (directory.handle != kNoFile) close(ToFd(directory.handle));
    directory.handle = kNoFile;
}

FileKind KindOfFileIn(const OutputDirectory& directory, const std::string& name) {
    struct stat info {};
    if (fstatat(ToFd(directory.handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::None;
    return KindOfMode(info.st_mode);
}

bool IsSameFileIn(const OutputDirectory& directory, const std::string& name, const std::string& path) {
    struct stat first {}, second {};
    if (fstatat(ToFd(directory.handle), name.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0 ||
        stat(path.c_str(), &second) != 0) {
        return false;
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CreatePendingFile(const OutputDirectory& directory, const std::string& name, PendingFile& pending) {
    InstallSignalHandlersOnce();
    const int dir = ToFd(directory.handle);
    struct stat old {};
    const bool replacing = fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    std::string tempName;
    int fd = CreateUnnamedFile(dir);
    if (fd < 0 && errno != 0) return false;
    if (fd < 0) fd = CreateNamedTempFile(dir, name, tempName);
    if (fd < 0) return false;
    // Locked, as every output is (advisory); a new file, whose lock is free.
    flock(fd, LOCK_EX | LOCK_NB);
    // Once open for writing: permissions that forbid it take effect at the
    // rename. A set-id bit would give whoever runs the program the file's
    // new owner's rights: it is not carried over.
    if (replacing) fchmod(fd, old.st_mode & 01777);
    pending.file = fd;
    pending.tempName = tempName;
    return true;
}

bool CommitPendingFile(const OutputDirectory& directory, PendingFile& pending, const std::string& name) {
    const int dir = ToFd(directory.handle);
    if (pending.tempName.empty()) {
        if (!NameUnnamedFile(ToFd(pending.file), dir, name)) return false;
    } else {
        if (renameat(dir, pending.tempName.c_str(), dir, name.c_str()) != 0) return false;
        DisarmCleanup();
        pending.tempName.clear();
    }
    close(ToFd(pending.file));
    pending.file = kNoFile;
    return true;
}

void DiscardPendingFile(const OutputDirectory& directory, PendingFile& pending) {
    if (!pending.tempName.empty()) {
        unlinkat(ToFd(directory.handle), pending.tempName.c_str(), 0);
        DisarmCleanup();
        pending.tempName.clear();
    }
    if (pending.file != kNoFile) close(ToFd(pending.file));
    pending.file = kNoFile;
}

FileHandle OpenInPlace(const std::string& path) {
    InstallSignalHandlersOnce();
    int fd = -1;
    do {
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : fd;
}

FileHandle DuplicateStandardOutput() {
    InstallSignalHandlersOnce();
    return DuplicateFile(STDOUT_FILENO);
}

FileHandle DuplicateFile(FileHandle file) {
    const int fd = fcntl(ToFd(file), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoFile : fd;
}

}  // namespace kbn::platform
