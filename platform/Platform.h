#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>


// Every call into the operating system goes through this layer; one source
// file implements it per platform.
namespace kbn::platform {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class SeekOrigin { Begin, Current };

// The last error of the calling thread, as the system numbers it, and the
// system's text for such a number.
int LastError();
std::string ErrorText(int code);

// Opens an existing file for reading, or creates (truncating) a file for
// writing. A share mode of 0 asks for exclusive use, where the platform can
// give it: here an advisory lock, shared among readers. Returns kNoFile on failure, with LastError() set.
FileHandle OpenFile(const char* path, bool forWriting, uint32_t share);

// Reads up to `count` bytes; `got` is 0 at the end of the file.
bool ReadFile(FileHandle file, void* dst, uint32_t count, uint32_t& got);
// Reads up to `count` bytes at `offset`, whatever the file position; `got` is
// 0 at the end of the file. Several threads may read one file so at once.
// The file position after it is unspecified (Windows moves it).
bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t count, uint32_t& got);
// Writes all `count` bytes from `src` and then all `moreCount` from `more`,
// or fails; `written` tells how many reached the file before a failure,
// counted from the first byte of `src`, so that a retry goes on from there.
// Where the system can, both go in one call: a buffer's last bytes and a
// large write after them cost one system call, not two.
bool WriteFile(FileHandle file, const void* src, uint32_t count, const void* more, uint32_t moreCount,
               uint32_t& written);
inline bool WriteFile(FileHandle file, const void* src, uint32_t count, uint32_t& written) {
    return WriteFile(file, src, count, nullptr, 0, written);
}
bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin, uint64_t& newPosition);
bool GetFileSize(FileHandle file, uint64_t& size);
bool CloseFile(FileHandle file);
// Starts writing what the file holds in memory to its device, without
// waiting: done as a large output grows, it leaves little for the close or
// the rename to write back at once (ext4 does that when a file replaces
// another), and a second core keeps encoding meanwhile. A hint: it cannot fail.
void StartWriteBack(FileHandle file);

// The number of cores the calling thread may run on, at least 1: those of
// its affinity (the process's, set by taskset or a container's CPU set,
// unless the thread changed its own) where the system has one, so that a
// process held to one core does not start a thread per core of the machine.
unsigned UsableCoreCount();

// Writes all of `size` bytes of text to standard output, in the platform's
// line ends; false, with LastError() set, when the system refuses them.
bool WriteStandardOutput(const char* text, std::size_t size);

// Whether standard error is a terminal (a console), where a line of
// progress may be redrawn in place; not a file, a pipe or the null device.
bool StandardErrorIsTerminal();

// The answers to the Retry/Cancel question after a failed read or write.
enum class PromptAnswer { Retry, Cancel };

// The interactive Retry/Cancel prompt. Without a user to answer (no
// terminal), the answer is Cancel at once.
PromptAnswer AskRetryCancel(std::string_view caption, std::string_view text);

// What is at a path: a file, a directory, a FIFO... None when nothing is
// there, or when the system cannot say (a loop of links, a directory that
// cannot be searched): creating a file there tells why.
enum class FileKind { None, Regular, Link, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };
// Links followed: never Link.
FileKind KindOfFile(const std::string& path);

// Splits a path into its directory, with its separator ("" for a bare
// name), and its last component.
void SplitPath(const std::string& path, std::string& directory, std::string& name);
// Creates a directory; an existing directory is success.
bool MakeDirectory(const std::string& path);
// Where writing to `path` would write: a symbolic link's target (a chain
// of them followed), which need not exist yet, or the path itself. False,
// with LastError() set, when the links cannot be followed (a loop).
bool FollowLinks(const std::string& path, std::string& target);
// True when both paths name the same existing file (links followed).
bool IsSameFile(const std::string& a, const std::string& b);
// True when something (a file, a directory, a link, even a dangling one) is
// at the path.
bool PathExists(const std::string& path);

// A directory held open while outputs are written into it: every name in it
// is looked up in the directory that was opened, so that an output lands
// there even when the directory is renamed meanwhile, or its path made to
// lead elsewhere. Where the system cannot look names up relative to an open
// directory, its path is used, and the directory is held so that it cannot
// be renamed or removed meanwhile.
struct OutputDirectory {
    FileHandle handle = kNoFile;
    std::string path;  // with its separator; "" for the current directory
};
// Opens the directory at `path` ("" for the current one; a link to a
// directory is followed). False, with LastError() set, on failure.
bool OpenOutputDirectory(const std::string& path, OutputDirectory& directory);
void CloseOutputDirectory(OutputDirectory& directory);
// What `name` in the directory is, a link not followed.
FileKind KindOfFileIn(const OutputDirectory& directory, const std::string& name);
// True when `name` in the directory, a link not followed, is the existing
// file at `path`.
bool IsSameFileIn(const OutputDirectory& directory, const std::string& name, const std::string& path);

// A file being written to replace a name in a directory, open for reading
// and writing. Where the system can, it has no name until it is committed,
// and nothing is left of it when the process ends in any way before. Where
// not, it has a hidden name beside the output ("." + the name + a unique
// part + ".tmp"), which an interrupt, a termination or any other signal that
// would end the process removes first (SIGPIPE is ignored instead, which
// makes a write to a pipe without a reader fail).
struct PendingFile {
    FileHandle file = kNoFile;
    std::string tempName;  // the temporary name in the directory; "" when it has none
    bool deleteOnClose = false;  // the system removes it when the last handle closes
};
// Creates the file that is to replace `name` in the directory. When a file
// is there, the new one takes its permission bits, but for setuid and setgid
// (as cp does). False, with LastError() set, on failure.
bool CreatePendingFile(const OutputDirectory& directory, const std::string& name, PendingFile& pending);
// Gives the written file `name`, replacing atomically whatever is there (a
// link there is replaced, not followed), and closes it. False, with
// LastError() set, when that fails: the file is still pending.
bool CommitPendingFile(const OutputDirectory& directory, PendingFile& pending, const std::string& name);
// Closes and removes a file that will not be committed.
void DiscardPendingFile(const OutputDirectory& directory, PendingFile& pending);

// Opens an existing FIFO or device at `path` for writing, as it is: no
// truncation, no lock. Returns kNoFile on failure, with LastError() set.
FileHandle OpenInPlace(const std::string& path);
// A handle of its own on the standard output, to write to and close.
FileHandle DuplicateStandardOutput();
// A second handle on the same open file (sharing its position).
FileHandle DuplicateFile(FileHandle file);

}  // namespace kbn::platform
