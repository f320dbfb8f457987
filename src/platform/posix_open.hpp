// What the POSIX layer does with a descriptor it has just opened for a
// figure: only a regular file is read (a FIFO, a device or a folder could
// make the load endless or means nothing), and the O_NONBLOCK that kept the
// open of a FIFO from blocking is cleared for the reads.
#pragma once

#include "platform/system.hpp"

namespace figconv {

// The handle of fd when it is a regular file; otherwise fd is closed and
// the open refused as not a regular file.
OpenResult acceptRegularFile(int fd);

}  // namespace figconv
