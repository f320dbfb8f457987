/*
 * Converts a tree of figures on several threads and writes a manifest whose rows stand in the
 * order of the walk. One walker lists the source, makes or opens the output folders and queues
 * numbered tasks; the workers convert them and hand each row to finish, which holds it in a ring
 * of slots until the rows before it are there. The queue, the ring and the manifest buffer are
 * shared under one mutex, the flags and progress counters are atomic. Outside a dry run the output
 * tree is locked before anything in it is cleaned up, and unlocked only after the manifest has its
 * final name.
 */
#include "tree/batch_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "tree/manifest.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

using Clock = std::chrono::steady_clock;
// While the workers run, the thread that called run() wakes this often to look for an interrupt
// and to report progress. A longer interval would delay the answer to both.
constexpr auto PollInterval = std::chrono::milliseconds(20);
// Rows are gathered up to this size and then written in one go, so the buffer stays small however
// many figures the tree holds.
constexpr std::size_t ManifestChunk = 64 * 1024;
constexpr std::size_t MaxStateFileSize = 4096;

// sequence is the row's place in the manifest. Of the other two, figure is filled in when convert
// is true and row when it is false.
struct Task {
  std::uint64_t sequence = 0;
  bool convert = false;  // a figure for a worker; otherwise a row ready as it is
  FigureTask figure;
  FigureRow row;
};

// The output folders on the way down to the current one: each with what
// this run knows of it.
struct OutputLevel {
  std::string relative;  // "" or "a/b/"
  SharedFolder folder;   // none: refused (or, in a dry run, not there yet)
  std::string refusedBy;
  // Made by this run, or below a folder that was; in a dry run, a folder that is not there yet.
  bool isNew = false;
};

// Turns a backslash with t, r or n back into one control character; with another character after
// it, the backslash is dropped and that character stays, so two backslashes give one. A single
// backslash at the very end is kept, as nothing follows it.
std::string unescaped(std::string_view listed) {
  std::string raw;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] != '\\' || i + 1 == listed.size()) {
      raw += listed[i];
      continue;
    }
    const char c = listed[++i];
    raw += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return raw;
}

// The figure a state file of batch is about: the last part of its listed
// path, unescaped; nothing when the file is no state of batch.
std::optional<std::string> figureOfState(const std::string& text) {
  constexpr std::string_view Header = "figtool batch state ";
  if (text.compare(0, Header.size(), Header) != 0) return std::nullopt;
  std::size_t line = text.find('\n');
  if (line == std::string::npos) return std::nullopt;
  // State 1 has the listed name on its second line; later ones the version
  // first, then the listed path.
  const bool first = text.compare(Header.size(), 2, "1\n") == 0;
  // A later state has one more line to pass over. With the lines "figtool batch state 2", "x" and
  // "a/plan.fgz", the listed path is the third line and the result is "plan.fgz".
  if (!first) line = text.find('\n', line + 1);
  if (line == std::string::npos) return std::nullopt;
  const std::size_t end = text.find('\n', line + 1);
  // A listed path without a line end may be incomplete, so it names no figure and nothing is
  // removed on its account.
  if (end == std::string::npos) return std::nullopt;
  std::string listed = text.substr(line + 1, end - line - 1);
  const std::size_t slash = listed.rfind('/');
  if (slash != std::string::npos) listed = listed.substr(slash + 1);
  return unescaped(listed);
}

// One run, to be used once. The settings and the observer are held by reference and must outlive
// it. The observer is called from several threads: progress from the one that called run(),
// rowDone from a worker while the mutex is held, message from whichever thread meets the failure.
class Run {
 public:
  // The window has 16 slots for each job and at least 256: 8 jobs get 256, 32 jobs get 512. ready_
  // takes its size from window_, which works because window_ is declared before it.
  Run(const BatchSettings& settings, BatchObserver& observer)
      : settings_(settings),
        observer_(observer),
        window_(std::max<std::size_t>(256, std::size_t{16} * settings.jobs)),
        ready_(window_.size(), false) {}

  BatchSummary run();

 private:
  bool open();
  void walk();
  void work();
  void finish(std::uint64_t sequence, FigureRow row);
  void stop();
  void fail(const std::string& message);
  bool push(Task task);
  const OutputLevel& outputFor(const std::string& relative);
  std::optional<SharedFolder> existingOutput(const std::string& relative);
  void prune(const ListedFolder& listed);
  void pruneBelow(FolderHandle folder, const std::string& relative);
  void pruneState(FolderHandle folder, const std::string& relative, const std::string& stateName,
                  const std::set<std::string>& present, const std::set<std::string>& owned);
  bool writeManifestBytes(bool all);
  bool finishManifest();

  const BatchSettings& settings_;
  BatchObserver& observer_;
  BatchSummary summary_;
  SharedFolder sourceRoot_;
  SharedFolder outputRoot_;
  bool outputMade_ = false;
  TreeLock lock_;
  std::vector<OutputLevel> outputs_;  // the walker's own

  std::mutex mutex_;  // the queue, the window, the manifest, the summary
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::condition_variable workersDone_;
  std::deque<Task> queue_;
  bool walkDone_ = false;
  unsigned workersLeft_ = 0;
  std::vector<FigureRow> window_;
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the first row not yet written
  std::string manifestName_;  // the temporary file
  FileHandle manifest_ = -1;
  std::string manifestBuffer_;
  // The first error in writing the manifest. Once it is set nothing more is written, and
  // finishManifest reports it.
  int manifestError_ = 0;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  // Counted up by finish and read by the progress call without the mutex, hence atomic.
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> totalKnown_{false};
};

// The order of the steps matters: the source is opened before the output is made, so a wrong
// source leaves no new folder behind, and the lock is held before temporaries are removed, so
// those of a run still at work are not touched.
bool Run::open() {
  // Tells why the run cannot start; false.
  const auto refuse = [this](const std::string& message, int status) {
    observer_.message(message);
    summary_.status = status;
    return false;
  };
  FolderHandle source = NoFolder;
  if (const int error = openFolderPath(settings_.source, source); error != 0) {
    return refuse("cannot open " + settings_.source + ": " + errorWords(error), StatusNotConverted);
  }
  sourceRoot_ = std::make_shared<const Folder>(source);
  FolderHandle output = NoFolder;
  // A dry run makes nothing, takes no lock and starts no manifest. An output folder that cannot be
  // opened is no failure here: the root level then has no folder and counts as new.
  if (settings_.dryRun) {
    const int error = openFolderPath(settings_.output, output);
    if (error == 0) outputRoot_ = std::make_shared<const Folder>(output);
    outputs_.push_back({"", outputRoot_, "", !outputRoot_});
    return true;
  }
  if (const int error = makeFolderPath(settings_.output, outputMade_); error != 0) {
    return refuse("cannot make " + settings_.output + ": " + errorWords(error), StatusIncomplete);
  }
  if (const int error = openFolderPath(settings_.output, output); error != 0) {
    return refuse("cannot open " + settings_.output + ": " + errorWords(error), StatusIncomplete);
  }
  outputRoot_ = std::make_shared<const Folder>(output);
  bool heldElsewhere = false;
  long heldBy = 0;
  if (const int error =
          lockTree(output, std::string(LockName), lock_, heldElsewhere, heldBy);
      error != 0) {
    return refuse(heldElsewhere ? settings_.output + " is in use by another run" +
                                      (heldBy > 0 ? " (pid " + std::to_string(heldBy) + ")"
                                                  : std::string())
                                : "cannot lock " + settings_.output + "/" + std::string(LockName) +
                                      ": " + errorWords(error),
                  StatusIncomplete);
  }
  // Under the lock: what a killed run left behind goes first.
  if (!outputMade_) removeTemporariesBelow(output);
  // The manifest grows under a temporary name, so that an earlier one stays whole until
  // finishManifest puts the new one in its place.
  if (const int error = createTemporaryFile(output, manifestName_, manifest_); error != 0) {
    return refuse("cannot write " + settings_.output + "/" + std::string(ManifestName) + ": " +
                      errorWords(error),
                  StatusIncomplete);
  }
  manifestBuffer_ = ManifestHeader;
  outputs_.push_back({"", outputRoot_, "", outputMade_});
  return true;
}

BatchSummary Run::run() {
  // From the start: SIGTERM or SIGHUP before the workers are there must not
  // end the process with the lock file's descriptor half set up.
  startWatchingForEnd();
  if (!open()) {
    stopWatchingForEnd();
    unlockTree(lock_);
    return summary_;
  }
  summary_.started = true;
  std::thread counter;
  // A second walk of the same source only counts, so that progress can show a total while figures
  // are being converted. It applies the same shard test as walk, and a count broken off by a stop
  // is never marked as known.
  if (settings_.countTotal) {
    counter = std::thread([this] {
      std::uint64_t figures = 0;
      walkTree(
          sourceRoot_, WalkOptions{settings_.followLinks},
          [this, &figures](const TreeItem& item) {
            if (inShard(item.relativePath, settings_.shard)) total_ = ++figures;
            return !stopping_;
          },
          nullptr);
      totalKnown_ = !stopping_;
    });
  }
  const unsigned jobs = std::max(1u, settings_.jobs);
  // Set before the first worker starts, as each one counts itself down when it ends and the wait
  // below is over at 0.
  workersLeft_ = jobs;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { work(); });
  std::thread walker([this] { walk(); });

  {
    std::unique_lock<std::mutex> lock(mutex_);
    // When the interval passes with workers still running, the body runs with the mutex released.
    // stop() locks the same mutex and would block for good if this thread still held it.
    while (!workersDone_.wait_for(lock, PollInterval, [this] { return workersLeft_ == 0; })) {
      lock.unlock();
      if (!stopping_ && (endRequested() || (settings_.interruptRequested &&
                                            settings_.interruptRequested()))) {
        summary_.interrupted = true;
        stop();
      }
      observer_.progress(done_, total_, totalKnown_);
      lock.lock();
    }
  }
  walker.join();
  for (std::thread& worker : workers) worker.join();
  // Ends the counting walk if it is still going. This must wait until the workers are joined,
  // because they drop the tasks they take once the flag is set.
  stopping_ = true;
  if (counter.joinable()) counter.join();
  stopWatchingForEnd();
  // Asked once more for a signal that came after the last look in the loop.
  if (endRequested()) summary_.interrupted = true;

  // Done after an interrupt as well: the manifest then holds the rows finished so far. The lock is
  // given up only afterwards, so no other run meets a half-finished manifest.
  if (!settings_.dryRun) summary_.manifestWritten = finishManifest();
  unlockTree(lock_);
  if (failed_ || (!settings_.dryRun && !summary_.manifestWritten)) {
    summary_.status = worseStatus(summary_.status, StatusIncomplete);
  }
  if (summary_.unlisted > 0) summary_.status = worseStatus(summary_.status, StatusNotConverted);
  // Comes last because it replaces whatever status was reached before, without weighing the two.
  if (summary_.interrupted) summary_.status = StatusInterrupted;
  return summary_;
}

// Holds the walker back until the task's row has a free slot. With 256 slots and next_ at 10,
// tasks up to number 265 may go in, so two rows still waiting never share a slot. It returns false
// only after a stop, and the task is then lost.
bool Run::push(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  spaceFree_.wait(lock, [&] { return stopping_ || task.sequence < next_ + window_.size(); });
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  lock.unlock();
  taskReady_.notify_one();
  return true;
}

// Keeps outputs_ as the chain of folders from the root down to the current one. From "a/b/" to
// "a/c/", the level "a/b/" is dropped, "a/" stays and "a/c/" is added, so a folder is not made or
// opened anew for each figure. The result refers into the vector and holds until the next call.
const OutputLevel& Run::outputFor(const std::string& relative) {
  // The walk comes back to a folder after its subfolders: the levels that
  // are no prefix of this one are done with.
  while (outputs_.size() > 1 &&
         relative.compare(0, outputs_.back().relative.size(), outputs_.back().relative) != 0) {
    outputs_.pop_back();
  }
  while (outputs_.back().relative != relative) {
    const OutputLevel& parent = outputs_.back();
    // For "a/c/" below the level "a/", start is 2 and slash is 3: the name is "c" and the new
    // level "a/c/". This needs relative to end in a slash.
    const std::size_t start = parent.relative.size();
    const std::size_t slash = relative.find('/', start);
    const std::string name = relative.substr(start, slash - start);
    OutputLevel level{relative.substr(0, slash + 1), nullptr, parent.refusedBy, false};
    if (parent.folder) {
      int error = 0;
      bool made = false;
      if (!settings_.dryRun) {
        // Tries to make the folder without asking first whether it is there. "Exists" is then no
        // error, but made has been set to false by that time, and the open that follows finds out
        // whether the thing in its place is a folder at all.
        error = makeSubfolder(parent.folder->handle(), name);
        made = error == 0;
        if (classifyError(error) == ErrorClass::exists) error = 0;
      }
      FolderHandle handle = NoFolder;
      if (error == 0) error = openSubfolder(parent.folder->handle(), name, handle);
      // A link, something that is no folder, a folder that has vanished or too many open files
      // refuse this level alone: its figures carry the reason and the run goes on. Errors without
      // a case of their own end the whole run through fail.
      switch (classifyError(error)) {
        case ErrorClass::none:
          level.folder = std::make_shared<const Folder>(handle);
          level.isNew = made || parent.isNew;
          break;
        case ErrorClass::link: level.refusedBy = std::string(reason::OutputLink); break;
        case ErrorClass::notFolder: level.refusedBy = std::string(reason::OutputNotFolder); break;
        case ErrorClass::notFound:
          if (settings_.dryRun) {
            level.isNew = true;
            break;
          }
          [[fallthrough]];
        case ErrorClass::tooManyFiles: level.refusedBy = errorName(error); break;
        default:
          fail("cannot make folder " + settings_.output + "/" + level.relative.substr(0, slash) +
               ": " + errorWords(error));
          level.refusedBy = errorName(error);
          break;
      }
    } else if (settings_.dryRun && parent.refusedBy.empty()) {
      // The parent is not there yet in a dry run, so there is nothing to open; what lies below it
      // is new as well.
      level.isNew = true;
    }
    outputs_.push_back(std::move(level));
  }
  return outputs_.back();
}

void Run::walk() {
  // Counts only tasks that were queued, so the numbers have no gaps. finish depends on that: a
  // number that never came would hold up every row after it.
  std::uint64_t sequence = 0;
  walkTree(
      sourceRoot_, WalkOptions{settings_.followLinks},
      [&](const TreeItem& item) {
        if (stopping_) return false;
        if (!inShard(item.relativePath, settings_.shard)) return true;
        Task task;
        task.sequence = sequence;
        if (item.convert) {
          const OutputLevel& level = outputFor(item.relativeFolder);
          // outputFor may just have failed the run; the figure must not be queued with a folder
          // that could not be made.
          if (failed_) return false;
          task.convert = true;
          task.figure.item = item;
          // The task shares ownership of the folder, so a worker can still use it after the walker
          // has dropped the level from outputs_.
          task.figure.output = level.folder;
          task.figure.refusedBy = level.refusedBy;
          task.figure.outputIsNew = level.isNew;
        } else {
          task.row = rowOfItem(item);
        }
        if (!push(std::move(task))) return false;
        ++sequence;
        return true;
      },
      [this](const ListedFolder& listed) {
        if (!listed.listed) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++summary_.unlisted;
        }
        if (!stopping_) prune(listed);
      });
  {
    // Set under the mutex, so that a worker which has just found the queue empty cannot miss the
    // change and sleep on.
    std::lock_guard<std::mutex> lock(mutex_);
    walkDone_ = true;
  }
  taskReady_.notify_all();
}

// Runs on each worker thread until the walk is done and the queue is empty. Each task taken from
// the queue goes on to finish, even one that is dropped or failed, because the rows behind it wait
// for its number.
void Run::work() {
  FigureWorker worker;
  const StepOptions options{settings_.force, settings_.dryRun};
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      taskReady_.wait(lock, [this] { return !queue_.empty() || walkDone_; });
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // After a stop the figures still queued are dropped: they stay out of
    // the manifest and are converted by the next run.
    FigureRow row;
    if (stopping_) {
      // An empty listedPath tells finish to free the slot without counting the row or writing a
      // line.
      row.listedPath.clear();
    } else if (task.convert) {
      row = convertTreeFigure(task.figure, options, worker);
      if (!row.failure.empty()) {
        fail("cannot write " + settings_.output + "/" + row.failedFile + ": " + row.failure);
        // An output that could not be written leaves no row in the manifest; the empty row only
        // frees its slot.
        row = FigureRow{};
      }
    } else {
      row = std::move(task.row);
    }
    finish(task.sequence, std::move(row));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --workersLeft_;
  }
  workersDone_.notify_all();
}

// Rows arrive in the order the workers get done and leave in the order of the walk. With next_ at
// 5, row 7 is only stored; row 5 goes out at once and moves next_ to 6; when row 6 arrives, 6 and
// 7 go out together.
void Run::finish(std::uint64_t sequence, FigureRow row) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = static_cast<std::size_t>(sequence % window_.size());
    window_[slot] = std::move(row);
    ready_[slot] = true;
    // Stops at the first slot that is not ready. Since each flag is cleared before next_ moves on,
    // the loop also ends after one full turn of the ring.
    for (std::size_t at = static_cast<std::size_t>(next_ % window_.size()); ready_[at];
         at = static_cast<std::size_t>(next_ % window_.size())) {
      ready_[at] = false;
      FigureRow& line = window_[at];
      ++next_;
      if (line.listedPath.empty()) continue;  // dropped
      if (line.converted) {
        ++summary_.converted;
      } else if (line.freshness == Freshness::upToDate) {
        ++summary_.upToDate;
      }
      ++summary_.byKind[static_cast<std::size_t>(line.kind)];
      const int status = batchStatusOfKind(line.kind, settings_.strict);
      summary_.status = worseStatus(summary_.status, status);
      if (line.kind != FigureKind::ok) {
        ++summary_.problemCount;
        if (summary_.problems.size() < MaxProblemsNamed) summary_.problems.push_back(line.listedPath);
      }
      observer_.rowDone(line);
      if (!settings_.dryRun) {
        manifestBuffer_ += manifestLine(line);
        // Written with the mutex held, which keeps the chunks in order when several workers finish
        // rows.
        if (manifestBuffer_.size() >= ManifestChunk) writeManifestBytes(false);
      }
      ++done_;
    }
  }
  // Waking one thread is enough, as only the walker waits for space.
  spaceFree_.notify_one();
}

// After a first error the buffer is still emptied, so it does not grow for the rest of the run.
bool Run::writeManifestBytes(bool) {
  if (manifestError_ == 0 && !manifestBuffer_.empty()) {
    manifestError_ = writeWholly(manifest_, manifestBuffer_.data(), manifestBuffer_.size());
  }
  manifestBuffer_.clear();
  return manifestError_ == 0;
}

// Closes the file even after a failed write, and lets the earlier of the two errors count. The
// rename happens only if all went well; otherwise the temporary file is removed and an earlier
// manifest stays as it was.
bool Run::finishManifest() {
  writeManifestBytes(true);
  const int closed = closeFile(manifest_);
  int error = manifestError_ != 0 ? manifestError_ : closed;
  const FolderHandle root = outputRoot_->handle();
  if (error == 0) error = renameEntry(root, manifestName_, std::string(ManifestName));
  if (error == 0) return true;
  removeEntry(root, manifestName_);
  // After a failure of the run its message has been told already, and this one would only add to
  // it.
  if (!failed_) {
    observer_.message("cannot write " + settings_.output + "/" + std::string(ManifestName) +
                      ": " + errorWords(error));
  }
  return false;
}

// The flag is atomic, yet it is set under the mutex: a walker that has just tested it in push
// could otherwise go to sleep after the notification. Once awake, the walker gives up, and
// walkDone_ then lets the workers end. The caller must not hold the mutex.
void Run::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  spaceFree_.notify_all();
  taskReady_.notify_all();
}

// Called by the walker and by workers, perhaps at the same time. exchange hands back the old
// value, so just one of them tells its message.
void Run::fail(const std::string& message) {
  // Only the first failure is told: those after it are its consequences.
  if (!failed_.exchange(true)) observer_.message(message);
  stop();
}

// Looks for an output folder without making one: first among the levels already open, then part by
// part from the root. A level without a folder gives nothing, so no pruning happens there.
std::optional<SharedFolder> Run::existingOutput(const std::string& relative) {
  for (const OutputLevel& level : outputs_) {
    if (level.relative == relative) {
      if (!level.folder) return std::nullopt;
      return level.folder;
    }
  }
  if (!outputRoot_) return std::nullopt;
  // A folder of SRC without figures of its own: its output folder, if there
  // is one, opened from the top, never through a link.
  SharedFolder folder = outputRoot_;
  std::size_t start = 0;
  // For "a/b/" the parts are "a" from 0 and "b" from 2; at 4, the length, the loop ends.
  while (start < relative.size()) {
    const std::size_t slash = relative.find('/', start);
    FolderHandle handle = NoFolder;
    if (openSubfolder(folder->handle(), relative.substr(start, slash - start), handle) != 0) {
      return std::nullopt;
    }
    folder = std::make_shared<const Folder>(handle);
    start = slash + 1;
  }
  return folder;
}

// The outputs of figures that the folder of SRC no longer holds: known by
// their state files, counted, and removed with --delete (in a shard, only
// the shard's). Nothing is taken for gone below a folder that could not be
// listed, or below an entry that is not walked.
void Run::prune(const ListedFolder& listed) {
  if (!listed.listed) return;
  const std::optional<SharedFolder> output = existingOutput(listed.relativeFolder);
  if (!output) return;
  const FolderHandle folder = (*output)->handle();
  std::vector<FolderEntry> entries;
  if (listFolder(folder, entries) != 0) return;
  const std::set<std::string> present(listed.figures.begin(), listed.figures.end());
  // The output names of figures that are still there. If a vanished figure shares its output name
  // with one of them, pruneState removes its state file but leaves the output.
  std::set<std::string> owned;
  for (const std::string& name : listed.figures) owned.insert(outputFileName(name));
  // Names in this set are left alone here, even when no figure lies below them. A folder of the
  // output that is not in it has no counterpart in the source, and everything below it is looked
  // through for states.
  std::set<std::string> kept(listed.subfolders.begin(), listed.subfolders.end());
  kept.insert(listed.blocked.begin(), listed.blocked.end());
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryType::file && isStateName(entry.name)) {
      pruneState(folder, listed.relativeFolder, entry.name, present, owned);
    } else if (entry.type == EntryType::folder && kept.count(entry.name) == 0) {
      FolderHandle below = NoFolder;
      if (openSubfolder(folder, entry.name, below) == 0) {
        pruneBelow(below, listed.relativeFolder + entry.name + "/");
        closeFolder(below);
      }
    }
  }
}

// No figure below this folder is present any more, hence the two empty sets. A folder that cannot
// be listed or opened is passed over. The handle stays the caller's to close.
void Run::pruneBelow(FolderHandle folder, const std::string& relative) {
  std::vector<FolderEntry> entries;
  if (listFolder(folder, entries) != 0) return;
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryType::file && isStateName(entry.name)) {
      pruneState(folder, relative, entry.name, {}, {});
    } else if (entry.type == EntryType::folder) {
      FolderHandle below = NoFolder;
      if (openSubfolder(folder, entry.name, below) == 0) {
        pruneBelow(below, relative + entry.name + "/");
        closeFolder(below);
      }
    }
  }
}

void Run::pruneState(FolderHandle folder, const std::string& relative,
                     const std::string& stateName, const std::set<std::string>& present,
                     const std::set<std::string>& owned) {
  std::string text;
  if (readSmallFile(folder, stateName, MaxStateFileSize, text) != 0) return;
  const std::optional<std::string> figure = figureOfState(text);
  // The state must agree with itself: the figure it names has to lead back to this very file name.
  // A state file that was copied or renamed therefore removes nothing.
  if (!figure || !isFigureFileName(*figure) || stateFileName(*figure) != stateName ||
      present.count(*figure) != 0 || !inShard(relative + *figure, settings_.shard)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Without leave to remove, or in a dry run, the figure is only counted as gone.
  if (!settings_.prune || settings_.dryRun) {
    ++summary_.gone;
    return;
  }
  const std::string output = outputFileName(*figure);
  FileStamp stamp;
  // Only a plain file is removed as output; a folder or link of that name stays.
  if (owned.count(output) == 0 && stampOfEntry(folder, output, false, stamp) == 0 &&
      stamp.type == EntryType::file) {
    removeEntry(folder, output);
  }
  // The state goes last. If the run ends between the two removals, the state is still there, and
  // the next run finds the figure by it.
  removeEntry(folder, stateName);
  ++summary_.removed;
}

}  // namespace

// The threads use both arguments by reference; run() joins them before it returns, so the
// arguments need to live no longer than this call.
BatchSummary runBatchTree(const BatchSettings& settings, BatchObserver& observer) {
  Run run(settings, observer);
  return run.run();
}

}  // namespace figconv::tree
