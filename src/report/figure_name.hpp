// The name that a figure file named by a path shows in its stream's "#"
// line, and the test for a figure file's name.
#pragma once

#include <string>
#include <string_view>

namespace figconv {

// Whether the name ends in ".fgz" in any case.
bool hasFigureExtension(std::string_view name);

// The last component of the path (after the last "/", and on Windows also
// "\" or a drive's ":"), less a ".fgz" ending in any case: the stem that
// figconv shows followed by ".fgz".
std::string stemOfPath(std::string_view path);

}  // namespace figconv
