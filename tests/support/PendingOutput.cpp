/*
 * Linux-only helpers for tests of how outputs get written. HoldsPendingOutput lists a process's
 * descriptors under /proc and looks for a file in the directory whose link ends in " (deleted)" or
 * ".tmp". RefuseUnnamedFiles installs a seccomp filter on the calling process so that openat with
 * the O_TMPFILE bit fails.
 */
#include "tests/support/PendingOutput.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

namespace kbn::test {

bool HoldsPendingOutput(pid_t pid, const std::string& directory) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // An unreadable link, such as a descriptor closed meanwhile, is skipped. The added slash
        // keeps "/out2/x" from matching directory "/out".
        if (error || !target.starts_with(directory + "/")) continue;
        if (target.ends_with(" (deleted)") || target.ends_with(".tmp")) return true;
    }
    return false;
}

void RefuseUnnamedFiles() {
    // O_TMPFILE is O_DIRECTORY plus a bit of its own, in openat's third
    // argument (its low 32 bits first, on a little-endian machine).
    constexpr uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // PR_SET_NO_NEW_PRIVS comes first, because without it an unprivileged process may not install
    // a filter. If either step fails, the process ends with status 125.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(125);
    }
}

}  // namespace kbn::test
