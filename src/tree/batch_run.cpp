#include "tree/batch_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "tree/archive_names.hpp"
#include "tree/archive_source.hpp"
#include "tree/manifest.hpp"
#include "tree/out_tree.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto PollInterval = std::chrono::milliseconds(20);

// Figures are handed out in runs of consecutive figures of one folder, each
// worker preferring the folder it is in and then a folder no other worker
// is in, so that where the tree allows each writes into a folder of its
// own; no run is longer than this, so that a large folder is split when
// there are fewer folders than workers.
constexpr std::size_t MaxRun = 64;
// The rows that the walk may be ahead of the manifest, and the runs of one
// folder in flight (each holds its folders open), by the jobs.
constexpr std::size_t RowsPerJob = 512;
constexpr std::size_t MaxRows = 65536;
constexpr std::size_t RunsPerJob = 4;
constexpr std::size_t MinRuns = 64;
// The folders listed and not yet pruned: the walk waits beyond them.
constexpr std::size_t MaxPrunesWaiting = 64;
// The folders listed ahead of the walk, and the descriptors kept free of
// them: for the run's own files, and for each worker's figure, output,
// temporary file and journal.
constexpr std::size_t ReadAheadFolders = 4;
constexpr std::size_t DescriptorsBesideWalk = 64;
constexpr std::size_t DescriptorsPerJob = 8;

struct Task {
  std::uint64_t sequence = 0;
  bool convert = false;  // a figure for a worker; otherwise a row ready as it is
  FigureTask figure;
  FigureRow row;
  const Folder* key() const { return convert ? figure.output.get() : nullptr; }
};

// Consecutive tasks of one output folder (or rows ready as they are):
// either tasks made by the walk, or a run of figures of one folder whose
// tasks the worker makes, each from the run's item and what the figures
// share (their output folder and its states).
struct Batch {
  const Folder* key = nullptr;
  std::vector<Task> tasks;
  FigureRun run;
  FigureTask shared;
  std::uint64_t firstSequence = 0;

  bool empty() const { return tasks.empty() && run.count == 0; }
  std::uint64_t lastSequence() const {
    return run.count != 0 ? firstSequence + run.count - 1 : tasks.back().sequence;
  }
};

class Run {
 public:
  Run(const BatchSettings& settings, BatchObserver& observer)
      : settings_(settings),
        observer_(observer),
        window_(std::clamp<std::size_t>(RowsPerJob * settings.jobs, 256, MaxRows)),
        ready_(window_.size(), false) {}

  BatchSummary run();

 private:
  bool open();
  void walk();
  bool walkSource(const ItemVisitor& visit, const FolderVisitor& folderDone,
                  const RunVisitor& visitRun);
  bool readArchive(FileHandle file, const FileStamp& stamp, const std::string& below,
                   const ItemVisitor& visit, const FolderVisitor& folderDone, bool top);
  void work();
  void finish(std::unique_lock<std::mutex>& lock,
              std::vector<std::pair<std::uint64_t, FigureRow>>& rows,
              std::vector<FigureRow>& inOrder);
  void stop();
  void fail(const std::string& message);
  void outOfMemory();
  bool push(Batch& batch);
  void takeBatch(Batch& batch, const Folder*& mine);
  void prune(const ListedFolder& listed);
  struct PruneTask;
  void pruneOne(const PruneTask& task);
  void pruneAll();
  std::shared_ptr<SharedStates> statesOf(const std::string& relative, bool make);
  void mergeStates();
  bool finishManifest();

  const BatchSettings& settings_;
  BatchObserver& observer_;
  BatchSummary summary_;
  HeldTree held_;
  std::optional<OutputFolders> outputs_;  // the walker's own
  PruneSettings pruneSettings_;
  // The walker's: the states of the output folders from OUT down to the
  // current one, as the steps read them.
  std::vector<std::pair<std::string, std::shared_ptr<SharedStates>>> states_;
  // The output folders whose states are merged at the end, with the
  // figures whose entries go.
  std::map<std::string, std::set<std::string>> merges_;
  // An archive as SRC: its file, its stamp, and the states of the output
  // folders in whatever order its members come.
  FileHandle archive_ = -1;
  FileStamp archiveStamp_;
  std::map<std::string, std::shared_ptr<SharedStates>> archiveStates_;
  bool insideArchive_ = false;                  // the walk is in an archive below SRC
  std::shared_ptr<const MemberFigure> member_;  // of the item the walk tells of
  // The rows of a run that reads archives, which come in archive order, for
  // the manifest in path order.
  std::vector<FigureRow> archiveRows_;

  std::mutex mutex_;          // the queue, the window, the summary but for the rows' counts
  std::mutex manifestMutex_;  // the manifest, the rows' counts in the summary
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::condition_variable workersDone_;
  std::list<Batch> queue_;
  std::map<const Folder*, unsigned> busy_;  // the folders workers are in, and how many
  std::size_t runs_ = 0;                    // batches queued or taken, not yet done
  const std::size_t maxRuns_ = std::max<std::size_t>(MinRuns, RunsPerJob* settings_.jobs);
  bool walkDone_ = false;
  unsigned workersLeft_ = 0;
  // The folders listed, to be pruned by a thread of their own, so that
  // reading their states is not on the walk's way.
  struct PruneTask {
    ListedFolder listed;
    std::optional<SharedFolder> output;
    std::shared_ptr<SharedStates> states;
  };
  std::mutex pruneMutex_;
  std::condition_variable pruneChanged_;
  std::list<PruneTask> prunes_;
  bool pruner_ = false;      // there is such a thread
  bool walkListed_ = false;  // no folder comes any more
  std::vector<FigureRow> window_;
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the first row not yet written
  ManifestWriter manifest_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  // Memory ran out: the run ends, and no manifest is written from what is
  // known of it.
  std::atomic<bool> outOfMemory_{false};
  // Counted up by finish and read by the progress call without the mutex, hence atomic.
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> totalKnown_{false};
};

bool Run::open() {
  const OutputFolders::FailureHandler onFailure = [this](const std::string& relative, int error) {
    fail("cannot make folder " + settings_.output + "/" + relative + ": " + errorWords(error));
  };
  // Tells why the run cannot start; false.
  const auto refuse = [this](const std::string& message, int status) {
    observer_.message(message);
    summary_.status = status;
    return false;
  };
  if (settings_.archive) {
    std::string why;
    if (const int status = openSourceArchive(settings_.source, archive_, archiveStamp_, why);
        status != 0) {
      return refuse(why, status);
    }
  }
  if (settings_.dryRun) {
    FolderHandle source = NoFolder;
    if (settings_.archive) {
      // Read by the walk.
    } else if (const int error = openFolderPath(settings_.source, source); error != 0) {
      return refuse("cannot open " + settings_.source + ": " + errorWords(error),
                    StatusNotConverted);
    } else {
      held_.source = std::make_shared<const Folder>(source);
    }
    FolderHandle output = NoFolder;
    if (openFolderPath(settings_.output, output) == 0) {
      held_.output = std::make_shared<const Folder>(output);
    }
    outputs_.emplace(held_.output, !held_.output, true, onFailure);
    return true;
  }
  std::string message;
  if (const int status =
          settings_.archive
              ? holdOutput(settings_.output, held_, message, settings_.jobs)
              : holdTree(settings_.source, settings_.output, held_, message, settings_.jobs);
      status != 0) {
    return refuse(message, status);
  }
  if (const int error = manifest_.open(held_.output); error != 0) {
    return refuse("cannot write " + settings_.output + "/" + std::string(ManifestName) + ": " +
                      errorWords(error),
                  StatusIncomplete);
  }
  outputs_.emplace(held_.output, held_.outputMade, false, onFailure);
  return true;
}

std::shared_ptr<SharedStates> Run::statesOf(const std::string& relative, bool make) {
  if (settings_.archive || insideArchive_) {
    const auto found = archiveStates_.find(relative);
    if (found != archiveStates_.end()) return found->second;
    return make ? archiveStates_[relative] = std::make_shared<SharedStates>() : nullptr;
  }
  while (!states_.empty() &&
         relative.compare(0, states_.back().first.size(), states_.back().first) != 0) {
    states_.pop_back();
  }
  if (!states_.empty() && states_.back().first == relative) return states_.back().second;
  if (!make) return nullptr;
  states_.emplace_back(relative, std::make_shared<SharedStates>());
  return states_.back().second;
}

BatchSummary Run::run() {
  // From the start: SIGTERM or SIGHUP before the workers are there must not
  // end the process with the lock file's descriptor half set up.
  startWatchingForEnd();
  bool opened = false;
  try {
    opened = open();
  } catch (const std::bad_alloc&) {
    observer_.message("out of memory");
    summary_.status = StatusIncomplete;
  }
  if (!opened) {
    stopWatchingForEnd();
    releaseTree(held_);
    if (archive_ >= 0) closeFile(archive_);
    return summary_;
  }
  summary_.started = true;
  pruneSettings_.shard = settings_.shard;
  pruneSettings_.remove = settings_.prune;
  pruneSettings_.preview = settings_.prune && settings_.dryRun;
  pruneSettings_.source = settings_.archive ? archiveStamp_ : sourceStamp(held_);
  pruneSettings_.onOutput = [this](const std::string& path, std::string_view what) {
    observer_.outputRemoved(path, what);
  };
  std::thread counter;
  if (settings_.countTotal && !settings_.archive) {
    counter = std::thread([this] {
      std::uint64_t figures = 0;
      try {
        walkTree(
            held_.source, walkOptionsOf(held_, settings_.followLinks),
            [this, &figures](const TreeItem& item) {
              if (inShard(item.relativePath, settings_.shard)) total_ = ++figures;
              return !stopping_;
            },
            nullptr);
      } catch (const std::bad_alloc&) {
        return;  // the progress line goes without a total
      }
      totalKnown_ = !stopping_;
    });
  }
  const unsigned jobs = std::max(1u, settings_.jobs);
  workersLeft_ = jobs;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { work(); });
  std::thread pruner;
  try {
    pruner = std::thread([this] { pruneAll(); });
    pruner_ = true;
  } catch (const std::system_error&) {
    // the walker prunes each folder itself
  }
  std::thread walker([this] { walk(); });

  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!workersDone_.wait_for(lock, PollInterval, [this] { return workersLeft_ == 0; })) {
      lock.unlock();
      if (!stopping_ &&
          (endRequested() || (settings_.interruptRequested && settings_.interruptRequested()))) {
        summary_.interrupted = true;
        stop();
      }
      try {
        observer_.progress(done_, total_, totalKnown_);
      } catch (const std::bad_alloc&) {
        outOfMemory();
      }
      lock.lock();
    }
  }
  walker.join();
  if (pruner.joinable()) pruner.join();
  for (std::thread& worker : workers) worker.join();
  stopping_ = true;
  if (counter.joinable()) counter.join();
  stopWatchingForEnd();
  if (endRequested()) summary_.interrupted = true;

  if (!settings_.dryRun) {
    try {
      mergeStates();
      if (!outOfMemory_) summary_.manifestWritten = finishManifest();
    } catch (const std::bad_alloc&) {
      outOfMemory();
    }
  }
  releaseTree(held_);
  if (archive_ >= 0) closeFile(archive_);
  if (outOfMemory_) summary_.status = StatusIncomplete;
  if (failed_ || (!settings_.dryRun && !summary_.manifestWritten)) {
    summary_.status = worseStatus(summary_.status, StatusIncomplete);
  }
  if (summary_.unlisted > 0) summary_.status = worseStatus(summary_.status, StatusNotConverted);
  if (summary_.interrupted) summary_.status = StatusInterrupted;
  return summary_;
}

// Puts the batch, once the manifest's window and the batches in flight
// leave room for it, on the queue; false when the run stops.
bool Run::push(Batch& batch) {
  if (batch.empty()) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t last = batch.lastSequence();
  spaceFree_.wait(lock,
                  [&] { return stopping_ || (last < next_ + window_.size() && runs_ < maxRuns_); });
  if (stopping_) return false;
  ++runs_;
  queue_.push_back(std::move(batch));
  batch = Batch{};
  lock.unlock();
  taskReady_.notify_one();
  return true;
}

// Under the lock: the first batch of rows or of a folder no other worker
// is in (the folder the worker was in among them, when it was alone
// there); else the first of the folder it shares; else the first of the
// folder the fewest workers are in.
void Run::takeBatch(Batch& batch, const Folder*& mine) {
  auto taken = queue_.end();
  auto shared = queue_.end();
  auto fewest = queue_.begin();
  unsigned fewestWorkers = ~0u;
  for (auto at = queue_.begin(); at != queue_.end(); ++at) {
    const auto busy = at->key == nullptr ? busy_.end() : busy_.find(at->key);
    if (busy == busy_.end()) {
      taken = at;
      break;
    }
    if (at->key == mine && shared == queue_.end()) shared = at;
    if (busy->second < fewestWorkers) {
      fewest = at;
      fewestWorkers = busy->second;
    }
  }
  if (taken == queue_.end()) taken = shared != queue_.end() ? shared : fewest;
  batch = std::move(*taken);
  queue_.erase(taken);
  if (batch.key != nullptr) {
    ++busy_[batch.key];
    mine = batch.key;
  }
}

void Run::walk() {
  std::uint64_t sequence = 0;
  Batch batch;  // the one being filled
  // What the figures of a folder share: its output folder and the states
  // there.
  const auto outputOf = [&](const std::string& relativeFolder, FigureTask& figure) {
    const OutputLevel& level = outputs_->folderFor(relativeFolder);
    figure.output = level.folder;
    figure.refusedBy = level.refusedBy;
    figure.outputIsNew = level.isNew;
    if (!level.isNew && level.folder) figure.states = statesOf(relativeFolder, true);
    return !failed_;
  };
  const auto visitItem = [&](const TreeItem& item) {
    if (stopping_) return false;
    if (!inShard(item.relativePath, settings_.shard)) return true;
    Task task;
    task.sequence = sequence;
    if (item.convert) {
      if (!outputOf(item.relativeFolder, task.figure)) return false;
      task.convert = true;
      task.figure.item = item;
      task.figure.member = std::move(member_);
    } else {
      task.row = rowOfItem(item);
    }
    if ((!batch.tasks.empty() && batch.key != task.key()) || batch.tasks.size() >= MaxRun) {
      if (!push(batch)) return false;
    }
    batch.key = task.key();
    batch.tasks.push_back(std::move(task));
    ++sequence;
    return true;
  };
  try {
    walkSource(
        visitItem,
        [this](const ListedFolder& listed) {
          if (!listed.listed) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++summary_.unlisted;
          }
          if (!stopping_) prune(listed);
        },
        [&](FigureRun&& run) {
          // Every figure of a shard is a figure of its own, as its path decides.
          if (settings_.shard.count > 1) {
            for (std::size_t k = 0; k < run.count; ++k) {
              if (!visitItem(run.itemOf(k))) return false;
            }
            return true;
          }
          if (stopping_) return false;
          if (!push(batch)) return false;
          Batch figures;
          if (!outputOf(run.relativeFolder, figures.shared)) return false;
          figures.key = figures.shared.output.get();
          figures.firstSequence = sequence;
          sequence += run.count;
          figures.run = std::move(run);
          return push(figures);
        });
    if (!stopping_) push(batch);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  {
    std::lock_guard<std::mutex> lock(pruneMutex_);
    walkListed_ = true;
  }
  pruneChanged_.notify_all();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    walkDone_ = true;
  }
  taskReady_.notify_all();
}

// The walk of SRC, or of the archive that SRC is; with --archives the
// archives below SRC are read where the walk meets them, each into a
// folder of its name.
bool Run::walkSource(const ItemVisitor& visit, const FolderVisitor& folderDone,
                     const RunVisitor& visitRun) {
  if (settings_.archive) return readArchive(archive_, archiveStamp_, "", visit, folderDone, true);
  WalkOptions options = walkOptionsOf(held_, settings_.followLinks);
  options.archives = settings_.archives && archivesSupported();
  // The folders are listed a few ahead, so that the walk only hands out
  // what they hold; while descriptors last for a level of SRC and one of
  // OUT (and one of the count's walk), and for what the workers hold.
  options.readAhead = ReadAheadFolders;
  options.descriptorsPerLevel = settings_.countTotal ? 3 : 2;
  options.descriptorsBeside = DescriptorsBesideWalk + DescriptorsPerJob * settings_.jobs;
  walkTree(
      held_.source, options,
      [&](const TreeItem& item) {
        if (!item.archive) return visit(item);
        if (stopping_) return false;
        FileHandle file = -1;
        FileStamp stamp;
        if (TreeItem row; !openArchiveItem(item, file, stamp, row)) return visit(row);
        insideArchive_ = true;
        readArchive(file, stamp, item.relativePath + "/", visit, folderDone, false);
        insideArchive_ = false;
        archiveStates_.clear();
        closeFile(file);
        return !stopping_;
      },
      folderDone, visitRun, MaxRun);
  return true;
}

// The figures of the archive open as file, with below ("" or "a/b.zip/")
// before their paths; an archive below SRC that is none is passed over.
bool Run::readArchive(FileHandle file, const FileStamp& stamp, const std::string& below,
                      const ItemVisitor& visit, const FolderVisitor& folderDone, bool top) {
  ArchiveReading reading;
  reading.memberNames = settings_.memberNames;
  reading.limit = settings_.archiveLimit;
  std::string why;
  const bool read = walkArchiveBelow(
      file, stamp, reading, below,
      [&](ArchiveItem&& next) {
        member_ = std::move(next.member);
        return visit(next.item);
      },
      folderDone, why);
  if (!read && top) fail("cannot read " + settings_.source + ": " + why);
  return read;
}

void Run::work() {
  FigureWorker worker;
  const StepOptions options{settings_.force, settings_.dryRun};
  const Folder* mine = nullptr;  // the folder of its last batch
  Batch batch;
  std::vector<std::pair<std::uint64_t, FigureRow>> rows;
  std::vector<FigureRow> inOrder;
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        taskReady_.wait(lock, [this] { return !queue_.empty() || walkDone_; });
        if (queue_.empty()) break;
        takeBatch(batch, mine);
      }
      rows.clear();
      bool stateWritten = false;
      // After a stop the figures still queued are dropped: they stay out of
      // the manifest and are converted by the next run.
      const auto convert = [&](const FigureTask& figure) {
        if (stopping_) return FigureRow{};
        FigureRow row = convertTreeFigure(figure, options, worker);
        stateWritten = stateWritten || row.stateWritten;
        if (!row.failure.empty()) {
          fail("cannot write " + settings_.output + "/" + row.failedFile + ": " + row.failure);
          row = FigureRow{};
        }
        return row;
      };
      for (std::size_t k = 0; k < batch.run.count; ++k) {
        batch.shared.item = batch.run.itemOf(k);
        rows.emplace_back(batch.firstSequence + k, convert(batch.shared));
      }
      for (Task& task : batch.tasks) {
        FigureRow row;
        if (task.convert) {
          row = convert(task.figure);
        } else if (!stopping_) {
          row = std::move(task.row);
        }
        rows.emplace_back(task.sequence, std::move(row));
      }
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (batch.key != nullptr && --busy_[batch.key] == 0) busy_.erase(batch.key);
        --runs_;
        if (stateWritten) {
          merges_.try_emplace(batch.run.count != 0
                                  ? batch.run.relativeFolder
                                  : batch.tasks.front().figure.item.relativeFolder);
        }
        finish(lock, rows, inOrder);
      }
      batch = Batch{};  // its folders close here, outside the lock
    }
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  batch = Batch{};
  worker.journal.close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --workersLeft_;
  }
  workersDone_.notify_all();
}

// With the lock held: the rows into the window, and those now in order
// out of it; then, with the lock let go and the manifest's taken in its
// place (so that the rows of each call reach the manifest in the window's
// order), on to the manifest.
void Run::finish(std::unique_lock<std::mutex>& lock,
                 std::vector<std::pair<std::uint64_t, FigureRow>>& rows,
                 std::vector<FigureRow>& inOrder) {
  for (auto& [sequence, row] : rows) {
    const std::size_t slot = static_cast<std::size_t>(sequence % window_.size());
    window_[slot] = std::move(row);
    ready_[slot] = true;
  }
  inOrder.clear();
  for (std::size_t at = static_cast<std::size_t>(next_ % window_.size()); ready_[at];
       at = static_cast<std::size_t>(next_ % window_.size())) {
    ready_[at] = false;
    inOrder.push_back(std::move(window_[at]));
    ++next_;
  }
  std::lock_guard<std::mutex> manifest(manifestMutex_);
  lock.unlock();
  spaceFree_.notify_all();
  for (FigureRow& line : inOrder) {
    if (line.listedPath.empty()) continue;  // dropped
    countRow(summary_, line, settings_.strict);
    observer_.rowDone(line);
    if (settings_.dryRun) continue;
    if (settings_.archive || settings_.archives) {
      archiveRows_.push_back(std::move(line));
    } else {
      manifest_.add(line);
    }
    ++done_;
  }
}

bool Run::finishManifest() {
  std::stable_sort(
      archiveRows_.begin(), archiveRows_.end(),
      [](const FigureRow& a, const FigureRow& b) { return a.listedPath < b.listedPath; });
  for (const FigureRow& row : archiveRows_) manifest_.add(row);
  const int error = manifest_.finish();
  if (error == 0) return true;
  if (!failed_) {
    observer_.message("cannot write " + settings_.output + "/" + std::string(ManifestName) + ": " +
                      errorWords(error));
  }
  return false;
}

void Run::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  { std::lock_guard<std::mutex> lock(pruneMutex_); }  // a walk waiting there sees it
  spaceFree_.notify_all();
  taskReady_.notify_all();
  pruneChanged_.notify_all();
}

void Run::outOfMemory() {
  outOfMemory_ = true;
  fail("out of memory");
}

// Called by the walker and by workers, perhaps at the same time. exchange hands back the old
// value, so just one of them tells its message.
void Run::fail(const std::string& message) {
  // Only the first failure is told: those after it are its consequences.
  if (!failed_.exchange(true)) observer_.message(message);
  stop();
}

// Pruning goes with the walk: each folder of SRC once it is listed, by the
// pruning thread when there is one.
void Run::prune(const ListedFolder& listed) {
  PruneTask task;
  task.listed = listed;
  if (listed.listed) task.output = outputs_->existing(listed.relativeFolder);
  task.states = statesOf(listed.relativeFolder, false);
  if (!pruner_) return pruneOne(task);
  std::unique_lock<std::mutex> lock(pruneMutex_);
  pruneChanged_.wait(lock, [this] { return stopping_ || prunes_.size() < MaxPrunesWaiting; });
  if (stopping_) return;
  prunes_.push_back(std::move(task));
  lock.unlock();
  pruneChanged_.notify_all();
}

void Run::pruneOne(const PruneTask& task) {
  FolderPrune pruned = pruneListedFolder(task.listed, task.output, task.states, pruneSettings_);
  std::lock_guard<std::mutex> lock(mutex_);
  addPruneCounts(summary_, pruned.counts);
  if (pruned.merge && !settings_.dryRun) {
    merges_[task.listed.relativeFolder].merge(pruned.dropped);
  }
}

// The pruning thread: the folders listed, in the walk's order, until the
// walk ends.
void Run::pruneAll() {
  try {
    for (;;) {
      PruneTask task;
      {
        std::unique_lock<std::mutex> lock(pruneMutex_);
        pruneChanged_.wait(lock, [this] { return !prunes_.empty() || walkListed_; });
        if (prunes_.empty()) return;
        task = std::move(prunes_.front());
        prunes_.pop_front();
      }
      pruneChanged_.notify_all();
      if (!stopping_) pruneOne(task);
    }
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

// The journals of the run's steps (and of killed runs, and the old
// layout's states) merged into each folder's state file: no step writes any
// more.
// The folders are merged by as many threads as the run had workers, each
// taking the next; what failed is told afterwards, in the folders' order.
void Run::mergeStates() {
  struct Merge {
    const std::string* relative;
    const std::set<std::string>* dropped;
    int error = 0;
    bool outOfMemory = false;
  };
  std::vector<Merge> merges;
  merges.reserve(merges_.size());
  for (const auto& [relative, dropped] : merges_) merges.push_back({&relative, &dropped});
  std::atomic<std::size_t> next{0};
  const auto mergeSome = [&] {
    for (std::size_t at = next++; at < merges.size(); at = next++) {
      Merge& merge = merges[at];
      try {
        merge.error = mergeStatesOf(held_.output, *merge.relative, *merge.dropped);
      } catch (const std::bad_alloc&) {
        merge.outOfMemory = true;
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, settings_.jobs), merges.size());
  for (std::size_t i = 1; i < helpers; ++i) {
    try {
      threads.emplace_back(mergeSome);
    } catch (const std::system_error&) {
      break;  // no thread more: those there do the rest
    }
  }
  mergeSome();
  for (std::thread& thread : threads) thread.join();
  for (const Merge& merge : merges) {
    if (merge.outOfMemory) throw std::bad_alloc();
    if (merge.error != 0) {
      fail("cannot write " + settings_.output + "/" + *merge.relative +
           std::string(FolderStateName) + ": " + errorWords(merge.error));
    }
  }
}

}  // namespace

// The threads use both arguments by reference; run() joins them before it returns, so the
// arguments need to live no longer than this call.
BatchSummary runBatchTree(const BatchSettings& settings, BatchObserver& observer) {
  Run run(settings, observer);
  return run.run();
}

}  // namespace figconv::tree
