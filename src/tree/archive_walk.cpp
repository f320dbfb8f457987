#include "tree/archive_walk.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tree/archive_figures.hpp"
#include "tree/names.hpp"

namespace figconv::tree {

namespace {

bool endsInLowerExtension(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".fgz";
}

// "a/b/c.fgz" as "a/b/" and "c.fgz".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Whether a folder on the figure's way has the name of one of batch's own
// files, which the walk of a folder never walks.
bool throughOwnName(const std::string& folder) {
  std::size_t at = 0;
  while (at < folder.size()) {
    const std::size_t slash = folder.find('/', at);
    const std::string name = folder.substr(at, slash - at);
    if ((at == 0 && (name == ManifestName || name == LockName)) || isTemporaryName(name) ||
        isStateName(name)) {
      return true;
    }
    at = slash + 1;
  }
  return false;
}

// The ordinals of the figure members whose outputs would clash, by the rules
// of the walk of a folder: of figures that would share an output the one
// named exactly STEM.fgz keeps it, otherwise the first in byte order (the
// first in the archive among equal paths); a folder of the output's name
// keeps the name.
std::set<std::uint64_t> clashesOf(const ArchiveSurvey& survey) {
  std::map<std::string, std::vector<std::pair<std::string, std::uint64_t>>> byOutput;
  for (const auto& [path, ordinal] : survey.figures) {
    auto [folder, name] = splitPath(path);
    byOutput[folder + outputFileName(name)].emplace_back(std::move(name), ordinal);
  }
  std::set<std::uint64_t> clashed;
  for (auto& [output, figures] : byOutput) {
    const std::string folder = splitPath(output).first;
    const bool blocked = survey.folders.count(output + "/") != 0 || throughOwnName(folder);
    std::sort(figures.begin(), figures.end());
    std::size_t owner = 0;
    for (std::size_t at = 1; at < figures.size(); ++at) {
      if (endsInLowerExtension(figures[at].first) && !endsInLowerExtension(figures[owner].first)) {
        owner = at;
      }
    }
    for (std::size_t at = 0; at < figures.size(); ++at) {
      if (blocked || at != owner) clashed.insert(figures[at].second);
    }
  }
  return clashed;
}

TreeItem rowItem(const std::string& relativePath, FigureKind kind, std::string reason) {
  TreeItem item;
  item.relativePath = relativePath;
  item.name = relativePath;
  item.listedPath = manifestPath(relativePath);
  item.kind = kind;
  item.reason = std::move(reason);
  return item;
}

}  // namespace

bool walkArchive(int fd, const FileStamp& archive, const ArchiveOptions& options, bool clashes,
                 const ArchiveItemVisitor& visit, const FolderVisitor& folderDone,
                 std::string& why) {
  std::set<std::uint64_t> clashed;
  std::set<std::string> folders;
  std::map<std::string, ListedFolder> listed;
  bool complete = true;  // read to its end, every item told
  const auto tell = [&](ArchiveItem&& next) {
    const bool more = visit(std::move(next));
    complete = complete && more;
    return more;
  };
  const bool read = forEachArchiveFigure(
      fd, options,
      [&](ArchiveFigure&& figure) {
        ArchiveItem next;
        TreeItem& item = next.item;
        if (figure.archiveEnd) {
          // What is left of the archive: the row of its top, as of a folder
          // that cannot be listed.
          item = rowItem("./", figure.kind, figure.reason);
          item.name = ".";
          item.isFolder = true;
          tell(std::move(next));
          complete = false;
          return false;
        }
        // A failure that ends the archive in a member's data is told by
        // that member's row.
        if (figure.reason == reason::ArchiveEndsEarly || figure.reason == reason::ArchiveDamaged ||
            figure.reason == reason::ArchiveLimit) {
          complete = false;
        }
        const ArchiveMember& member = figure.member;
        if (!member.path.reason.empty()) {
          item = rowItem(member.nameBytes, figure.kind, figure.reason);
          return tell(std::move(next));
        }
        auto [folder, name] = splitPath(member.path.path);
        item.relativeFolder = folder;
        item.name = name;
        item.relativePath = member.path.path;
        item.listedPath = manifestPath(item.relativePath);
        listed[folder].figures.push_back(name);
        if (figure.convert && clashes && clashed.count(member.ordinal) != 0) {
          item.kind = FigureKind::skipped;
          item.reason = std::string(reason::Clash);
        } else if (figure.convert) {
          item.convert = true;
          auto bytes = std::make_shared<MemberFigure>();
          bytes->bytes = std::move(figure.bytes);
          bytes->fileNameBytes = member.path.fileNameBytes;
          bytes->stamp.size = static_cast<std::int64_t>(member.size.value_or(bytes->bytes.size()));
          bytes->stamp.time = member.mtime.value_or(-1);
          bytes->archive = archive;
          next.member = std::move(bytes);
        } else {
          item.kind = figure.kind;
          item.reason = figure.reason;
        }
        return tell(std::move(next));
      },
      why,
      [&](const ArchiveSurvey& survey) {
        if (clashes) clashed = clashesOf(survey);
        folders = survey.folders;
      });
  if (!read || !complete || !folderDone) return read;
  listed[""];
  for (const std::string& folder : folders) {
    listed[folder];
    const std::string parent = splitPath(folder.substr(0, folder.size() - 1)).first;
    listed[parent].subfolders.push_back(
        folder.substr(parent.size(), folder.size() - parent.size() - 1));
  }
  for (auto at = listed.rbegin(); at != listed.rend(); ++at) {
    at->second.relativeFolder = at->first;
    folderDone(at->second);
  }
  return true;
}

}  // namespace figconv::tree
