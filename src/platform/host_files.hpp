// Files named by the host's own paths, for callers that already hold one (a
// library user's path, as opposed to a figure path of the search): the path
// is opened as it is, with no case folding and no separator rules of the
// figure files. One implementation per platform, beside its HostSystem.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.hpp"

namespace figconv {

struct HostOpenResult {
  OpenResult open;      // a handle that the platform's HostSystem reads and closes
  int systemError = 0;  // the C library's error number (errno) of a failed open
};

// Opens an existing regular file for reading only; a directory, a device or
// a pipe is refused (EISDIR for a directory, EINVAL for the others).
HostOpenResult openHostFile(const std::string& path);

// The run-time error number of a C library error number (an errno value),
// 1 to 255 (0 for 0), by the same table as the system's own failures.
std::uint16_t errnoErrorNumber(int error);

}  // namespace figconv
