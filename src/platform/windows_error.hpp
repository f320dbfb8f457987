// The Windows layer's own rules, for its tests: the run-time error number of a
// system error code (the whole table is in windows_system.cpp), the part
// of the raw command line behind the program's name, and the form of a full
// path that the wide file functions take beyond MAX_PATH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace figconv {

std::uint16_t hostErrorNumber(unsigned long error);  // a DWORD
std::string_view commandTail(std::string_view commandLine);
// An absolute path (as GetFullPathNameW gives it) with the \\?\ prefix, or
// \\?\UNC\ for a share; a path that has such a prefix, or names a device
// (\\.\), stays as it is.
std::wstring extendedLengthPath(std::wstring_view fullPath);
// A path in the ANSI code page as the wide file functions take it: made
// absolute and put in the form above; one that cannot be made absolute is
// handed over as it is, and the call reports what is wrong with it.
std::wstring widePathOf(const std::string& path);

struct OpenResult;
// openNamedFile's open of a path in the wide form above.
OpenResult openNamedWidePath(const std::wstring& path, bool followLinks);

}  // namespace figconv
