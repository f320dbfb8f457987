#include "figtool/batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "driver/run.hpp"
#include "figtool/batch_files.hpp"
#include "figtool/batch_tree.hpp"
#include "platform/captured_output.hpp"
#include "platform/host_system.hpp"

namespace figtool {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned MaxJobs = 1024;
constexpr int FailureExitStatus = 1;
constexpr int UsageExitStatus = 2;
constexpr int InterruptedExitStatus = 130;
constexpr std::size_t MaxStateFileSize = 1024;
constexpr std::string_view ManifestName = "manifest.tsv";
constexpr std::string_view ManifestTemporaryName = ".manifest.tsv.tmp";
constexpr auto PollInterval = std::chrono::milliseconds(20);
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

struct Task {
  std::uint64_t sequence = 0;
  TreeFigure figure;
  fs::path outputDirectory;
  bool newDirectory = false;  // made by this run: nothing of an earlier one is in it
};

enum class Verdict { skipped, converted, upToDate };

// One figure's place in the manifest, once its worker is through with it.
struct Done {
  Verdict verdict = Verdict::skipped;  // skipped: not listed
  std::string listedPath;
  FigureState state;
};

struct Tally {
  std::uint64_t converted = 0;
  std::uint64_t upToDate = 0;
  std::uint64_t runtimeErrors = 0;
  std::uint64_t unread = 0;
};

// What a worker keeps from one figure to the next.
struct Worker {
  explicit Worker(figconv::System& anyFiles) : capture(anyFiles) {}
  figconv::ConversionStorage storage;
  figconv::CapturedOutputSystem capture;
};

std::string durationText(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lluh%02llum", whole / 3600, whole / 60 % 60);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%llum%02llus", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llus", whole);
  }
  return text;
}

// The run: a walker thread feeds the figures of the shard in manifest order
// to the workers through a queue; each finished figure goes into a window
// indexed by its place in that order, from which the manifest lines leave in
// order. The walker stays at most one window ahead of the manifest, so memory
// does not grow with the number of figures.
class Batch {
 public:
  Batch(const BatchOptions& options, Shard shard, unsigned jobs, figconv::HostSystem& host)
      : options_(options),
        source_(options.source),
        output_(options.output),
        shard_(shard),
        jobs_(jobs),
        host_(host),
        terminal_(host.standardErrorIsTerminal()),
        window_(std::max<std::size_t>(256, std::size_t{16} * jobs)),
        ready_(window_.size(), false) {}

  int run();

 private:
  void count();
  void walk();
  void work();
  Done process(const Task& task, Worker& worker);
  void finish(std::uint64_t sequence, Done done);
  void stop();
  void fail(const std::string& message);
  void say(const std::string& text);
  void drawProgress();
  bool finishManifest();

  const BatchOptions& options_;
  const fs::path source_;
  const fs::path output_;
  bool outputMade_ = false;  // OUT itself was made by this run
  const Shard shard_;
  const unsigned jobs_;
  figconv::HostSystem& host_;
  const bool terminal_;
  const Clock::time_point start_ = Clock::now();

  std::mutex mutex_;  // the queue, the window, the manifest, the tally
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::condition_variable workersDone_;
  std::deque<Task> queue_;
  bool walkDone_ = false;
  unsigned workersLeft_ = 0;
  std::vector<Done> window_;
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the first figure whose line has not been written
  std::FILE* manifest_ = nullptr;
  Tally tally_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> unlisted_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> totalKnown_{false};

  std::mutex errorMutex_;  // standard error and the progress line on it
  std::size_t progressWidth_ = 0;
};

int Batch::run() {
  std::error_code error;
  outputMade_ = fs::create_directories(output_, error);
  const fs::path manifestTemporary = output_ / ManifestTemporaryName;
  if (!error) {
#ifdef _WIN32
    manifest_ = ::_wfopen(manifestTemporary.c_str(), L"wb");
#else
    manifest_ = std::fopen(manifestTemporary.c_str(), "wb");
#endif
    if (manifest_ == nullptr) error = std::error_code(errno, std::generic_category());
  }
  if (error) {
    say("figtool batch: cannot write " + (output_ / ManifestName).string() + ": " +
        error.message() + "\n");
    return FailureExitStatus;
  }

  std::thread counter;
  if (terminal_) counter = std::thread([this] { count(); });
  workersLeft_ = jobs_;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { work(); });
  std::thread walker([this] { walk(); });

  // This thread answers the user's interrupt and keeps the progress line.
  Clock::time_point drawn = Clock::now();
  if (terminal_) drawProgress();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!workersDone_.wait_for(lock, PollInterval, [this] { return workersLeft_ == 0; })) {
      lock.unlock();
      if (!stopping_ && host_.interruptRequested()) {
        interrupted_ = true;
        stop();
      }
      if (terminal_ && Clock::now() - drawn >= ProgressInterval) {
        drawProgress();
        drawn = Clock::now();
      }
      lock.lock();
    }
  }
  walker.join();
  for (std::thread& worker : workers) worker.join();
  stopping_ = true;  // the count, if it is still going, is of no use now
  if (counter.joinable()) counter.join();

  const bool manifestWritten = finishManifest();
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "figtool batch: %llu converted, %llu up to date, %llu ended with a run-time error, "
                "%llu could not be read%s\n",
                static_cast<unsigned long long>(tally_.converted),
                static_cast<unsigned long long>(tally_.upToDate),
                static_cast<unsigned long long>(tally_.runtimeErrors),
                static_cast<unsigned long long>(tally_.unread),
                interrupted_ ? " (interrupted)" : "");
  say(summary);
  if (failed_ || !manifestWritten || unlisted_) return FailureExitStatus;
  if (interrupted_) return InterruptedExitStatus;
  return 0;
}

void Batch::count() {
  std::uint64_t figures = 0;
  walkFigures(
      source_,
      [this, &figures](const TreeFigure& figure) {
        if (inShard(figure.relativePath, shard_)) total_ = ++figures;
        return !stopping_;
      },
      [](const fs::path&, const std::error_code&) {});
  totalKnown_ = !stopping_;
}

void Batch::walk() {
  std::uint64_t sequence = 0;
  std::optional<std::string> madeDirectory;  // the relative directory made last
  fs::path outputDirectory;
  bool newDirectory = false;
  // The output directories on the way down to the current one, each with
  // whether this run made it.
  std::vector<std::pair<std::string, bool>> openDirectories{{"", outputMade_}};
  walkFigures(
      source_,
      [&](const TreeFigure& figure) {
        if (stopping_) return false;
        if (!inShard(figure.relativePath, shard_)) return true;
        if (madeDirectory != figure.relativeDirectory) {
          const std::string& relative = figure.relativeDirectory;
          outputDirectory =
              relative.empty() ? output_ : output_ / relative.substr(0, relative.size() - 1);
          // The walk comes back to a directory after its subdirectories; it
          // is still new if it was when the walk first came to it.
          while (!openDirectories.empty() &&
                 relative.compare(0, openDirectories.back().first.size(),
                                  openDirectories.back().first) != 0) {
            openDirectories.pop_back();
          }
          std::error_code error;
          if (!openDirectories.empty() && openDirectories.back().first == relative) {
            newDirectory = openDirectories.back().second;
          } else {
            newDirectory = fs::create_directories(outputDirectory, error);
            openDirectories.emplace_back(relative, newDirectory);
          }
          if (error) {
            fail("cannot make directory " + outputDirectory.string() + ": " + error.message());
            return false;
          }
          madeDirectory = figure.relativeDirectory;
        }
        Task task{sequence, figure, outputDirectory, newDirectory};
        {
          std::unique_lock<std::mutex> lock(mutex_);
          spaceFree_.wait(lock, [&] { return stopping_ || sequence < next_ + window_.size(); });
          if (stopping_) return false;
          queue_.push_back(std::move(task));
        }
        ++sequence;
        taskReady_.notify_one();
        return true;
      },
      [this](const fs::path& directory, const std::error_code& error) {
        unlisted_ = true;
        say("figtool batch: cannot list " + directory.string() + ": " + error.message() + "\n");
      });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    walkDone_ = true;
  }
  taskReady_.notify_all();
}

void Batch::work() {
  Worker worker(host_);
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
    finish(task.sequence, stopping_ ? Done{} : process(task, worker));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --workersLeft_;
  }
  workersDone_.notify_all();
}

Done Batch::process(const Task& task, Worker& worker) {
  const TreeFigure& figure = task.figure;
  Done done;
  done.listedPath = figure.listedPath;
  const std::string name = figure.fileName.substr(0, figure.fileName.size() - 4);
  const fs::path output = task.outputDirectory / (name + ".txt");
  const fs::path statePath = task.outputDirectory / stateFileName(figure.fileName);
  const std::optional<FileStamp> stamp = fileStamp(figure.directory / figure.fileName);

  if (!options_.force && stamp) {
    const std::optional<std::string> text = readSmallFile(statePath, MaxStateFileSize);
    const std::optional<FigureState> state =
        text ? decodeState(figure.fileName, *text) : std::nullopt;
    if (state && state->figureSize == stamp->size && state->figureTime == stamp->time) {
      std::error_code error;
      const std::uintmax_t outputSize = fs::file_size(output, error);
      if (!error && outputSize == state->streamSize) {
        done.verdict = Verdict::upToDate;
        done.state = *state;
        return done;
      }
    }
  }

  // figconv NAME, started in the figure's directory.
  {
    figconv::HostSystem files(figconv::HostSettings{figure.directory.string(), false});
    worker.capture.attach(files);
    worker.capture.clear();
    const figconv::ConversionOutcome outcome =
        figconv::convertFigure(worker.capture, name, worker.storage);
    worker.capture.attach(host_);
    done.state.figureSize = stamp ? stamp->size : -1;
    done.state.figureTime = stamp ? stamp->time : 0;
    done.state.status = outcome.status;
    done.state.streamSize = worker.capture.bytes();
    done.state.read = outcome.load.result == figconv::LoadResult::read;
  }

  const std::string& stream = worker.capture.output();
  const std::string failure =
      replaceFile(output, task.outputDirectory / temporaryFileName(figure.fileName), stream.data(),
                  stream.size(), !task.newDirectory);
  if (!failure.empty()) {
    fail("cannot write " + output.string() + ": " + failure);
    return Done{};
  }
  done.verdict = Verdict::converted;
  // The state is written after the output is in place: a run that stops in
  // between leaves a state that does not match the figure, and the figure is
  // converted again.
  const std::string state = encodeState(figure.fileName, done.state);
  const std::string stateFailure =
      writeWholeFile(statePath, state.data(), state.size(), !task.newDirectory);
  if (!stateFailure.empty()) fail("cannot write " + statePath.string() + ": " + stateFailure);
  return done;
}

void Batch::finish(std::uint64_t sequence, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slot = static_cast<std::size_t>(sequence % window_.size());
    window_[slot] = std::move(done);
    ready_[slot] = true;
    for (std::size_t at = static_cast<std::size_t>(next_ % window_.size()); ready_[at];
         at = static_cast<std::size_t>(next_ % window_.size())) {
      ready_[at] = false;
      Done& line = window_[at];
      ++next_;
      if (line.verdict == Verdict::skipped) continue;
      ++(line.verdict == Verdict::converted ? tally_.converted : tally_.upToDate);
      if (line.state.status != 0) ++tally_.runtimeErrors;
      if (!line.state.read) ++tally_.unread;
      std::fprintf(manifest_, "%s\t%d\t%llu\n", line.listedPath.c_str(), line.state.status,
                   static_cast<unsigned long long>(line.state.streamSize));
      done_ = tally_.converted + tally_.upToDate;
    }
  }
  spaceFree_.notify_one();
}

void Batch::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  spaceFree_.notify_all();
  taskReady_.notify_all();
}

void Batch::fail(const std::string& message) {
  // Only the first failure is reported: those after it are its consequences.
  if (!failed_.exchange(true)) say("figtool batch: " + message + "\n");
  stop();
}

void Batch::say(const std::string& text) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (progressWidth_ > 0) {
    const std::string blank = "\r" + std::string(progressWidth_, ' ') + "\r";
    host_.writeStandardError(blank.data(), blank.size());
    progressWidth_ = 0;
  }
  host_.writeStandardError(text.data(), text.size());
}

void Batch::drawProgress() {
  const std::uint64_t done = done_;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char text[160];
  if (totalKnown_) {
    const std::uint64_t total = total_;
    const std::string left =
        rate > 0 ? durationText(static_cast<double>(total > done ? total - done : 0) / rate) : "?";
    std::snprintf(text, sizeof text, "%llu of %llu figures, %.0f/s, %s left",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  rate, left.c_str());
  } else {
    std::snprintf(text, sizeof text, "%llu of %llu+ figures, %.0f/s",
                  static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total_.load()), rate);
  }
  std::string line = "\r";
  line += text;
  std::lock_guard<std::mutex> lock(errorMutex_);
  const std::size_t width = line.size() - 1;
  if (width < progressWidth_) line.append(progressWidth_ - width, ' ');
  progressWidth_ = std::max(progressWidth_, width);
  host_.writeStandardError(line.data(), line.size());
}

bool Batch::finishManifest() {
  const fs::path manifest = output_ / ManifestName;
  const fs::path temporary = output_ / ManifestTemporaryName;
  const bool written = std::ferror(manifest_) == 0;
  const bool closed = std::fclose(manifest_) == 0;
  std::error_code error;
  if (written && closed) fs::rename(temporary, manifest, error);
  if (written && closed && !error) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (!failed_) {
    say("figtool batch: cannot write " + manifest.string() + ": " +
        (error ? error.message() : std::string("the file could not be written whole")) + "\n");
  }
  return false;
}

}  // namespace

CLI::App* addBatchCommand(CLI::App& app, BatchOptions& options) {
  CLI::App* command = app.add_subcommand("batch", "Convert every figure file below SRC into OUT");
  command->add_option("SRC", options.source, "The tree of figure files")->required();
  command->add_option("OUT", options.output, "Where the streams go")->required();
  command->add_option("--jobs", options.jobs, "Figures converted at a time (default: the cores)")
      ->check(CLI::Range(0u, MaxJobs));
  command->add_option("--shard", options.shard, "Only shard K of N, as K/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return parseShard(text) ? std::string() : "K/N with 1 <= K <= N <= 1000000";
          },
          "K/N"));
  command->add_flag("--force", options.force, "Convert figures that are up to date as well");
  return command;
}

int runBatch(const BatchOptions& options) {
  // Catches the user's interrupt for the whole run; the conversions
  // themselves leave signals alone.
  figconv::HostSystem host(figconv::HostSettings{"", true});
  std::error_code error;
  if (!fs::is_directory(options.source, error)) {
    const std::string message = "figtool batch: " + options.source + " is not a directory\n";
    host.writeStandardError(message.data(), message.size());
    return UsageExitStatus;
  }
  Shard shard;
  if (!options.shard.empty()) shard = *parseShard(options.shard);
  unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  jobs = std::clamp(jobs, 1u, MaxJobs);
  Batch batch(options, shard, jobs, host);
  return batch.run();
}

}  // namespace figtool
