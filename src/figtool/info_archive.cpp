/*
 * Decides which arguments are archives and turns the figures of an archive into functions that
 * make their reports. Classification goes from the name to the file type to the content, so a file
 * is opened for it only when its name allows an archive. forEachArchiveReport reads the archive on
 * the calling thread and gives offer one function per figure, which owns what it needs and can run
 * later on another thread. Without FIGCONV_HAS_ARCHIVES it fails at once with a reason.
 */
#include "figtool/info_archive.hpp"

#include <memory>

#include "platform/host_system.hpp"
#include "platform/named_file.hpp"
#include "report/figure_report.hpp"
#include "tree/archive_names.hpp"
#include "tree/archive_source.hpp"
#include "tree/names.hpp"
#ifdef FIGCONV_HAS_ARCHIVES
#include "tree/archive_figures.hpp"
#endif

namespace figtool {

namespace {

// "d/a.zip" gives "a.zip"; a path that ends in a separator gives an empty name, which counts as no
// archive.
std::string fileNameOf(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !figconv::isPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

#ifdef FIGCONV_HAS_ARCHIVES
figconv::HostSettings quiet() {
  figconv::HostSettings settings;
  settings.catchInterrupts = false;
  return settings;
}
#endif

}  // namespace

ArchiveArgument classifyArchiveArgument(const std::string& argument) {
  const std::string name = fileNameOf(argument);
  if (name.empty() || figconv::tree::isFigureFileName(name)) return ArchiveArgument::none;
  const bool ending = figconv::tree::hasArchiveEnding(name);
  // The name is shorter than the argument exactly when a separator stood before it, as in
  // "d/notes".
  const bool slash = name.size() != argument.size();
  if (!ending && !slash) return ArchiveArgument::none;
  if (figconv::pathTypeOf(argument, false) != figconv::PathType::regularFile) {
    return ArchiveArgument::none;
  }
  if (!figconv::tree::archivesSupported()) {
    return ending ? ArchiveArgument::noSupport : ArchiveArgument::none;
  }
  if (isArchiveFile(argument)) return ArchiveArgument::archive;
  // Only the ending makes other content an error: "notes.zip" is refused, while "d/notes" is left
  // to be read as a figure file.
  return ending ? ArchiveArgument::notAnArchive : ArchiveArgument::none;
}

bool isArchiveFile(const std::string& path) { return figconv::tree::isArchiveFile(path); }

std::string archiveArgumentError(const std::string& argument, ArchiveArgument kind) {
  if (kind == ArchiveArgument::noSupport) {
    return "figtool info: " + argument +
           ": figtool was built without archive support, and reads no archives\n";
  }
  return "figtool info: " + argument +
         ": not an archive that figtool reads (LHA, ZIP, or tar, plain or with gzip, bzip2, xz "
         "or zstd)\n";
}

bool forEachArchiveReport(const std::string& archive, const ArchiveInfoOptions& options,
                          const std::function<void(ArchiveReportMaker)>& offer, std::string& why) {
#ifdef FIGCONV_HAS_ARCHIVES
  namespace tree = figconv::tree;
  tree::ArchiveOptions archiveOptions;
  // A name that is not recognized leaves the default of ArchiveOptions in place, as a limit of 0
  // does below.
  if (const auto names = tree::memberNamesNamed(options.names)) archiveOptions.names = *names;
  if (options.limit != 0) archiveOptions.limit = options.limit;
  figconv::HostSystem files(quiet());
  const figconv::OpenResult opened = figconv::openNamedFile(archive, false);
  if (opened.error != 0) {
    why = opened.reason != nullptr ? opened.reason : "cannot be opened";
    return false;
  }
  const bool json = options.json;
  const figreport::NameDecoding jsonNames =
      options.jsonNames == "cp932" ? figreport::NameDecoding::cp932 : figreport::NameDecoding::utf8;
  const bool read = tree::forEachArchiveFigure(
      static_cast<int>(opened.handle), archiveOptions,
      [&](tree::ArchiveFigure&& figure) {
        // std::function copies what it holds, so the figure sits behind a shared pointer and
        // copies of the maker share it.
        auto shared = std::make_shared<const tree::ArchiveFigure>(std::move(figure));
        // Captured by value, as the maker can run after this function has returned.
        offer([shared, archive, json, jsonNames]() {
          ArchiveReportText made;
          // A member that is not converted still gets a row, with the kind and reason found while
          // reading the archive.
          if (!shared->convert) {
            made.kind = shared->kind;
            if (json) {
              made.text =
                  tree::archiveFigureJson(*shared, archive, nullptr, jsonNames).dump() + "\n";
            } else {
              const std::string member = shared->archiveEnd ? "(the rest)" : shared->path;
              made.text = figreport::textForPeople(archive + ": " + member) + ": " +
                          std::string(figreport::kindName(shared->kind)) + " " + shared->reason +
                          (shared->message.empty() ? "" : " (" + shared->message + ")") + "\n";
            }
            return made;
          }
          figreport::FigureReport report = tree::inspectArchiveFigure(*shared);
          made.kind = figreport::figureKind(report);
          if (json) {
            made.text = tree::archiveFigureJson(*shared, archive, &report, jsonNames).dump() + "\n";
          } else {
            // Puts the archive before the member in the text report, as in "a.zip: zu/b.fgz", with
            // the member's name in its stored bytes.
            report.outcome.load.path = archive + ": " + shared->member.nameBytes;
            made.text = figreport::reportText(report);
          }
          return made;
        });
        return true;
      },
      why);
  // Makers may still be waiting to run here; they hold their figures and not this handle.
  files.close(opened.handle);
  return read;
#else
  (void)archive;
  (void)options;
  (void)offer;
  why = "figtool was built without archive support";
  return false;
#endif
}

}  // namespace figtool
