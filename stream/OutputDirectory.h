#pragma once

#include <string>

#include "platform/Platform.h"

namespace kbn {

// A directory that outputs are written into, held open for as long as the
// object lives: the names in it are looked up in the directory opened, so
// that the files still land there when it is renamed meanwhile, or its path
// is made to lead elsewhere.
class COutputDirectory {
public:
    COutputDirectory() = default;
    // Opens the directory at `path` (a link to one is followed), creating it
    // first when asked. Throws CError naming it.
    COutputDirectory(const std::string& path, bool create);
    COutputDirectory(const COutputDirectory&) = delete;
    COutputDirectory& operator=(const COutputDirectory&) = delete;
    ~COutputDirectory();

    // Opens the directory at `path` ("" for the current one). False, with
    // platform::LastError() set, on failure.
    bool Open(const std::string& path);

    const platform::OutputDirectory& Handle() const { return directory_; }
    // `name` in the directory as messages give it: "samples/000-Piano.wav".
    std::string PathOf(const std::string& name) const;

private:
    std::string path_;
    platform::OutputDirectory directory_;
};

}  // namespace kbn
