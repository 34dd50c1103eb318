/*
 * Makes an output reach its target whole or not at all. A target the user named, or a name made in
 * a directory, gets a pending file in that directory, written through a duplicate handle and given
 * the target's name by Commit. A FIFO, a character device or the standard output is written in
 * place instead. Discard releases the file and drops any pending file; it runs when Close or
 * Commit fails, and from the destructor unless done_ is already set.
 */
#include "stream/AtomicOutputFile.h"

#include <utility>

#include "platform/Platform.h"

namespace kbn {
namespace {

using platform::FileKind;

CError CannotCreate(const std::string& target) {
    // Reads the platform's last error, so it must be built before any other platform call can
    // change it.
    return CError("cannot create a temporary file beside it: " + platform::ErrorText(platform::LastError()), target);
}

CError InputItself(const std::string& target) {
    return CError("is the input file itself; not writing over it", target);
}

}  // namespace

CAtomicOutputFile::CAtomicOutputFile(std::string targetPath, const std::string& inputPath)
    : targetPath_(std::move(targetPath)) {
    // The same-file check and Refuse come before anything is opened or created. Links are followed
    // only for a path the user named, so the link stays and its destination is replaced. The
    // directory is held in ownDirectory_ so that directory_ can point at its handle.
    if (!inputPath.empty() && platform::IsSameFile(inputPath, targetPath_)) throw InputItself(targetPath_);
    const FileKind kind = platform::KindOfFile(targetPath_);
    Refuse(kind);
    if (kind == FileKind::Fifo || kind == FileKind::CharacterDevice) {
        StartInPlace(platform::OpenInPlace(targetPath_));
        return;
    }
    std::string written;
    if (!platform::FollowLinks(targetPath_, written)) {
        throw CError("cannot follow the symbolic link: " + platform::ErrorText(platform::LastError()), targetPath_);
    }
    std::string directory;
    platform::SplitPath(written, directory, name_);
    // An empty name after the split means the path ended at a directory.
    if (name_.empty()) throw CError("names a directory, not a file", targetPath_);
    if (!ownDirectory_.Open(directory)) throw CannotCreate(targetPath_);
    directory_ = &ownDirectory_.Handle();
    StartPending();
}

CAtomicOutputFile::CAtomicOutputFile(const COutputDirectory& directory, const std::string& name,
                                     const std::string& inputPath)
    : targetPath_(directory.PathOf(name)), directory_(&directory.Handle()), name_(name) {
    if (!inputPath.empty() && platform::IsSameFileIn(*directory_, name_, inputPath)) throw InputItself(targetPath_);
    // Whatever else is there, a link too, is replaced.
    if (platform::KindOfFileIn(*directory_, name_) == FileKind::Directory) Refuse(FileKind::Directory);
    StartPending();
}

// directory_ stays null, and StartInPlace sets inPlace_, so Discard touches no pending file.
CAtomicOutputFile::CAtomicOutputFile(StandardOutput, std::string name) : targetPath_(std::move(name)) {
    StartInPlace(platform::DuplicateStandardOutput());
}

CAtomicOutputFile::~CAtomicOutputFile() {
    // done_ is still false only when neither Commit nor a failure path has run, so an abandoned
    // output leaves no pending file.
    if (!done_) Discard();
}

bool CAtomicOutputFile::WritesInPlace(const std::string& targetPath) {
    const FileKind kind = platform::KindOfFile(targetPath);
    return kind == FileKind::Fifo || kind == FileKind::CharacterDevice;
}

void CAtomicOutputFile::Refuse(FileKind kind) const {
    const char* what = nullptr;
    switch (kind) {
        case FileKind::Directory: what = "a directory"; break;
        case FileKind::BlockDevice: what = "a block device"; break;
        case FileKind::Socket: what = "a socket"; break;
        case FileKind::Other: what = "not a file"; break;
        default: return;
    }
    throw CError(std::string("is ") + what + "; not writing over it", targetPath_);
}

void CAtomicOutputFile::StartPending() {
    // Whether something already exists is asked before the pending file is created, and early
    // write-back is enabled only when replacing.
    const bool replacing = platform::KindOfFileIn(*directory_, name_) != FileKind::None;
    if (!platform::CreatePendingFile(*directory_, name_, pending_)) throw CannotCreate(targetPath_);
    // The writer is a duplicate, so pending_.file stays open for OpenWritten and CommitPendingFile
    // after file_ closes its own handle.
    const platform::FileHandle writer = platform::DuplicateFile(pending_.file);
    if (writer == platform::kNoFile) {
        // The error is built before Discard, which makes further platform calls.
        const CError error = CannotCreate(targetPath_);
        Discard();
        throw error;
    }
    file_.Adopt(writer, CRvFile::kAccessWrite, targetPath_);
    file_.SetEarlyWriteBack(replacing);
}

void CAtomicOutputFile::StartInPlace(platform::FileHandle handle) {
    if (handle == platform::kNoFile) {
        throw CError("cannot open for writing: " + platform::ErrorText(platform::LastError()), targetPath_);
    }
    inPlace_ = true;
    file_.Adopt(handle, CRvFile::kAccessWrite, targetPath_);
    file_.SetEarlyWriteBack(false);
}

void CAtomicOutputFile::Close() {
    try {
        file_.Close();
    } catch (...) {
        // A failed close discards the pending file before rethrowing, so no half-written output
        // remains.
        Discard();
        throw;
    }
}

void CAtomicOutputFile::OpenWritten(CRvFile& file) {
    if (inPlace_) throw CError("cannot be read back: it is not a regular file", targetPath_);
    // Another duplicate of the pending handle, separate from the one file_ wrote through and
    // closed.
    const platform::FileHandle reader = platform::DuplicateFile(pending_.file);
    if (reader == platform::kNoFile) {
        throw CError("cannot read back: " + platform::ErrorText(platform::LastError()), targetPath_);
    }
    file.Adopt(reader, CRvFile::kAccessRead, targetPath_);
    file.Seek(0);
}

void CAtomicOutputFile::Commit() {
    Close();
    if (!inPlace_ && !platform::CommitPendingFile(*directory_, pending_, name_)) {
        // Saved before Discard so that the message reports the commit's own failure.
        const int code = platform::LastError();
        Discard();
        throw CError("cannot replace: " + platform::ErrorText(code), targetPath_);
    }
    done_ = true;
}

void CAtomicOutputFile::Discard() noexcept {
    // Set first so the destructor does not discard again; it is noexcept because the destructor
    // calls it.
    done_ = true;
    file_.Release();
    if (!inPlace_ && directory_ != nullptr) platform::DiscardPendingFile(*directory_, pending_);
}

}  // namespace kbn
