// The name that a figure file named by a path shows in its stream's "#"
// line.
#pragma once

#include <string>
#include <string_view>

namespace figconv {

// The last component of the path (after the last "/", and on Windows also
// "\" or a drive's ":"), less a ".fgz" ending in any case: the stem that
// figconv shows followed by ".fgz".
std::string stemOfPath(std::string_view path);

}  // namespace figconv
