#include "tree/spread.hpp"

#include <charconv>
#include <set>
#include <vector>

#include "tree/kinds.hpp"
#include "tree/manifest.hpp"
#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t RowColumns = 9;
constexpr std::size_t ItemColumns = 5;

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
  return error == std::errc() && end == text.data() + text.size() && value >= -1;
}

// The lines of text, each without its line end.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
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

// What is wrong with an "F" record (empty when nothing is, or when the line
// is no "F" record); folder and name are its columns unescaped.
std::string faultOfRecord(std::string_view line, std::string& folder, std::string& name) {
  const std::vector<std::string_view> parts = columns(line);
  if (parts[0] != "F") return {};
  if (parts.size() != ItemColumns) return "an F line has 5 columns";
  folder = unescapedPath(parts[1]);
  name = unescapedPath(parts[2]);
  // The folder: "" or names each followed by "/".
  if (!folder.empty() && folder.back() != '/') return "the folder does not end in /";
  for (std::size_t start = 0; start < folder.size();) {
    const std::size_t slash = folder.find('/', start);
    if (!singleName(std::string_view(folder).substr(start, slash - start))) {
      return "the folder is no path below SRC";
    }
    start = slash + 1;
  }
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

}  // namespace

std::string rowRecord(const FigureRow& row) {
  // The manifest's line, then what the holder needs beside it.
  std::string line = manifestLine(row);
  line.pop_back();
  line += '\t';
  line += std::to_string(static_cast<int>(row.freshness));
  line += row.converted ? "\t1\t" : "\t0\t";
  line += manifestPath(row.failure);
  line += '\t';
  line += manifestPath(row.failedFile);
  line += '\n';
  return line;
}

std::optional<FigureRow> rowOfRecord(std::string_view line) {
  const std::vector<std::string_view> parts = columns(line);
  if (parts.size() != RowColumns || parts[0].empty()) return std::nullopt;
  FigureRow row;
  row.listedPath = std::string(parts[0]);
  std::int64_t status = 0;
  std::int64_t freshness = 0;
  const std::optional<FigureKind> kind = kindNamed(parts[3]);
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

TreeListing listHeldTree(const HeldTree& held, bool prune) {
  TreeListing listing;
  const OutputFolders outputs(held.output, held.outputMade, false, nullptr);
  PruneSettings settings;
  settings.remove = prune;
  settings.source = sourceStamp(held);
  walkTree(
      held.source, walkOptionsOf(held, false),
      [&](const TreeItem& item) {
        if (item.convert) {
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
        listing.pruned.gone += pruned.counts.gone;
        listing.pruned.removed += pruned.counts.removed;
        listing.pruned.kept += pruned.counts.kept;
        // No piece writes yet: the old layout's states and the journals of
        // killed runs are merged now.
        if (pruned.merge) mergeStatesOf(held.output, listed.relativeFolder, pruned.dropped);
      });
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
  FolderHandle handle = NoFolder;
  if (const int error = openFolderPath(source, handle); error != 0) return error;
  const SharedFolder sourceRoot = std::make_shared<const Folder>(handle);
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
  const StepOptions options{force, false};
  SharedFolder folder;
  std::string folderPath;
  int folderError = -1;
  const Folder* statesFolder = nullptr;  // the output folder pieceStates were last checked for
  // The worker's states of the output folder, kept from an earlier call
  // when it is the same folder.
  const auto statesOf = [&](const SharedFolder& into) {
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
  // The journal stays open for the next call (a caller may convert a
  // figure a call); out of memory, it is closed before the call fails.
  try {
    eachLine(listing, [&](std::string_view line) {
      std::optional<TreeItem> item = itemOfRecord(line);
      if (!item) return;
      if (folderError == -1 || folderPath != item->relativeFolder) {
        folderPath = item->relativeFolder;
        folderError = openFolderBelow(sourceRoot, folderPath, folder);
      }
      FigureRow row;
      if (folderError != 0) {
        // Its folder was listed a moment ago; now it cannot be entered.
        row.listedPath = item->listedPath;
        const bool link = classifyError(folderError) == ErrorClass::link;
        row.kind = link ? FigureKind::skipped : FigureKind::notRead;
        row.reason = link ? std::string(reason::Link) : errorName(folderError);
      } else {
        FigureTask task;
        item->folder = folder;
        task.item = std::move(*item);
        const OutputLevel& level = outputs.folderFor(task.item.relativeFolder);
        task.output = level.folder;
        task.refusedBy = level.refusedBy;
        // Never taken for new: another attempt of the same piece may have
        // written into it already.
        task.outputIsNew = false;
        if (task.output) task.states = statesOf(task.output);
        row = convertTreeFigure(task, options, worker);
        if (!failure.empty() && row.failure.empty()) {
          row.failure = failure;
          row.failedFile = failedFolder;
        }
      }
      rows += rowRecord(row);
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
  summary.gone = listing.pruned.gone;
  summary.removed = listing.pruned.removed;
  summary.unlisted = listing.unlisted;
  bool failed = false;
  // One pass over the rows: the first file or folder that a piece could
  // not write is what the run tells of (what fails after it, a state or
  // the manifest on a full disk, is its consequence); and the folders with
  // a row, whose pieces' journals are merged into each one's state file (a
  // piece run twice may have left a journal where its second run found
  // everything up to date).
  std::set<std::string> folders;
  eachLine(rows, [&](std::string_view line) {
    const std::optional<FigureRow> row = rowOfRecord(line);
    if (!row) return;
    if (!failed && !row->failure.empty()) {
      message = "cannot write " + output + "/" + row->failedFile + ": " + row->failure;
      failed = true;
    }
    const std::string path = unescapedPath(row->listedPath);
    const std::size_t slash = path.rfind('/');
    folders.insert(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
  });
  // What the workers that were killed left; no worker of this run writes
  // any more.
  removeTemporariesBelow(held.output->handle());
  for (const std::string& relative : folders) {
    if (const int error = mergeStatesOf(held.output, relative, {}); error != 0 && !failed) {
      message = "cannot write " + output + "/" + relative + std::string(FolderStateName) + ": " +
                errorWords(error);
      failed = true;
    }
  }
  ManifestWriter manifest;
  if (const int error = manifest.open(held.output); error != 0) {
    if (!failed) {
      message =
          "cannot write " + output + "/" + std::string(ManifestName) + ": " + errorWords(error);
    }
    failed = true;
  } else {
    eachLine(rows, [&](std::string_view line) {
      std::optional<FigureRow> row = rowOfRecord(line);
      if (!row) return;
      if (!row->failure.empty()) return;  // told above
      countRow(summary, *row, false);
      manifest.add(*row);
    });
    const int written = manifest.finish();
    summary.manifestWritten = written == 0;
    if (written != 0 && !failed) {
      message =
          "cannot write " + output + "/" + std::string(ManifestName) + ": " + errorWords(written);
      failed = true;
    }
  }
  releaseTree(held);
  if (failed) summary.status = worseStatus(summary.status, StatusIncomplete);
  if (summary.unlisted > 0) summary.status = worseStatus(summary.status, StatusNotConverted);
  return summary;
}

}  // namespace figconv::tree
