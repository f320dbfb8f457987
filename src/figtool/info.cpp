/*
 * Makes reports on worker threads and prints them in the order in which their targets were found.
 * runInfo classifies the arguments before anything is printed; InfoRun then starts the workers and
 * one producer thread, and prints on the calling thread. A target goes through a queue to a
 * worker, and its report through a ring of slots, indexed by sequence number, to the printer; one
 * mutex guards both. A full ring stalls the producer, and with it the folder walk or archive it is
 * reading. The status comes last, from the totals by kind and from what could not be listed or
 * read.
 */
#include "figtool/info.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "figtool/info_archive.hpp"
#include "figtool/options.hpp"
#include "platform/host_system.hpp"
#include "platform/named_file.hpp"
#include "platform/processors.hpp"
#include "platform/tree_system.hpp"
#include "report/argument_report.hpp"
#include "report/figure_name.hpp"
#include "tree/archive_names.hpp"
#include "tree/kinds.hpp"
#include "tree/names.hpp"
#include "tree/walk.hpp"

namespace figtool {

namespace {

// Also the upper clamp in runInfo, since a processor count taken for --jobs 0 has not passed the
// option's check.
constexpr unsigned MaxJobs = 1024;

// The argument that stands for the figure on standard input (a file named
// so is "./-").
constexpr std::string_view StandardInput = "-";

// Interrupt catching is off because reports make HostSystem objects of their own, and several can
// exist at once on different workers.
figconv::HostSettings quietSettings() {
  figconv::HostSettings settings;
  settings.catchInterrupts = false;
  return settings;
}

// The figure on standard input, read to its end and converted as itself,
// with "-.fgz" shown and "-" as its path.
figreport::FigureReport inspectStandardInput() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  figconv::HostSystem files(quietSettings());
  return figreport::inspectFigureBytes(files, bytes.data(), bytes.size(), StandardInput,
                                       StandardInput);
}

// One report to make: an argument, or a file below a folder.
struct Target {
  // Set by offer under the mutex, whatever the caller put here; it fixes both the ring slot and
  // the place in the output.
  std::uint64_t sequence = 0;
  std::string argument;  // empty for a file below a folder
  std::string path;      // the file below a folder
  std::string fileName;
  // Shared ownership keeps the folder open until a worker has used it, even when the walk has long
  // moved on.
  figconv::tree::SharedFolder folder;  // the file's, open
  ArchiveReportMaker archiveReport;    // a figure of an archive: makes its report
};

// What a worker leaves for the printer.
struct Printed {
  // A default Printed, no text and kind ok, fills the slot of a target given up for lack of
  // memory.
  std::string text;
  figreport::FigureKind kind = figreport::FigureKind::ok;
};

// The reports are made on the workers and printed here in the order of the
// targets: a producer (the arguments, and the walk of each folder) stays at
// most one window ahead of the printer, so memory does not grow with the
// number of figures.
class InfoRun {
 public:
  // The window has 16 slots per job but at least 256: 8 jobs would need 128 and get 256, 32 jobs
  // get 512. ready_ takes its size from window_, so window_ must stay declared before it.
  InfoRun(const InfoOptions& options, unsigned jobs, std::vector<ArchiveArgument> archives)
      : options_(options),
        jobs_(jobs),
        archives_(std::move(archives)),
        window_(std::max<std::size_t>(256, std::size_t{16} * jobs)),
        ready_(window_.size(), false) {}

  int run();

 private:
  void produce();
  void produceTargets();
  void produceArchive(const std::string& archive);
  void offer(Target target);
  void work();
  Printed make(const Target& target) const;
  void say(const std::string& text);

  // A reference, so the caller's options must outlive the run.
  const InfoOptions& options_;
  const unsigned jobs_;
  const std::vector<ArchiveArgument> archives_;  // what each argument is

  // Guards the queue, the ring, the counters, produced_ and unlisted_. run reads next_ without it
  // as its only writer, and unlisted_ once the threads are joined.
  std::mutex mutex_;
  std::condition_variable targetReady_;
  std::condition_variable spaceFree_;
  std::condition_variable printable_;
  std::deque<Target> queue_;
  // Until this is set, targets_ may still grow, so next_ == targets_ alone does not end the run.
  bool produced_ = false;
  std::uint64_t targets_ = 0;  // made by the producer so far
  // Target s goes to slot s % size. With 256 slots target 300 takes slot 44, which is free because
  // offer waits until target 44 has been printed.
  std::vector<Printed> window_;
  // vector<bool> packs its flags together, so workers must hold mutex_ even when they set
  // different slots.
  std::vector<bool> ready_;
  std::uint64_t next_ = 0;  // the first target not printed yet
  bool unlisted_ = false;
  std::atomic<bool> outOfMemory_{false};  // a report or the walk ran out of memory

  // Keeps messages whole on standard error. It is apart from mutex_, so a slow write there does
  // not block the queue or the ring.
  std::mutex errorMutex_;
};

// Takes the slots strictly in sequence: a report that is finished early stays in the ring until
// those before it are out. The totals are kept by this thread alone and need no lock.
int InfoRun::run() {
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { work(); });
  std::thread producer([this] { produce(); });

  figreport::KindTotals totals;
  for (;;) {
    Printed printed;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      printable_.wait(lock, [this] {
        return ready_[static_cast<std::size_t>(next_ % window_.size())] ||
               (produced_ && next_ == targets_);
      });
      const auto slot = static_cast<std::size_t>(next_ % window_.size());
      // Awake without a ready slot means that the producer is done and every target is printed;
      // with no targets at all this happens at once, at 0 == 0.
      if (!ready_[slot]) break;
      printed = std::move(window_[slot]);
      // Clearing the flag and advancing next_ under one lock hands the slot to the target one
      // window later.
      ready_[slot] = false;
      ++next_;
    }
    spaceFree_.notify_one();
    // next_ already counts this report, so the blank line comes before the second and later ones
    // only.
    if (!options_.json && next_ > 1) std::fputs("\n", stdout);
    std::fwrite(printed.text.data(), 1, printed.text.size(), stdout);
    totals.add(printed.kind);
  }
  producer.join();
  for (std::thread& worker : workers) worker.join();
  // Comes before the summary, as the empty results left after a failed allocation would be counted
  // there as ok.
  if (outOfMemory_) {
    std::fflush(stdout);
    say("figtool info: out of memory; the reports are incomplete\n");
    return figreport::StatusIncomplete;
  }
  if (options_.summary) {
    if (options_.json) {
      std::fputs((figreport::summaryJson(totals).dump() + "\n").c_str(), stdout);
    } else {
      if (next_ > 0) std::fputs("\n", stdout);
      std::fputs(figreport::summaryText(totals).c_str(), stdout);
    }
  }
  // ferror also catches a write that failed earlier, while the loop was printing; the last fflush
  // may have nothing left to fail on.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    say("figtool info: cannot write the reports to standard output\n");
    return figreport::StatusIncomplete;
  }
  return infoStatus(totals, unlisted_);
}

// An exception that leaves a thread's function ends the process, so bad_alloc becomes a flag.
// produced_ is set on that path too, or the workers and the printer would wait for ever.
void InfoRun::produce() {
  try {
    produceTargets();
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
  }
  {
    // Changed under the mutex, so that a thread between testing its condition and going to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    produced_ = true;
  }
  // Every idle worker has to wake and see the end, not just one.
  targetReady_.notify_all();
  printable_.notify_all();
}

void InfoRun::produceTargets() {
  for (std::size_t i = 0; i < options_.arguments.size(); ++i) {
    const std::string& argument = options_.arguments[i];
    if (outOfMemory_) return;
    if (archives_[i] == ArchiveArgument::archive) {
      produceArchive(argument);
    } else if (options_.recursive && argument != StandardInput &&
               figconv::pathTypeOf(argument, true) == figconv::PathType::directory) {
      forEachFigureBelow(
          argument,
          [this](const std::string& path, const std::string& fileName,
                 const figconv::tree::SharedFolder& folder) {
            // The empty argument together with a path is what tells make that this is a file below
            // a folder.
            offer({0, {}, path, fileName, folder, {}});
          },
          [this](const std::string& folder, const std::string& reason) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              unlisted_ = true;
            }
            // Written at once by the producer, so it can appear before the reports of targets
            // found earlier.
            say("figtool info: cannot list " + figreport::textForPeople(folder) + ": " + reason +
                "\n");
          },
          options_.archives
              ? std::function<void(const std::string&)>([this](const std::string& path) {
                  // A file with an archive's ending but other content is passed over silently
                  // here; given as an argument it is a usage error.
                  if (isArchiveFile(path)) produceArchive(path);
                })
              : nullptr);
    } else {
      offer({0, argument, {}, {}, nullptr, {}});
    }
  }
}

void InfoRun::produceArchive(const std::string& archive) {
  ArchiveInfoOptions options;
  options.json = options_.json;
  // The two kinds of names cross over here: names is --archive-names, for reading member names,
  // and jsonNames is --names, for showing them.
  options.names = options_.archiveNames;
  options.limit = options_.archiveLimit;
  options.jsonNames = options_.names;
  std::string why;
  if (!forEachArchiveReport(
          archive, options,
          [this](ArchiveReportMaker make) {
            offer({0, {}, {}, {}, nullptr, std::move(make)});
          },
          why)) {
    {
      // Shares the flag of unlisted folders, so an unreadable archive also raises the status to 3.
      // Reports already offered from it are still printed.
      std::lock_guard<std::mutex> lock(mutex_);
      unlisted_ = true;
    }
    say("figtool info: cannot read " + figreport::textForPeople(archive) + ": " + why + "\n");
  }
}

// Called on the producer thread only, so notify_one on spaceFree_ is enough. With 256 slots and
// nothing printed, targets 0 to 255 enter and 256 waits until target 0 is out.
void InfoRun::offer(Target target) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFree_.wait(lock, [this] { return targets_ < next_ + window_.size(); });
    target.sequence = targets_++;
    queue_.push_back(std::move(target));
  }
  targetReady_.notify_one();
}

void InfoRun::work() {
  for (;;) {
    Target target;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      targetReady_.wait(lock, [this] { return !queue_.empty() || produced_; });
      // An empty queue here implies produced_; targets still queued at that point are worked off
      // first.
      if (queue_.empty()) return;
      target = std::move(queue_.front());
      queue_.pop_front();
    }
    Printed printed;
    try {
      // Once memory has run out the rest are not inspected, but their slots are still filled, as
      // the printer waits for each in turn.
      if (!outOfMemory_) printed = make(target);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      printed = Printed{};
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto slot = static_cast<std::size_t>(target.sequence % window_.size());
      window_[slot] = std::move(printed);
      ready_[slot] = true;
    }
    // The printer is the only waiter; if this slot is not the next one, it goes back to sleep.
    printable_.notify_one();
  }
}

// Runs on several workers at once without the mutex, so it may only read the target and members
// that stay unchanged. archiveReport is tested first, since such a target has neither argument nor
// path. An argument that is itself empty has no path either and goes to inspectArgument.
Printed InfoRun::make(const Target& target) const {
  if (target.archiveReport) {
    ArchiveReportText made = target.archiveReport();
    return {std::move(made.text), made.kind};
  }
  const figreport::FigureReport report =
      target.argument == StandardInput ? inspectStandardInput()
      : target.argument.empty() && !target.path.empty()
          ? inspectFileBelow(target.folder, target.path, target.fileName)
          : figreport::inspectArgument(target.argument);
  Printed printed;
  printed.kind = figreport::figureKind(report);
  const figreport::NameDecoding names =
      options_.names == "cp932" ? figreport::NameDecoding::cp932 : figreport::NameDecoding::utf8;
  printed.text = options_.json ? figreport::reportJson(report, names).dump() + "\n"
                               : figreport::reportText(report);
  return printed;
}

void InfoRun::say(const std::string& text) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

// CLI11 binds these options by reference and fills them on parsing, so options must live at least
// until then.
CLI::App* addInfoCommand(CLI::App& app, InfoOptions& options) {
  CLI::App* command = app.add_subcommand(
      "info", "Report on figures: names as figconv NAME would see them, files as they are");
  command->add_flag("--json", options.json, "One JSON object per figure, one per line");
  command->add_flag("--archives", options.archives,
                    "With -r, report on the figures inside the archives below each folder too");
  command->add_flag("-r,--recursive", options.recursive,
                    "Report on every figure below each folder given");
  command->add_flag("--summary", options.summary, "End with the totals by kind");
  command
      ->add_option(
          "-j,--jobs", options.jobs,
          "Figures inspected at a time, 1 to 1024 (default, or 0: the processors it may use)")
      ->type_name("N")
      ->check(numberFrom(0, MaxJobs));
  command
      ->add_option("--names", options.names,
                   "How JSON shows names that are not UTF-8: utf8 (what does not decode as "
                   "U+FFFD) or cp932 (decoded as Shift-JIS where they are)")
      ->type_name("utf8|cp932")
      ->check(oneOf({"utf8", "cp932"}));
  addArchiveOptions(*command, options.archiveNames, options.archiveLimit);
  command
      ->add_option("ARG", options.arguments,
                   "A figure's name, as given to figconv, a figure file's path, or an archive "
                   "of figures (LHA, ZIP, tar)")
      ->required();
  endHelpWith(*command,
              "0 every figure ok; 1 some figure damaged or ending with a run-time error; 2 a "
              "mistake in the arguments; 3 some figure not found or not read, or a folder not "
              "listed; 4 the reports could not be written.");
  return command;
}

figreport::FigureReport inspectFileBelow(const figconv::tree::SharedFolder& folder,
                                         const std::string& path, const std::string& fileName) {
  // The file is looked up by fileName under the open folder; path serves the report only.
  figconv::HostSystem files(quietSettings());
  const figconv::OpenResult opened = figconv::openFigureOfFolder(folder->handle(), fileName);
  return figreport::inspectFigureFile(files, opened, figconv::stemOfPath(fileName), path);
}

// The batch's walk of a tree (src/tree), behind the one function that
// figtool info calls: every folder opened relative to the one above it,
// links left out, but without the rules of names that clash in an OUT, as
// nothing is written.
void forEachFigureBelow(
    const std::string& root,
    const std::function<void(const std::string& path, const std::string& fileName,
                             const figconv::tree::SharedFolder& folder)>& visit,
    const std::function<void(const std::string& folder, const std::string& reason)>& unlisted,
    const std::function<void(const std::string& path)>& archive) {
  // "tree" and "tree/" both give "tree/", so paths never get a doubled separator from the root.
  const std::string prefix =
      !root.empty() && figconv::isPathSeparator(root.back()) ? root : root + "/";
  figconv::FolderHandle handle = figconv::NoFolder;
  if (const int error = figconv::openFolderPath(root, handle); error != 0) {
    unlisted(root, figconv::errorWords(error));
    return;
  }
  figconv::tree::WalkOptions options;
  options.clashes = false;
  // archive may be null; the walk is then not asked for archives, and the call below is not
  // reached.
  options.archives = archive != nullptr && figconv::tree::archivesSupported();
  figconv::tree::walkTree(
      std::make_shared<const figconv::tree::Folder>(handle), options,
      [&](const figconv::tree::TreeItem& item) {
        if (item.archive) {
          archive(prefix + item.relativePath);
        } else if (item.convert) {
          visit(prefix + item.relativePath, item.name, item.folder);
        } else if (item.isFolder && item.error != 0) {
          const std::string& relative = item.relativePath;
          // A folder's relative path ends in "/", which is cut: "a/b/" below "tree" is reported as
          // "tree/a/b". The root itself comes as "./" and is named as it was given.
          unlisted(relative == "./" ? root : prefix + relative.substr(0, relative.size() - 1),
                   figconv::errorWords(item.error));
        }
        return true;
      },
      nullptr);
}

// The status only rises: one figure not read (3) outweighs any number of damaged ones (1). Kinds
// with a total of 0 have no say.
int infoStatus(const figreport::KindTotals& totals, bool folderUnlisted) {
  // The tree's table, its column of --strict: a report is on a figure that
  // was asked for, and its damage counts.
  int status = folderUnlisted ? figreport::StatusNotConverted : figreport::StatusAllWell;
  for (const figreport::FigureKind kind : figreport::AllFigureKinds) {
    if (totals.of(kind) > 0) {
      status = std::max(status, figconv::tree::rowStatus(kind, "", true));
    }
  }
  return status;
}

int runInfo(const InfoOptions& options) {
  unsigned jobs = options.jobs != 0 ? options.jobs : figconv::processorsToUse();
  // At least one worker is needed, or no slot would ever be filled and the printer would not
  // return.
  jobs = std::clamp(jobs, 1u, MaxJobs);
  // An archive's ending on a file that is none is a usage error, found
  // before any report is printed.
  std::vector<ArchiveArgument> archives;
  for (const std::string& argument : options.arguments) {
    // One entry is added per argument, in order, as InfoRun looks both lists up by the same index.
    archives.push_back(argument == StandardInput ? ArchiveArgument::none
                                                 : classifyArchiveArgument(argument));
    if (archives.back() == ArchiveArgument::notAnArchive ||
        archives.back() == ArchiveArgument::noSupport) {
      const std::string error = archiveArgumentError(argument, archives.back());
      std::fwrite(error.data(), 1, error.size(), stderr);
      return figreport::StatusUsage;
    }
  }
  InfoRun run(options, jobs, std::move(archives));
  return run.run();
}

}  // namespace figtool
