// The run-time error number of a POSIX errno value, 1 to 255 (0 for 0). The
// whole table is in posix_system.cpp.
#pragma once

#include <cstdint>

namespace figconv {

std::uint16_t hostErrorNumber(int error);

}  // namespace figconv
