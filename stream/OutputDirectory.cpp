/*
 * Opens an output directory through the platform layer and keeps the path it was given, so that
 * messages can show where a file lands; Open first closes whatever handle is held.
 */
#include "stream/OutputDirectory.h"

#include "stream/Error.h"

namespace kbn {

COutputDirectory::COutputDirectory(const std::string& path, bool create) {
    if (create && !platform::MakeDirectory(path)) {
        throw CError("cannot create the directory: " + platform::ErrorText(platform::LastError()), path);
    }
    if (!Open(path)) throw CError("cannot open the directory: " + platform::ErrorText(platform::LastError()), path);
}

COutputDirectory::~COutputDirectory() { platform::CloseOutputDirectory(directory_); }

bool COutputDirectory::Open(const std::string& path) {
    platform::CloseOutputDirectory(directory_);
    path_ = path;
    return platform::OpenOutputDirectory(path, directory_);
}

std::string COutputDirectory::PathOf(const std::string& name) const {
    if (path_.empty()) return name;
    // With path_ "out", "a.wav" gives "out/a.wav"; with "out/", the same, with no doubled slash.
    return path_.ends_with('/') ? path_ + name : path_ + "/" + name;
}

}  // namespace kbn
