/*
 * Decides whether an argument is a file or a name and builds the matching report. inspectArgument
 * resolves the argument against the directory and asks readsAsFile: a yes opens that path and
 * inspects the result, a no hands the argument unchanged to inspectFigure and may put a folder
 * note in front. The host system gets the same directory, so both ways start from one place.
 */
#include "report/argument_report.hpp"

#include <algorithm>

#include "platform/host_system.hpp"
#include "platform/named_file.hpp"
#include "report/figure_name.hpp"

namespace figreport {

namespace {

bool containsSeparator(const std::string& text) {
  return std::any_of(text.begin(), text.end(), figconv::isPathSeparator);
}

bool isAbsolute(const std::string& path) {
#ifdef _WIN32
  // A drive prefix is enough: "C:a" counts as absolute and is never joined to directory.
  return (!path.empty() && figconv::isPathSeparator(path[0])) ||
         (path.size() >= 2 && path[1] == ':');
#else
  return !path.empty() && path[0] == '/';
#endif
}

// Where the file that a path names lies, from directory.
std::string pathFrom(const std::string& directory, const std::string& path) {
  if (directory.empty() || isAbsolute(path)) return path;
  return figconv::isPathSeparator(directory.back()) ? directory + path : directory + "/" + path;
}

}  // namespace

bool readsAsFile(const std::string& argument, const std::string& directory) {
  // This test of the text comes first, so a plain name never reaches the file system, even if a
  // file has that name.
  const bool looksLikeFile = containsSeparator(argument) || figconv::hasFigureExtension(argument);
  return looksLikeFile && figconv::pathTypeOf(pathFrom(directory, argument), true) ==
                              figconv::PathType::regularFile;
}

FigureReport inspectArgument(const std::string& argument, const std::string& directory) {
  figconv::HostSettings settings;
  settings.directory = directory;
  settings.catchInterrupts = false;
  figconv::HostSystem files(settings);
  const std::string path = pathFrom(directory, argument);
  if (readsAsFile(argument, directory)) {
    const figconv::OpenResult opened = figconv::openNamedFile(path, true);
    return inspectFigureFile(files, opened, figconv::stemOfPath(argument), argument);
  }
  FigureReport report = inspectFigure(files, argument);
  if (figconv::pathTypeOf(path, true) == figconv::PathType::directory) {
    report.problems.insert(report.problems.begin(),
                           {"directory", argument +
                                             " is a folder: figtool info -r reports on the "
                                             "figures below it"});
  }
  return report;
}

}  // namespace figreport
