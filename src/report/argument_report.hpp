// The report on one argument of figtool info, or of the library's caller:
// a path to a figure file, inspected as that file, or a name, as figconv
// takes its command line.
#pragma once

#include <string>

#include "report/figure_report.hpp"

namespace figreport {

// Whether an argument is read as a file: it holds a path separator ("/",
// and "\" on Windows) or ends in ".fgz" in any case, and names an existing
// regular file (a link to one included: the user named it). Any other
// argument is a name, as figconv takes its command line. A relative path is
// taken from directory (empty: the current folder).
bool readsAsFile(const std::string& argument, const std::string& directory = {});

// The report on one argument that is no folder to walk: the file, converted
// as itself with its name less ".fgz" shown, or the name as figconv in
// directory (empty: the current folder) takes it, search and all. A folder
// named as an argument gets a note.
FigureReport inspectArgument(const std::string& argument, const std::string& directory = {});

}  // namespace figreport
