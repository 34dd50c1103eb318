// The platform layer on Windows, over the Win32 file and console calls.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Platform.h"
#include "platform/SiblingTempName.h"

namespace kbn::platform {
namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Everything up to and including the last '\', '/' or drive ':'.
std::string DirectoryOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// What the console control handler removes. The handler runs on a thread of
// its own, so the path is published before the flag that arms it.
char g_cleanupPath[MAX_PATH * 4] = {};
std::atomic<bool> g_cleanupArmed{false};

// Ctrl-C, Ctrl-Break or a closing console during a conversion: the
// temporary output goes, and the process ends at once with the status of an
// interrupted program (wine's default handler would end it with 0). At any
// other time the default handler does what it does.
BOOL WINAPI RemoveTempOnControl(DWORD) {
    if (!g_cleanupArmed.exchange(false)) return FALSE;
    DeleteFileA(g_cleanupPath);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

void InstallControlHandlerOnce() {
    static const bool installed = SetConsoleCtrlHandler(RemoveTempOnControl, TRUE) != 0;
    (void)installed;
}

void ArmCleanup(const std::string& path) {
    g_cleanupArmed = false;
    if (path.size() >= sizeof g_cleanupPath) return;
    path.copy(g_cleanupPath, path.size());
    g_cleanupPath[path.size()] = '\0';
    g_cleanupArmed = true;
}

// Asks the system to delete the file when its last handle closes, or not.
bool SetDeleteOnClose(HANDLE file, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Opened for no data access, which no share mode refuses.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return ok != 0;
}

bool IsConsole(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}


bool WriteAll(FileHandle file, const char* bytes, uint32_t count, uint32_t& written) {
    while (count > 0) {
        DWORD done = 0;
        if (!::WriteFile(ToHandle(file), bytes, count, &done, nullptr)) return false;
        if (done == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += done;
        written += done;
        count -= done;
    }
    return true;
}

}  // namespace

int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "system error " + std::to_string(code);
    std::string result(text, length);
    LocalFree(text);
    // The system's texts end with a line break.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    return result;
}

FileHandle OpenFile(const char* path, bool forWriting, uint32_t share) {
    // A share mode of 0 asked for exclusive use; readers share the file with
    // other readers, as on the other platforms, and keep writers out.
    const DWORD shareMode = share != 0 ? share : (forWriting ? 0 : FILE_SHARE_READ);
    const HANDLE handle =
        CreateFileA(path, forWriting ? GENERIC_WRITE : GENERIC_READ, shareMode, nullptr,
                    forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoFile;
    return reinterpret_cast<FileHandle>(handle);
}

bool ReadFile(FileHandle file, void* dst, uint32_t count, uint32_t& got) {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(ToHandle(file), dst, count, &read, nullptr);
    got = read;
    return ok != 0;
}

bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t count, uint32_t& got) {
    // On a handle opened for synchronous use, the offset in the OVERLAPPED
    // structure makes a plain positioned read.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const BOOL ok = ::ReadFile(ToHandle(file), dst, count, &read, &at);
    got = read;
    if (!ok && GetLastError() == ERROR_HANDLE_EOF) {
        got = 0;
        return true;
    }
    return ok != 0;
}

// Gathered writes want unbuffered files on Windows: one call per piece.
bool WriteFile(FileHandle file, const void* src, uint32_t count, const void* more, uint32_t moreCount,
               uint32_t& written) {
    written = 0;
    return WriteAll(file, static_cast<const char*>(src), count, written) &&
           WriteAll(file, static_cast<const char*>(more), moreCount, written);
}

bool SeekFile(FileHandle file, int64_t offset, SeekOrigin origin, uint64_t& newPosition) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!SetFilePointerEx(ToHandle(file), distance, &result, origin == SeekOrigin::Begin ? FILE_BEGIN : FILE_CURRENT)) {
        return false;
    }
    newPosition = static_cast<uint64_t>(result.QuadPart);
    return true;
}

bool GetFileSize(FileHandle file, uint64_t& size) {
    LARGE_INTEGER result;
    if (!GetFileSizeEx(ToHandle(file), &result)) return false;
    size = static_cast<uint64_t>(result.QuadPart);
    return true;
}

bool CloseFile(FileHandle file) { return CloseHandle(ToHandle(file)) != 0; }

// Windows' lazy writer already writes a growing file out behind it.
void StartWriteBack(FileHandle) {}

unsigned UsableCoreCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

bool WriteStandardOutput(const char* text, std::size_t size) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Lines end in CR LF, as a text-mode stream writes them.
    std::string lines;
    lines.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') lines.push_back('\r');
        lines.push_back(text[i]);
    }
    uint32_t written = 0;
    return WriteAll(reinterpret_cast<FileHandle>(handle), lines.data(), static_cast<uint32_t>(lines.size()), written);
}

bool StandardErrorIsTerminal() {
    // A console has a mode; a file, a pipe and NUL (a character device too) have none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

PromptAnswer AskRetryCancel(std::string_view caption, std::string_view text) {
    // A run without a console (a script, a service) has nobody to click.
    if (!IsConsole(STD_INPUT_HANDLE) || !IsConsole(STD_ERROR_HANDLE)) return PromptAnswer::Cancel;
    const std::string captionText(caption), message(text);
    // Retry and Cancel, the error icon, system-modal.
    const int answer = MessageBoxA(nullptr, message.c_str(), captionText.c_str(), 0x1015);
    return answer == IDRETRY ? PromptAnswer::Retry : PromptAnswer::Cancel;
}

FileKind KindOfFile(const std::string& path) {
    // Opening a pipe's name would take one of its instances: known by name.
    if (path.starts_with("\\\\.\\pipe\\") || path.starts_with("//./pipe/")) return FileKind::Fifo;
    // Opened for no data access, which no share mode refuses.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FileKind::None;
    FileKind kind = FileKind::Other;
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR: kind = FileKind::CharacterDevice; break;
        case FILE_TYPE_PIPE: kind = FileKind::Fifo; break;
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            if (GetFileInformationByHandle(handle, &info)) {
                kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
            }
            break;
        }
        default: break;
    }
    CloseHandle(handle);
    return kind;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    directory = DirectoryOf(path);
    name = BaseNameOf(path);
}

bool MakeDirectory(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
}

// Replacing a link replaces the link itself here.
bool FollowLinks(const std::string& path, std::string& target) {
    target = path;
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// No names relative to an open directory here: the directory is held open
// without FILE_SHARE_DELETE, so that it can be neither renamed nor removed
// while outputs are written into it, and its path is used.
bool OpenOutputDirectory(const std::string& path, OutputDirectory& directory) {
    const bool endsInSeparator = !path.empty() && std::string_view("\\/:").find(path.back()) != std::string_view::npos;
    const std::string opened = path.empty() ? "." : endsInSeparator ? path + "." : path;
    const HANDLE handle = CreateFileA(opened.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    directory.handle = reinterpret_cast<FileHandle>(handle);
    directory.path = path.empty() || endsInSeparator ? path : path + "\\";
    return true;
}

void CloseOutputDirectory(OutputDirectory& directory) {
    if (directory.handle != kNoFile) CloseHandle(ToHandle(directory.handle));
    directory.handle = kNoFile;
}

FileKind KindOfFileIn(const OutputDirectory& directory, const std::string& name) {
    const DWORD attributes = GetFileAttributesA((directory.path + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::None;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
}

bool IsSameFileIn(const OutputDirectory& directory, const std::string& name, const std::string& path) {
    return IsSameFile(directory.path + name, path);
}

// The file has a hidden temporary name, and the system is asked to delete it
// when its last handle closes, which it does however the process ends,
// killed too; committing clears the request just before the rename. Where
// the request is refused, the console handler removes the file on Ctrl-C,
// Ctrl-Break or a closing console.
bool CreatePendingFile(const OutputDirectory& directory, const std::string& name, PendingFile& pending) {
    static std::atomic<unsigned> counter{0};
    InstallControlHandlerOnce();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string unique =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1));
        const std::string candidate = SiblingTempName(directory.path, name, unique, 255, MAX_PATH - 1);
        const HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            pending.file = reinterpret_cast<FileHandle>(handle);
            pending.tempName = candidate;
            pending.deleteOnClose = SetDeleteOnClose(handle, true);
            ArmCleanup(candidate);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool CommitPendingFile(const OutputDirectory& directory, PendingFile& pending, const std::string& name) {
    if (pending.deleteOnClose) {
        if (!SetDeleteOnClose(ToHandle(pending.file), false)) return false;
        pending.deleteOnClose = false;
    }
    // The handle shares deletion, which a rename needs.
    if (!MoveFileExA(pending.tempName.c_str(), (directory.path + name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        pending.deleteOnClose = SetDeleteOnClose(ToHandle(pending.file), true);
        SetLastError(error);
        return false;
    }
    g_cleanupArmed = false;
    pending.tempName.clear();
    CloseHandle(ToHandle(pending.file));
    pending.file = kNoFile;
    return true;
}

void DiscardPendingFile(const OutputDirectory&, PendingFile& pending) {
    g_cleanupArmed = false;
    if (pending.file != kNoFile) CloseHandle(ToHandle(pending.file));
    pending.file = kNoFile;
    if (!pending.deleteOnClose && !pending.tempName.empty()) DeleteFileA(pending.tempName.c_str());
    pending.tempName.clear();
    pending.deleteOnClose = false;
}

FileHandle OpenInPlace(const std::string& path) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle DuplicateStandardOutput() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kNoFile;
    }
    return DuplicateFile(reinterpret_cast<FileHandle>(handle));
}

FileHandle DuplicateFile(FileHandle file) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ToHandle(file), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return kNoFile;
    }
    return reinterpret_cast<FileHandle>(copy);
}

}  // namespace kbn::platform
