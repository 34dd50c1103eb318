#pragma once

#include <sys/types.h>

#include <string>

namespace kbn::test {

// Whether the process holds open a file being written in `directory` (its
// absolute path): an unnamed one, or one under a temporary name.
bool HoldsPendingOutput(pid_t pid, const std::string& directory);

// From now on, in this process and the programs it starts, the system
// refuses unnamed files (open with O_TMPFILE fails with EOPNOTSUPP, as on a
// file system without them), so that outputs take temporary names. For a
// child before it starts the program under test.
void RefuseUnnamedFiles();

}  // namespace kbn::test
