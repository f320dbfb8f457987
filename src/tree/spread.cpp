#include "tree/spread.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tree/archive_source.hpp"
#include "tree/kinds.hpp"
#include "tree/manifest.hpp"
#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t RowColumns = 9;
constexpr std::size_t ItemColumns = 5;
constexpr std::size_t ArchiveColumns = 3;
constexpr std::size_t ArchiveEndColumns = 6;

// A line with n tabs gives n + 1 parts, empty ones included, so a missing value cannot shift the
// columns after it. The parts are views into the line and live no longer than its text.
std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// "-" or a decimal number of at least -1.
bool numberOf(std::string_view text, std::int64_t& value) {
  if (text == "-") {
    value = -1;
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole column, so "12x" is refused, and so is an empty text.
  return error == std::errc() && end == text.data() + text.size() && value >= -1;
}

// The lines of text, each without its line end.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end is still visited; empty text gives no visit at all.
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// Whether the name is one entry of a folder: not empty, no "/" or NUL,
// neither "." nor "..". A backslash or a blank is a byte like any other.
bool singleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Whether the folder is "" or names each followed by "/": a folder below
// SRC or OUT.
bool folderBelow(std::string_view folder) {
  if (!folder.empty() && folder.back() != '/') return false;
  for (std::size_t start = 0; start < folder.size();) {
    const std::size_t slash = folder.find('/', start);
    if (!singleName(folder.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  return true;
}

// What is wrong with an "F" or "A" record (empty when nothing is, or when
// the line is neither); for an "F" record folder and name are its columns
// unescaped, for an "A" record folder is its path.
std::string faultOfRecord(std::string_view line, std::string& folder, std::string& name) {
  const std::vector<std::string_view> parts = columns(line);
  if (parts[0] == "A") {
    if (parts.size() != ArchiveColumns) return "an A line has 3 columns";
    folder = unescapedPath(parts[1]);
    if (!folder.empty() && !folderBelow(folder + "/")) return "the path is no path below SRC";
    if (parts[2] != "0" && parts[2] != "1") return "the delete column is neither 0 nor 1";
    return {};
  }
  if (parts[0] != "F") return {};
  if (parts.size() != ItemColumns) return "an F line has 5 columns";
  folder = unescapedPath(parts[1]);
  name = unescapedPath(parts[2]);
  // The folder: "" or names each followed by "/".
  if (!folder.empty() && folder.back() != '/') return "the folder does not end in /";
  if (!folderBelow(folder)) return "the folder is no path below SRC";
  if (!singleName(name) || !isFigureFileName(name)) return "the name is no figure file's name";
  if (parts[4] != "0" && parts[4] != "1") return "the link column is neither 0 nor 1";
  return {};
}

// The figure of an "F" record, opened below SRC; nothing for another record
// or one that faultOfRecord finds fault with.
std::optional<TreeItem> itemOfRecord(std::string_view line) {
  std::string folder;
  std::string name;
  if (line.substr(0, 2) != "F\t" || !faultOfRecord(line, folder, name).empty()) {
    return std::nullopt;
  }
  const std::vector<std::string_view> parts = columns(line);
  TreeItem item;
  item.convert = true;
  item.relativeFolder = std::move(folder);
  item.name = std::move(name);
  item.relativePath = item.relativeFolder + item.name;
  item.listedPath = manifestPath(item.relativePath);
  item.reason = unescapedPath(parts[3]);
  item.link = parts[4] == "1";
  return item;
}

// The texts are escaped so that a tab or line end in a name cannot split the record.
std::string itemRecord(const TreeItem& item) {
  std::string line = "F\t";
  line += manifestPath(item.relativeFolder);
  line += '\t';
  line += manifestPath(item.name);
  line += '\t';
  line += manifestPath(item.reason);
  line += item.link ? "\t1\n" : "\t0\n";
  return line;
}

// The row of an entry whose folder below SRC was listed a moment ago and
// now cannot be entered.
FigureRow rowOfUnenteredFolder(const std::string& listedPath, int error) {
  FigureRow row;
  row.listedPath = listedPath;
  const bool link = classifyError(error) == ErrorClass::link;
  row.kind = link ? FigureKind::skipped : FigureKind::notRead;
  row.reason = link ? std::string(reason::Link) : errorName(error);
  return row;
}

std::string archiveRecord(const std::string& path, bool prune) {
  return "A\t" + manifestPath(path) + (prune ? "\t1\n" : "\t0\n");
}

// What converts the figures of the listing's records, for one call.
struct ListedRun {
  const std::string& source;
  SharedFolder sourceRoot;  // none when SRC is an archive file
  OutputFolders& outputs;
  StepOptions options;
  FigureWorker& worker;
  std::string& failure;       // the failure of an output folder, for every row after it
  std::string& failedFolder;  // ... and which
  // The states of the output folder of an "F" record's figure.
  std::function<std::shared_ptr<SharedStates>(const SharedFolder&)> statesOf;

  FigureRow convert(FigureTask& task, const std::shared_ptr<SharedStates>& states) {
    const OutputLevel& level = outputs.folderFor(task.item.relativeFolder);
    task.output = level.folder;
    task.refusedBy = level.refusedBy;
    // Never taken for new: another attempt of the same piece may have
    // written into it already.
    task.outputIsNew = false;
    if (task.output) task.states = states ? states : statesOf(task.output);
    FigureRow row = convertTreeFigure(task, options, worker);
    if (!failure.empty() && row.failure.empty()) {
      row.failure = failure;
      row.failedFile = failedFolder;
    }
    return row;
  }

  void archive(const std::string& path, bool prune, std::string& rows);
};

// The archive of an "A" record, read once from start to end as batch reads
// it: the rows of its figures (each converted from its bytes into the
// output folder its path names, or a row as it is), its folders pruned once
// it was read to its end, the folders whose states are to be merged, and
// the record that ends what the archive gives.
void ListedRun::archive(const std::string& path, bool prune, std::string& rows) {
  std::uint64_t count = 0;
  PruneCounts counts;
  std::map<std::string, std::set<std::string>> merges;
  std::string failed;
  const auto addRow = [&](const FigureRow& row) {
    rows += rowRecord(row);
    ++count;
  };
  PruneSettings settings;
  settings.remove = prune;
  FileHandle file = -1;
  FileStamp stamp;
  bool opened = false;
  if (path.empty()) {
    opened = openSourceArchive(source, file, stamp, failed) == 0;
    settings.source = stamp;
  } else {
    TreeItem item;
    const std::size_t slash = path.rfind('/');
    item.relativeFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    item.name = path.substr(item.relativeFolder.size());
    item.relativePath = path;
    item.listedPath = manifestPath(path);
    item.archive = true;
    if (const int error = openFolderBelow(sourceRoot, item.relativeFolder, item.folder);
        error != 0) {
      addRow(rowOfUnenteredFolder(item.listedPath, error));
    } else if (TreeItem row; !openArchiveItem(item, file, stamp, row)) {
      addRow(rowOfItem(row));
    } else {
      opened = true;
    }
    stampOfFile(static_cast<FileHandle>(sourceRoot->handle()), settings.source);
  }
  if (opened) {
    // The states of the output folders, in whatever order the members come.
    std::map<std::string, std::shared_ptr<SharedStates>> states;
    std::string why;
    const bool read = walkArchiveBelow(
        file, stamp, ArchiveReading{}, path.empty() ? std::string() : path + "/",
        [&](ArchiveItem&& next) {
          if (!next.item.convert) {
            addRow(rowOfItem(next.item));
            return true;
          }
          FigureTask task;
          task.item = std::move(next.item);
          task.member = std::move(next.member);
          std::shared_ptr<SharedStates>& held = states[task.item.relativeFolder];
          if (!held) held = std::make_shared<SharedStates>();
          merges[task.item.relativeFolder];
          addRow(convert(task, held));
          return true;
        },
        [&](const ListedFolder& listed) {
          const auto found = states.find(listed.relativeFolder);
          const FolderPrune pruned = pruneListedFolder(
              listed, outputs, found == states.end() ? nullptr : found->second, settings);
          addPruneCounts(counts, pruned.counts);
          if (pruned.merge) {
            merges[listed.relativeFolder].insert(pruned.dropped.begin(), pruned.dropped.end());
          }
        },
        why);
    if (!read && path.empty()) failed = "cannot read " + source + ": " + why;
    closeFile(file);
  }
  for (const auto& [folder, dropped] : merges) {
    rows += "M\t" + manifestPath(folder);
    for (const std::string& name : dropped) rows += "\t" + manifestPath(name);
    rows += '\n';
  }
  rows += "A\t" + std::to_string(count) + '\t' + std::to_string(counts.gone) + '\t' +
          std::to_string(counts.removed) + '\t' + std::to_string(counts.kept) + '\t' +
          manifestPath(failed) + '\n';
}

// What ends an archive's part of the rows: how many rows before it are
// the archive's, its pruning's counts, and the failure; nothing for
// another line.
struct ArchivePartEnd {
  std::int64_t rows = 0;
  PruneCounts counts;
  std::string failure;
};

std::optional<ArchivePartEnd> archiveEndOf(std::string_view line) {
  const std::vector<std::string_view> parts = columns(line);
  if (parts[0] != "A" || parts.size() != ArchiveEndColumns) return std::nullopt;
  ArchivePartEnd end;
  std::int64_t gone = 0;
  std::int64_t removed = 0;
  std::int64_t kept = 0;
  if (!numberOf(parts[1], end.rows) || !numberOf(parts[2], gone) || !numberOf(parts[3], removed) ||
      !numberOf(parts[4], kept) || end.rows < 0 || gone < 0 || removed < 0 || kept < 0) {
    return std::nullopt;
  }
  end.counts = {static_cast<std::uint64_t>(gone), static_cast<std::uint64_t>(removed),
                static_cast<std::uint64_t>(kept)};
  end.failure = unescapedPath(parts[5]);
  return end;
}

}  // namespace

std::string rowRecord(const FigureRow& row) {
  // The manifest's line, then what the holder needs beside it.
  std::string line = manifestLine(row);
  // Takes off the line end that manifestLine added, so that more columns can follow.
  line.pop_back();
  line += '\t';
  line += std::to_string(static_cast<int>(row.freshness));
  line += row.converted ? "\t1\t" : "\t0\t";
  // An empty failure is written as an empty column, not as "-"; rowOfRecord reads it back the same
  // way.
  line += manifestPath(row.failure);
  line += '\t';
  line += manifestPath(row.failedFile);
  line += '\n';
  return line;
}

// Reads what rowRecord wrote and gives nothing for a line that does not fit. A row with "R" still
// in front has ten columns and is refused, so that prefix must be taken off first.
std::optional<FigureRow> rowOfRecord(std::string_view line) {
  const std::vector<std::string_view> parts = columns(line);
  if (parts.size() != RowColumns || parts[0].empty()) return std::nullopt;
  FigureRow row;
  // Stays escaped, because manifestLine writes the listed path as it stands.
  row.listedPath = std::string(parts[0]);
  std::int64_t status = 0;
  std::int64_t freshness = 0;
  const std::optional<FigureKind> kind = kindNamed(parts[3]);
  // Each value is checked before it is narrowed or cast to an enum. The upper bound takes
  // Freshness::forced as the highest value, so one added after it would be refused here.
  if (!numberOf(parts[1], status) || status > 255 || !numberOf(parts[2], row.bytes) || !kind ||
      !numberOf(parts[5], freshness) || freshness < 0 ||
      freshness > static_cast<int>(Freshness::forced) || (parts[6] != "0" && parts[6] != "1")) {
    return std::nullopt;
  }
  row.status = static_cast<int>(status);
  row.kind = *kind;
  row.reason = parts[4] == "-" ? std::string() : unescapedPath(parts[4]);
  row.freshness = static_cast<Freshness>(freshness);
  row.converted = parts[6] == "1";
  row.failure = unescapedPath(parts[7]);
  row.failedFile = unescapedPath(parts[8]);
  return row;
}

TreeListing listHeldTree(const HeldTree& held, bool prune, bool archives) {
  TreeListing listing;
  listing.sorted = archives;
  const OutputFolders outputs(held.output, held.outputMade, false, nullptr);
  PruneSettings settings;
  settings.remove = prune;
  settings.source = sourceStamp(held);
  WalkOptions options = walkOptionsOf(held, false);
  options.archives = archives && archivesSupported();
  walkTree(
      held.source, options,
      [&](const TreeItem& item) {
        if (item.archive) {
          // Read by the piece that takes it; its folders are pruned there.
          listing.records += archiveRecord(item.relativePath, prune);
          ++listing.archives;
        } else if (item.convert) {
          listing.records += itemRecord(item);
          ++listing.figures;
        } else {
          listing.records += "R\t";
          listing.records += rowRecord(rowOfItem(item));
          ++listing.rows;
        }
        return true;
      },
      [&](const ListedFolder& listed) {
        if (!listed.listed) ++listing.unlisted;
        const FolderPrune pruned = pruneListedFolder(listed, outputs, nullptr, settings);
        addPruneCounts(listing.pruned, pruned.counts);
        // No piece writes yet: the old layout's states and the journals of
        // killed runs are merged now.
        if (pruned.merge) mergeStatesOf(held.output, listed.relativeFolder, pruned.dropped);
      });
  return listing;
}

TreeListing listHeldArchive(bool prune) {
  TreeListing listing;
  listing.sorted = true;
  listing.records = archiveRecord("", prune);
  listing.archives = 1;
  return listing;
}

std::string faultOfListing(std::string_view listing) {
  std::string fault;
  std::size_t number = 0;
  eachLine(listing, [&](std::string_view line) {
    ++number;
    std::string folder;
    std::string name;
    if (!fault.empty()) return;
    const std::string why = faultOfRecord(line, folder, name);
    if (!why.empty()) {
      fault =
          "line " + std::to_string(number) + " of the listing (" + manifestPath(line) + "): " + why;
    }
  });
  return fault;
}

int convertListedFigures(const std::string& source, const std::string& output,
                         std::string_view listing, bool force, FigureWorker& worker,
                         std::string& rows) {
  rows.clear();
  // SRC that is an archive file is opened by its "A" record alone; every
  // other record is of a folder.
  bool sourceArchive = false;
  bool folderNeeded = false;
  eachLine(listing, [&](std::string_view line) {
    if (line.substr(0, 3) == "A\t\t") {
      sourceArchive = true;
    } else if (line.substr(0, 2) == "F\t" || line.substr(0, 2) == "A\t") {
      folderNeeded = true;
    }
  });
  FolderHandle handle = NoFolder;
  SharedFolder sourceRoot;
  if (folderNeeded || !sourceArchive) {
    if (const int error = openFolderPath(source, handle); error != 0) return error;
    sourceRoot = std::make_shared<const Folder>(handle);
  }
  if (const int error = openFolderPath(output, handle); error != 0) return error;
  const SharedFolder outputRoot = std::make_shared<const Folder>(handle);

  // A folder that cannot be made in OUT is no fault of a figure: its row
  // says the run cannot complete, as batch's run stops.
  std::string failure;
  std::string failedFolder;
  OutputFolders outputs(outputRoot, false, false, [&](const std::string& relative, int error) {
    failure = errorWords(error);
    failedFolder = relative;
  });
  const Folder* statesFolder = nullptr;  // the output folder pieceStates were last checked for
  ListedRun run{source, sourceRoot, outputs,      StepOptions{force, false},
                worker, failure,    failedFolder, nullptr};
  // The worker's states of the output folder, kept from an earlier call
  // when it is the same folder.
  run.statesOf = [&](const SharedFolder& into) {
    if (into.get() == statesFolder) return worker.pieceStates;
    statesFolder = into.get();
    // The folder, and its state file as a finish or a listing last wrote
    // it (none: zeros); the journals that came since are other pieces'.
    FileStamp now;
    FileStamp file;
    const bool known = stampOfFile(into->handle(), now) == 0;
    if (stampOfEntry(into->handle(), std::string(FolderStateName), false, file) != 0) {
      file = FileStamp{};
    }
    const PieceStatesKey key{now.device, now.inode, file.inode, file.size, file.modified};
    if (!known || !worker.pieceStates || key != worker.pieceStatesOf) {
      worker.pieceStates = std::make_shared<SharedStates>();
      worker.pieceStatesOf = known ? key : PieceStatesKey{};
    }
    return worker.pieceStates;
  };
  SharedFolder folder;
  std::string folderPath;
  int folderError = -1;
  // The journal stays open for the next call (a caller may convert a
  // figure a call); out of memory, it is closed before the call fails.
  try {
    eachLine(listing, [&](std::string_view line) {
      if (line.substr(0, 2) == "A\t") {
        std::string path;
        std::string name;
        if (faultOfRecord(line, path, name).empty()) {
          run.archive(path, columns(line)[2] == "1", rows);
        }
        return;
      }
      std::optional<TreeItem> item = itemOfRecord(line);
      if (!item) return;
      if (folderError == -1 || folderPath != item->relativeFolder) {
        folderPath = item->relativeFolder;
        folderError = openFolderBelow(sourceRoot, folderPath, folder);
      }
      if (folderError != 0) {
        rows += rowRecord(rowOfUnenteredFolder(item->listedPath, folderError));
        return;
      }
      FigureTask task;
      item->folder = folder;
      task.item = std::move(*item);
      rows += rowRecord(run.convert(task, nullptr));
    });
  } catch (...) {
    worker.journal.close();
    worker.pieceStates.reset();
    throw;
  }
  return 0;
}

BatchSummary finishHeldTree(HeldTree& held, const std::string& output, const TreeListing& listing,
                            std::string_view rows, std::string& message) {
  BatchSummary summary;
  summary.started = true;
  addPruneCounts(summary, listing.pruned);
  summary.unlisted = listing.unlisted;
  bool failed = false;
  const auto failWith = [&](std::string words) {
    if (!failed) message = std::move(words);
    failed = true;
  };
  // One pass over the rows: the first file or folder that a piece could
  // not write is what the run tells of (what fails after it, a state or
  // the manifest on a full disk, is its consequence); and the folders with
  // a row, whose pieces' journals are merged into each one's state file (a
  // piece run twice may have left a journal where its second run found
  // everything up to date). The rows of an archive are its members' paths,
  // sound or not: its folders are those its "M" records name. The folders
  // of the rows are kept as runs of one folder, so that the last rows, an
  // archive's, can be taken back.
  std::vector<std::pair<std::string, std::uint64_t>> runs;
  std::map<std::string, std::set<std::string>> merges;
  eachLine(rows, [&](std::string_view line) {
    if (line.substr(0, 2) == "M\t") {
      const std::vector<std::string_view> parts = columns(line);
      const std::string folder = unescapedPath(parts[1]);
      if (!folderBelow(folder)) return;
      std::set<std::string>& dropped = merges[folder];
      for (std::size_t at = 2; at < parts.size(); ++at) dropped.insert(unescapedPath(parts[at]));
      return;
    }
    if (const std::optional<ArchivePartEnd> end = archiveEndOf(line)) {
      for (auto left = static_cast<std::uint64_t>(end->rows); left > 0 && !runs.empty();) {
        const std::uint64_t taken = std::min(left, runs.back().second);
        left -= taken;
        if ((runs.back().second -= taken) == 0) runs.pop_back();
      }
      addPruneCounts(summary, end->counts);
      if (!end->failure.empty()) failWith(end->failure);
      return;
    }
    const std::optional<FigureRow> row = rowOfRecord(line);
    if (!row) return;
    if (!row->failure.empty()) {
      failWith("cannot write " + output + "/" + row->failedFile + ": " + row->failure);
    }
    const std::string path = unescapedPath(row->listedPath);
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!runs.empty() && runs.back().first == folder) {
      ++runs.back().second;
    } else {
      runs.emplace_back(std::move(folder), 1);
    }
  });
  for (auto& run : runs) merges[run.first];
  // What the workers that were killed left; no worker of this run writes
  // any more.
  removeTemporariesBelow(held.output);
  for (const auto& [relative, dropped] : merges) {
    if (const int error = mergeStatesOf(held.output, relative, dropped); error != 0) {
      failWith("cannot write " + output + "/" + relative + std::string(FolderStateName) + ": " +
               errorWords(error));
    }
  }
  ManifestWriter manifest;
  if (const int error = manifest.open(held.output); error != 0) {
    failWith("cannot write " + output + "/" + std::string(ManifestName) + ": " + errorWords(error));
  } else {
    // Counted in the rows' order, as batch counts them; written in path
    // order when the listing says so.
    std::vector<FigureRow> sorted;
    eachLine(rows, [&](std::string_view line) {
      if (line.substr(0, 2) == "M\t") return;
      std::optional<FigureRow> row = rowOfRecord(line);
      if (!row) return;
      if (!row->failure.empty()) return;  // told above
      countRow(summary, *row, false);
      if (listing.sorted) {
        sorted.push_back(std::move(*row));
      } else {
        manifest.add(*row);
      }
    });
    std::stable_sort(sorted.begin(), sorted.end(), [](const FigureRow& a, const FigureRow& b) {
      return a.listedPath < b.listedPath;
    });
    for (const FigureRow& row : sorted) manifest.add(row);
    const int written = manifest.finish();
    summary.manifestWritten = written == 0;
    if (written != 0) {
      failWith("cannot write " + output + "/" + std::string(ManifestName) + ": " +
               errorWords(written));
    }
  }
  releaseTree(held);
  if (failed) summary.status = worseStatus(summary.status, StatusIncomplete);
  if (summary.unlisted > 0) summary.status = worseStatus(summary.status, StatusNotConverted);
  return summary;
}

}  // namespace figconv::tree
