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
#include <thread>
#include <utility>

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
constexpr std::size_t MaxRun = 32;
// The rows that the walk may be ahead of the manifest, and the runs of one
// folder in flight (each holds its folders open), by the jobs.
constexpr std::size_t RowsPerJob = 512;
constexpr std::size_t MaxRows = 65536;
constexpr std::size_t RunsPerJob = 4;
constexpr std::size_t MinRuns = 64;

struct Task {
  std::uint64_t sequence = 0;
  bool convert = false;  // a figure for a worker; otherwise a row ready as it is
  FigureTask figure;
  FigureRow row;
  std::shared_ptr<void> run;  // the run of its folder, while it is in flight
  const Folder* key() const { return convert ? figure.output.get() : nullptr; }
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
  void work();
  void finish(std::uint64_t sequence, FigureRow row);
  void stop();
  void fail(const std::string& message);
  void outOfMemory();
  bool push(Task task);
  void takeRun(std::vector<Task>& run, const Folder*& mine);
  std::shared_ptr<void> newRun();
  void prune(const ListedFolder& listed);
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

  std::mutex mutex_;  // the queue, the window, the manifest, the summary
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::condition_variable workersDone_;
  std::list<Task> queue_;
  std::map<const Folder*, unsigned> busy_;  // the folders workers are in, and how many
  std::size_t runs_ = 0;                    // runs of one folder in flight
  const std::size_t maxRuns_ = std::max<std::size_t>(MinRuns, RunsPerJob * settings_.jobs);
  bool walkDone_ = false;
  unsigned workersLeft_ = 0;
  std::vector<FigureRow> window_;
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the first row not yet written
  ManifestWriter manifest_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  // Memory ran out: the run ends, and no manifest is written from what is
  // known of it.
  std::atomic<bool> outOfMemory_{false};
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
  if (settings_.dryRun) {
    FolderHandle source = NoFolder;
    if (const int error = openFolderPath(settings_.source, source); error != 0) {
      return refuse("cannot open " + settings_.source + ": " + errorWords(error),
                    StatusNotConverted);
    }
    held_.source = std::make_shared<const Folder>(source);
    FolderHandle output = NoFolder;
    if (openFolderPath(settings_.output, output) == 0) {
      held_.output = std::make_shared<const Folder>(output);
    }
    outputs_.emplace(held_.output, !held_.output, true, onFailure);
    return true;
  }
  std::string message;
  if (const int status = holdTree(settings_.source, settings_.output, held_, message);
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
    return summary_;
  }
  summary_.started = true;
  pruneSettings_.shard = settings_.shard;
  pruneSettings_.remove = settings_.prune;
  pruneSettings_.preview = settings_.prune && settings_.dryRun;
  pruneSettings_.source = sourceStamp(held_);
  pruneSettings_.onOutput = [this](const std::string& path, std::string_view what) {
    observer_.outputRemoved(path, what);
  };
  std::thread counter;
  if (settings_.countTotal) {
    counter = std::thread([this] {
      std::uint64_t figures = 0;
      try {
        walkTree(
            held_.source, WalkOptions{settings_.followLinks},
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
  if (outOfMemory_) summary_.status = StatusIncomplete;
  if (failed_ || (!settings_.dryRun && !summary_.manifestWritten)) {
    summary_.status = worseStatus(summary_.status, StatusIncomplete);
  }
  if (summary_.unlisted > 0) summary_.status = worseStatus(summary_.status, StatusNotConverted);
  if (summary_.interrupted) summary_.status = StatusInterrupted;
  return summary_;
}

// A token held by the tasks of one run of a folder; the last of them to go
// lets the walk go on to another run.
std::shared_ptr<void> Run::newRun() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFree_.wait(lock, [&] { return stopping_ || runs_ < maxRuns_; });
    ++runs_;
  }
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --runs_;
    }
    spaceFree_.notify_all();
  });
}

void Run::takeRun(std::vector<Task>& run, const Folder*& mine) {
  auto start = queue_.begin();
  for (auto at = queue_.begin(); at != queue_.end(); ++at) {
    const Folder* key = at->key();
    if (key == nullptr || key == mine || busy_.count(key) == 0) {
      start = at;
      break;
    }
  }
  const Folder* key = start->key();
  auto end = start;
  for (std::size_t taken = 0; end != queue_.end() && end->key() == key && taken < MaxRun; ++taken) {
    ++end;
  }
  for (auto at = start; at != end; ++at) run.push_back(std::move(*at));
  queue_.erase(start, end);
  if (key != nullptr) {
    ++busy_[key];
    mine = key;
  }
}

bool Run::push(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  spaceFree_.wait(lock, [&] { return stopping_ || task.sequence < next_ + window_.size(); });
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  lock.unlock();
  taskReady_.notify_one();
  return true;
}

void Run::walk() {
  std::uint64_t sequence = 0;
  const Folder* runFolder = nullptr;  // of the run being handed out
  std::shared_ptr<void> run;
  try {
    walkTree(
        held_.source, WalkOptions{settings_.followLinks},
        [&](const TreeItem& item) {
          if (stopping_) return false;
          if (!inShard(item.relativePath, settings_.shard)) return true;
          Task task;
          task.sequence = sequence;
          if (item.convert) {
            const OutputLevel& level = outputs_->folderFor(item.relativeFolder);
            if (failed_) return false;
            task.convert = true;
            task.figure.item = item;
            task.figure.output = level.folder;
            task.figure.refusedBy = level.refusedBy;
            task.figure.outputIsNew = level.isNew;
            if (!level.isNew && level.folder) {
              task.figure.states = statesOf(item.relativeFolder, true);
            }
            if (!run || task.key() != runFolder) {
              run = nullptr;
              run = newRun();
              runFolder = task.key();
            }
            task.run = run;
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
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    walkDone_ = true;
  }
  taskReady_.notify_all();
}

void Run::work() {
  FigureWorker worker;
  const StepOptions options{settings_.force, settings_.dryRun};
  const std::string* merging = nullptr;  // the folder last put among the merges
  const Folder* mine = nullptr;          // the folder of its last run
  bool inside = false;                   // counted among the workers in it
  std::vector<Task> run;
  try {
    for (;;) {
      run.clear();  // its folder's run, when the last, goes with it
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (inside && --busy_[mine] == 0) busy_.erase(mine);
        inside = false;
        taskReady_.wait(lock, [this] { return !queue_.empty() || walkDone_; });
        if (queue_.empty()) break;
        takeRun(run, mine);
        inside = run.front().key() != nullptr;
      }
      for (Task& task : run) {
        // After a stop the figures still queued are dropped: they stay out of
        // the manifest and are converted by the next run.
        FigureRow row;
        if (stopping_) {
          row.listedPath.clear();
        } else if (task.convert) {
          row = convertTreeFigure(task.figure, options, worker);
          if (row.stateWritten &&
              (merging == nullptr || *merging != task.figure.item.relativeFolder)) {
            std::lock_guard<std::mutex> lock(mutex_);
            merging = &merges_.try_emplace(task.figure.item.relativeFolder).first->first;
          }
          if (!row.failure.empty()) {
            fail("cannot write " + settings_.output + "/" + row.failedFile + ": " + row.failure);
            row = FigureRow{};
          }
        } else {
          row = std::move(task.row);
        }
        finish(task.sequence, std::move(row));
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  run.clear();
  worker.journal.close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --workersLeft_;
  }
  workersDone_.notify_all();
}

void Run::finish(std::uint64_t sequence, FigureRow row) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = static_cast<std::size_t>(sequence % window_.size());
    window_[slot] = std::move(row);
    ready_[slot] = true;
    for (std::size_t at = static_cast<std::size_t>(next_ % window_.size()); ready_[at];
         at = static_cast<std::size_t>(next_ % window_.size())) {
      ready_[at] = false;
      FigureRow& line = window_[at];
      ++next_;
      if (line.listedPath.empty()) continue;  // dropped
      countRow(summary_, line, settings_.strict);
      observer_.rowDone(line);
      if (!settings_.dryRun) manifest_.add(line);
      ++done_;
    }
  }
  spaceFree_.notify_one();
}

bool Run::finishManifest() {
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
  spaceFree_.notify_all();
  taskReady_.notify_all();
}

void Run::outOfMemory() {
  outOfMemory_ = true;
  fail("out of memory");
}

void Run::fail(const std::string& message) {
  // Only the first failure is told: those after it are its consequences.
  if (!failed_.exchange(true)) observer_.message(message);
  stop();
}

// Pruning goes with the walk: each folder of SRC once it is listed.
void Run::prune(const ListedFolder& listed) {
  FolderPrune pruned =
      pruneListedFolder(listed, *outputs_, statesOf(listed.relativeFolder, false), pruneSettings_);
  std::lock_guard<std::mutex> lock(mutex_);
  summary_.gone += pruned.counts.gone;
  summary_.removed += pruned.counts.removed;
  summary_.kept += pruned.counts.kept;
  if (pruned.merge && !settings_.dryRun) {
    merges_[listed.relativeFolder].merge(pruned.dropped);
  }
}

// The journals of the run's steps (and of killed runs, and the old
// layout's states) merged into each folder's state file: no step writes any
// more.
void Run::mergeStates() {
  for (const auto& [relative, dropped] : merges_) {
    if (const int error = mergeStatesOf(held_.output, relative, dropped); error != 0) {
      fail("cannot write " + settings_.output + "/" + relative + std::string(FolderStateName) +
           ": " + errorWords(error));
    }
  }
}

}  // namespace

BatchSummary runBatchTree(const BatchSettings& settings, BatchObserver& observer) {
  Run run(settings, observer);
  return run.run();
}

}  // namespace figconv::tree
