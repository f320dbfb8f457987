// The POSIX layer's own rules, shared by its files: the run-time error
// number of a POSIX errno value, 1 to 255 (0 for 0), whose whole table is in
// posix_system.cpp, and the open of a named file.
#pragma once

#include <cstdint>

namespace figconv {

std::uint16_t hostErrorNumber(int error);

struct OpenResult;
// openNamedFile's open of path relative to the folder descriptor (AT_FDCWD:
// the current directory).
OpenResult openNamedFileAt(int folder, const char* path, bool followLinks);

}  // namespace figconv
