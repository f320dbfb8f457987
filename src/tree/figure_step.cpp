#include "tree/figure_step.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "figure/figure_loader.hpp"
#include "report/figure_report.hpp"
#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

// Adds the reason to the ","-separated list, unless it is there already.
void addReason(std::string& reasons, std::string_view reason) {
  if (reason.empty()) return;
  bool there = false;
  forEachReason(reasons, [&](std::string_view word) { there = there || word == reason; });
  if (there) return;
  if (!reasons.empty()) reasons += ',';
  reasons += reason;
}

FigureRow failedRow(const TreeItem& item, FigureKind kind, std::string_view why) {
  FigureRow row;
  row.listedPath = item.listedPath;
  row.kind = kind;
  row.reason = std::string(why);
  addReason(row.reason, item.reason);
  return row;
}

// The kind and the reasons of a conversion, from the report on it: the
// kind as figtool info gives it, and every problem kind the report finds
// (its notes as well as the damage), each once.
void classify(const FigureWorker& worker, const ConversionOutcome& outcome, FigureRow& row) {
  const figreport::FigureReport report =
      figreport::reportProblemsOfConversion(outcome, worker.capture.bytes());
  row.kind = figreport::figureKind(report);
  for (const figreport::Problem& problem : report.problems) addReason(row.reason, problem.kind);
}

StateEntry entryOf(const FigureTask& task, const FileStamp& stamp, const FigureRow& row) {
  const TreeItem& item = task.item;
  StateEntry entry;
  entry.name = item.name;
  entry.version = std::string(toolVersion());
  entry.figureSize = stamp.size;
  entry.figureModified = stamp.modified;
  entry.figureInode = stamp.inode;
  entry.figureChanged = stamp.changed;
  if (task.member) {
    entry.memberSize = task.member->stamp.size;
    entry.memberTime = task.member->stamp.time;
  }
  entry.status = row.status;
  entry.bytes = row.bytes;
  entry.kind = row.kind;
  entry.reason = row.reason.empty() ? "-" : row.reason;
  entry.written = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return entry;
}

OutputIdentity identityOf(const FileStamp& stamp) {
  return OutputIdentity{stamp.size, stamp.inode, stamp.modified};
}

// Appends the entry to the worker's journal of the task's output folder; a
// failure goes into the row.
int writeEntry(const FigureTask& task, FigureWorker& worker, const StateEntry& entry,
               FigureRow& row) {
  const int error = worker.journal.append(task.output, entry);
  if (error != 0) {
    row.failure = errorWords(error);
    // The output cannot be written without its entry: it is what failed.
    row.failedFile = task.item.relativeFolder + outputFileName(task.item.name);
  } else {
    row.stateWritten = true;
  }
  return error;
}

// Whether the output in place, a regular file of one link with the
// identity seen before, holds exactly the stream; read by descriptor.
bool holdsStream(FolderHandle folder, const std::string& name, const FileStamp& seen,
                 std::string_view stream) {
  FileHandle file = -1;
  FileStamp stamp;
  bool notRegular = false;
  if (openFileForReading(folder, name, false, file, stamp, notRegular) != 0) return false;
  bool same = stamp.type == EntryType::file && stamp.links == 1 && stamp.inode == seen.inode &&
              stamp.size == seen.size && stamp.modified == seen.modified &&
              static_cast<std::size_t>(stamp.size) == stream.size();
  if (same) {
    std::string bytes;
    same = readOpenFile(file, stream.size(), bytes) == 0 && bytes == stream;
  }
  closeFile(file);
  return same;
}

}  // namespace

FigureRow rowOfItem(const TreeItem& item) {
  FigureRow row;
  row.listedPath = item.listedPath;
  row.kind = item.kind;
  row.reason = item.reason;
  return row;
}

FigureRow convertTreeFigure(const FigureTask& task, const StepOptions& options,
                            FigureWorker& worker) {
  const TreeItem& item = task.item;
  if (!task.output && options.dryRun && task.refusedBy.empty()) {
    FigureRow row = failedRow(item, FigureKind::ok, "");  // its output folder is still to be made
    return row;
  }
  if (!task.output) return failedRow(item, FigureKind::skipped, task.refusedBy);
  const FolderHandle output = task.output->handle();
  const std::string outputName = outputFileName(item.name);

  FileStamp stamp;
  std::vector<const StateEntry*> entries;
  std::optional<FileStamp> outputStamp;
  // In a folder this run made there is nothing to compare with: the open
  // below tells what the stamp would.
  if (task.member) {
    stamp = task.member->archive;
  } else if (!task.outputIsNew || options.dryRun) {
    if (const int error = stampOfEntry(item.folder->handle(), item.name, item.link, stamp);
        error != 0) {
      return failedRow(item, FigureKind::notRead, errorName(error));
    }
  }
  if (!task.outputIsNew) {
    if (task.states) entries = task.states->get(output).of(item.name);
    FileStamp existing;
    if (stampOfEntry(output, outputName, false, existing) == 0) outputStamp = existing;
  }
  const StateEntry* recorded = nullptr;
  Freshness freshness = freshnessOf(entries, stamp, outputStamp, &recorded,
                                    task.member ? &task.member->stamp : nullptr);
  if (options.force && freshness == Freshness::upToDate) freshness = Freshness::forced;
  if (freshness == Freshness::upToDate) {
    FigureRow row;
    row.listedPath = item.listedPath;
    row.status = recorded->status;
    row.bytes = recorded->bytes;
    row.kind = recorded->kind;
    row.reason = recorded->reason == "-" ? "" : recorded->reason;
    row.freshness = freshness;
    return row;
  }
  if (options.dryRun) {
    FigureRow row = failedRow(item, FigureKind::ok, "");
    row.freshness = freshness;
    return row;
  }

  ConversionOutcome outcome;
  if (task.member) {
    const MemberFigure& member = *task.member;
    worker.capture.clear();
    outcome = convertFigureBytes(worker.capture, member.bytes.data(), member.bytes.size(),
                                 figureStem(member.fileNameBytes), worker.storage);
  } else {
    FileHandle file = -1;
    bool notRegular = false;
    if (const int error = openFileForReading(item.folder->handle(), item.name, item.link, file,
                                             stamp, notRegular);
        error != 0) {
      if (notRegular) return failedRow(item, FigureKind::skipped, reason::NotRegularFile);
      // Made a link since the listing: a link, as the walk would have said.
      if (classifyError(error) == ErrorClass::link) {
        return failedRow(item, FigureKind::skipped, reason::Link);
      }
      FigureRow row = failedRow(item, FigureKind::notRead, errorName(error));
      row.freshness = freshness;
      writeEntry(task, worker, entryOf(task, stamp, row), row);  // never up to date: tried again
      return row;
    }
    worker.capture.clear();
    outcome =
        convertOpenFigure(worker.capture, static_cast<FileHandle>(file), figureStem(item.name),
                          worker.storage, item.name, ReadExtent::whatTheStreamNeeds);
  }
  FigureRow row;
  row.listedPath = item.listedPath;
  row.freshness = freshness;
  classify(worker, outcome, row);
  addReason(row.reason, item.reason);
  if (row.kind == FigureKind::notRead) {
    writeEntry(task, worker, entryOf(task, stamp, row), row);  // never up to date: tried again
    return row;
  }
  row.status = outcome.status;
  row.bytes = static_cast<std::int64_t>(worker.capture.bytes());

  const std::string_view stream = worker.capture.output();
  StateEntry entry = entryOf(task, stamp, row);
  // The output batch wrote, with the very bytes of the new stream, stays as
  // it is: only its state is new.
  if (recorded != nullptr && outputStamp->links == 1 &&
      holdsStream(output, outputName, *outputStamp, stream)) {
    entry.output = identityOf(*outputStamp);
    if (writeEntry(task, worker, entry, row) == 0) row.converted = true;
    return row;
  }
  // The entry goes into the journal before the output takes its name: after
  // a stop at any moment, the file at the name is known to an entry.
  bool journalFailed = false;
  const int error = replaceFile(output, outputName, stream.data(), stream.size(),
                                outputStamp.has_value(), [&](const FileStamp& written) {
                                  entry.output = identityOf(written);
                                  const int failed = writeEntry(task, worker, entry, row);
                                  journalFailed = failed != 0;
                                  return failed;
                                });
  if (journalFailed) {
    row.stateWritten = false;
    return row;
  }
  if (error != 0) {
    const ErrorClass what = classifyError(error);
    if (what == ErrorClass::isFolder || what == ErrorClass::exists) {
      // The entry of the temporary file that did not take the name records
      // no file: it holds for nothing.
      FigureRow refused = failedRow(item, FigureKind::skipped, reason::OutputNotFile);
      refused.freshness = freshness;
      refused.stateWritten = true;
      return refused;
    }
    row.failure = errorWords(error);
    row.failedFile = item.relativeFolder + outputName;
    return row;
  }
  row.converted = true;
  return row;
}

}  // namespace figconv::tree
