#pragma once

#include <cstdint>
#include <string>

#include "stream/OutputDirectory.h"
#include "stream/RvFile.h"

namespace kbn {

// An output that appears at its path complete or not at all. The bytes go to
// a file in the target's directory, unnamed where the system allows it and
// otherwise under a hidden temporary name; Commit gives it the target's name,
// replacing whatever is there at once. Until then an exception, destruction
// or the process ending in any way (where the file has a temporary name: an
// interrupt or another signal that would end it) leaves no trace of it, and
// whatever was at the target stays as it was.
//
// A target the user named that is a symbolic link is written where it
// points, the link left in place; a name the program made in a directory is
// never followed: a link there is replaced. A file replaced leaves its
// permission bits to the new one, but for setuid and setgid. A target that is
// a FIFO or a character device (a pipe to a reader, /dev/null) is written in
// place, front to back, and so is the standard output: there a failure
// cannot be undone. A directory, a block device or a socket is refused.
class CAtomicOutputFile {
public:
    struct StandardOutput {};

    // The output the user named. Refuses (CError) a target that is the file
    // at `inputPath`, under any name: a link, another spelling of the path.
    explicit CAtomicOutputFile(std::string targetPath, const std::string& inputPath = {});
    // A name the program made in `directory`, which must outlive the object.
    CAtomicOutputFile(const COutputDirectory& directory, const std::string& name, const std::string& inputPath = {});
    // The standard output, called `name` in messages.
    CAtomicOutputFile(StandardOutput, std::string name);
    CAtomicOutputFile(const CAtomicOutputFile&) = delete;
    CAtomicOutputFile& operator=(const CAtomicOutputFile&) = delete;
    ~CAtomicOutputFile();

    // Whether the output the user named would be written in place.
    static bool WritesInPlace(const std::string& targetPath);

    CStreamOut& Stream() { return counted_; }
    // The bytes written so far.
    uint64_t BytesWritten() const { return counted_.Count(); }
    // Writes what is buffered and closes the file, which can then be read
    // back with OpenWritten before Commit. Throws CError, having discarded it.
    void Close();
    // Opens `file` on what was written, from its start, after Close: throws
    // CError for an output written in place, which cannot be read back.
    void OpenWritten(CRvFile& file);
    // Closes (if not yet closed) and gives the file the target's name. Throws
    // CError; on failure the target is untouched.
    void Commit();

private:
    // Counts what goes through: a pipe has no position to ask.
    class CCountingStreamOut final : public CStreamOut {
    public:
        explicit CCountingStreamOut(CStreamOut& out) : out_(out) {}
        void Write(const void* src, uint32_t count) override {
            out_.Write(src, count);
            count_ += count;
        }
        uint64_t Count() const { return count_; }

    private:
        CStreamOut& out_;
        uint64_t count_ = 0;
    };

    void Refuse(platform::FileKind kind) const;
    void StartPending();
    void StartInPlace(platform::FileHandle handle);
    void Discard() noexcept;

    std::string targetPath_;  // as given, for messages
    COutputDirectory ownDirectory_;  // the directory of a target the user named
    const platform::OutputDirectory* directory_ = nullptr;
    std::string name_;  // the target's name in the directory
    platform::PendingFile pending_;
    bool inPlace_ = false;
    CRvFile file_;
    CCountingStreamOut counted_{file_};
    bool done_ = false;
};

}  // namespace kbn
