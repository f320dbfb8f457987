#include "tree/figure_step.hpp"

#include <algorithm>
#include <optional>

#include "figure/figure_loader.hpp"
#include "report/figure_report.hpp"
#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t MaxStateFileSize = 4096;

// Adds the reason to the ","-separated list, unless it is there already.
void addReason(std::string& reasons, std::string_view reason) {
  if (reason.empty()) return;
  for (std::size_t at = 0; at <= reasons.size();) {
    const std::size_t end = std::min(reasons.find(',', at), reasons.size());
    if (std::string_view(reasons).substr(at, end - at) == reason) return;
    at = end + 1;
  }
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
  const figreport::FigureReport report = figreport::reportProblemsOfConversion(
      outcome, worker.capture.bytes(), worker.capture.lines());
  row.kind = figreport::figureKind(report);
  for (const figreport::Problem& problem : report.problems) addReason(row.reason, problem.kind);
}

// Writes the state of the figure with this stamp and row beside its output;
// a failure goes into the row.
void writeState(const FigureTask& task, const FileStamp& stamp, bool stateThere, FigureRow& row) {
  FigureState state;
  state.listedPath = task.item.listedPath;
  state.figureSize = stamp.size;
  state.figureModified = stamp.modified;
  state.figureChanged = stamp.changed;
  state.figureInode = stamp.inode;
  state.status = row.status;
  state.streamSize = row.bytes;
  state.kind = row.kind;
  state.reason = row.reason.empty() ? "-" : row.reason;
  const std::string text = encodeState(state);
  const std::string name = stateFileName(task.item.name);
  if (const int error =
          writeNewFile(task.output->handle(), name, text.data(), text.size(), stateThere);
      error != 0) {
    row.failure = errorWords(error);
    row.failedFile = task.item.relativeFolder + name;
  }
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
  const FolderHandle source = item.folder->handle();
  const FolderHandle output = task.output->handle();
  const std::string outputName = outputFileName(item.name);
  const std::string stateName = stateFileName(item.name);

  FileStamp stamp;
  if (const int error = stampOfEntry(source, item.name, item.link, stamp); error != 0) {
    return failedRow(item, FigureKind::notRead, errorName(error));
  }
  std::optional<FigureState> state;
  std::optional<FileStamp> outputStamp;
  bool stateThere = false;  // something has the state's name
  if (!task.outputIsNew) {
    std::string text;
    const int error = readSmallFile(output, stateName, MaxStateFileSize, text);
    stateThere = classifyError(error) != ErrorClass::notFound;
    if (error == 0) state = decodeState(item.listedPath, text);
    FileStamp existing;
    if (stampOfEntry(output, outputName, false, existing) == 0) outputStamp = existing;
  }
  Freshness freshness = freshnessOf(state, stamp, outputStamp);
  if (options.force && freshness == Freshness::upToDate) freshness = Freshness::forced;
  if (freshness == Freshness::upToDate) {
    FigureRow row;
    row.listedPath = item.listedPath;
    row.status = state->status;
    row.bytes = state->streamSize;
    row.kind = state->kind;
    row.reason = state->reason == "-" ? "" : state->reason;
    row.freshness = freshness;
    return row;
  }
  if (options.dryRun) {
    FigureRow row = failedRow(item, FigureKind::ok, "");
    row.freshness = freshness;
    return row;
  }

  FileHandle file = -1;
  bool notRegular = false;
  if (const int error = openFileForReading(source, item.name, item.link, file, stamp, notRegular);
      error != 0) {
    if (notRegular) return failedRow(item, FigureKind::skipped, reason::NotRegularFile);
    // Made a link since the listing: a link, as the walk would have said.
    if (classifyError(error) == ErrorClass::link) {
      return failedRow(item, FigureKind::skipped, reason::Link);
    }
    FigureRow row = failedRow(item, FigureKind::notRead, errorName(error));
    row.freshness = freshness;
    writeState(task, stamp, stateThere, row);  // never up to date: tried again
    return row;
  }
  worker.capture.clear();
  const ConversionOutcome outcome = convertOpenFigure(
      worker.capture, static_cast<FileHandle>(file), figureStem(item.name), worker.storage,
      item.name, ReadExtent::whatTheStreamNeeds);
  FigureRow row;
  row.listedPath = item.listedPath;
  row.freshness = freshness;
  classify(worker, outcome, row);
  addReason(row.reason, item.reason);
  if (row.kind == FigureKind::notRead) {
    writeState(task, stamp, stateThere, row);  // never up to date: tried again
    return row;
  }
  row.status = outcome.status;
  row.bytes = static_cast<std::int64_t>(worker.capture.bytes());

  const std::string& stream = worker.capture.output();
  if (const int error =
          replaceFile(output, outputName, stream.data(), stream.size(), outputStamp.has_value());
      error != 0) {
    const ErrorClass what = classifyError(error);
    if (what == ErrorClass::isFolder || what == ErrorClass::exists) {
      FigureRow refused = failedRow(item, FigureKind::skipped, reason::OutputNotFile);
      refused.freshness = freshness;
      return refused;
    }
    row.failure = errorWords(error);
    row.failedFile = item.relativeFolder + outputName;
    return row;
  }
  row.converted = true;
  // The state goes after the output: a run that stops in between leaves a
  // state that does not describe the new output, and the figure is
  // converted again.
  writeState(task, stamp, stateThere, row);
  return row;
}

}  // namespace figconv::tree
