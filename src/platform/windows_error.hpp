// The Windows layer's own rules, for its tests: the run-time error number of a
// system error code (the whole table is in windows_system.cpp), and the part
// of the raw command line behind the program's name.
#pragma once

#include <cstdint>
#include <string_view>

namespace figconv {

std::uint16_t hostErrorNumber(unsigned long error);  // a DWORD
std::string_view commandTail(std::string_view commandLine);

}  // namespace figconv
