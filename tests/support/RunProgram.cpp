/*
 * Runs a program in a forked child with standard input, output and error redirected to files in a
 * fresh temporary directory. It waits for the child and reads those files back into a
 * ProgramResult with status, signal and peak memory. The child applies options in this order:
 * redirections, working directory, file size limit, environment, dropping to nobody, process
 * limit, then execv. When root runs with `unprivileged`, the program is first copied to a second
 * temporary directory that nobody can reach.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace kbn::test {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Redirect(const std::string& path, int fd, int flags) {
    const int opened = open(path.c_str(), flags, 0600);
    if (opened < 0) _exit(126);
    dup2(opened, fd);
    close(opened);
}

// A copy of `program`, with the shared library it needs, in a directory
// that every user may enter; the library is found through LD_LIBRARY_PATH.
void CopyForEveryone(const TempDir& place, const std::string& program, std::vector<std::string>& argv,
                     std::vector<std::string>& environment) {
    namespace fs = std::filesystem;
    // Group and others get read and execute, so nobody can enter the directory and run the copy.
    fs::permissions(place.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                      fs::perms::group_read | fs::perms::others_read);
    const std::string copy = place / fs::path(program).filename().string();
    fs::copy_file(program, copy);
    argv[0] = copy;
    const std::string library = KBN_SHARED_LIBRARY;
    // An empty KBN_SHARED_LIBRARY copies nothing and adds no LD_LIBRARY_PATH.
    if (!library.empty()) {
        fs::copy_file(library, place / fs::path(library).filename().string());
        environment.push_back("LD_LIBRARY_PATH=" + place.Path().string());
    }
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& givenArgv, const ProgramOptions& options) {
    TempDir io;
    const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteFileBytes(inPath, std::vector<uint8_t>(options.input.begin(), options.input.end()));

    std::vector<std::string> argv = givenArgv;
    std::vector<std::string> environment = options.environment;
    // Only an effective uid of 0 drops privileges; for other users `unprivileged` changes nothing.
    const bool dropsPrivileges = options.unprivileged && geteuid() == 0;
    std::optional<TempDir> programCopy;
    // programCopy keeps the copied program's directory alive until after the child is reaped.
    if (dropsPrivileges) CopyForEveryone(programCopy.emplace(), argv.at(0), argv, environment);

    std::vector<char*> args;
    // Built before fork, pointing into argv, which lives until RunProgram returns.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        Redirect(inPath, STDIN_FILENO, O_RDONLY);
        Redirect(options.outputPath.empty() ? outPath : options.outputPath, STDOUT_FILENO,
                 O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(errPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        // Soft and hard limits are both set, so the program cannot raise them.
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.ignoreFileSizeSignal) std::signal(SIGXFSZ, SIG_IGN);
        // putenv keeps these pointers; `environment` stays alive in the child up to execv.
        for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        if (dropsPrivileges) {
            // setgroups and setgid come before setuid, since after setuid the process may no
            // longer change them.
            constexpr uid_t kNobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
        }
        if (options.processLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.processLimit), static_cast<rlim_t>(options.processLimit)};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    // Retried until it succeeds, for example after EINTR. wait4 also fills the child's resource
    // usage.
    while (wait4(pid, &wstatus, 0, &usage) < 0) {
    }
    ProgramResult result;
    result.maxResidentKilobytes = usage.ru_maxrss;
    // At most one of status and signal is set; the other keeps its default of -1 or 0.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    // With an outputPath, the stdout file was never created, so `out` comes back empty.
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

std::string KbnconvPath() { return KBNCONV_PATH; }
std::string KbndumpPath() { return KBNDUMP_PATH; }
std::string SourceDir() { return KBN_SOURCE_DIR; }

ProgramResult RunProgramIn(const std::string& directory, const std::string& program, std::vector<std::string> args,
                           ProgramOptions options) {
    // `args` and `options` are copies, so the caller's stay untouched.
    args.insert(args.begin(), program);
    options.workingDirectory = directory;
    return RunProgram(args, options);
}

}  // namespace kbn::test
