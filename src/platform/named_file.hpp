// A file named by a path that a person typed, taken as the system takes it:
// no search, no figure-name rules, no change of case. figtool reads the
// files it is given this way; the handles are those of HostSystem, which
// reads and closes them.
#pragma once

#include <string>

#include "platform/system.hpp"

namespace figconv {

// What a path names, following a link at its end when asked to.
enum class PathType { missing, regularFile, directory, link, other };
PathType pathTypeOf(const std::string& path, bool followLinks);

// Opens the regular file at path for reading, as HostSystem opens a figure
// file: anything else (a FIFO, a device, a folder) is refused as not a
// regular file without being read. Without followLinks a link at the end of
// the path is refused as well.
OpenResult openNamedFile(const std::string& path, bool followLinks);

// Whether c separates the folders of a path on this system: "/", and "\"
// on Windows.
bool isPathSeparator(char c);

}  // namespace figconv
