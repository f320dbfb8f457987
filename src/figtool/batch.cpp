/*
 * Turns the batch command line into one run of the tree library and reports on it to the user.
 * addBatchCommand binds the options to a BatchOptions; runBatch checks SRC, copies the options
 * into tree::BatchSettings and passes them to runBatchTree with a Screen as observer. The run
 * calls back into Screen, which sends messages, rows and the progress line to standard error and
 * dry-run lines to standard output. After the run come the rows held back by quiet mode, or else
 * the summary, and the run's status is returned.
 */
#include "figtool/batch.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "figtool/info_archive.hpp"
#include "figtool/options.hpp"
#include "platform/host_system.hpp"
#include "platform/processors.hpp"
#include "report/figure_report.hpp"
#include "tree/archive_names.hpp"
#include "tree/archive_source.hpp"
#include "tree/batch_run.hpp"
#include "tree/kinds.hpp"
#include "tree/manifest.hpp"
#include "tree/names.hpp"
#include "tree/out_tree.hpp"

namespace figtool {

namespace {

namespace fs = std::filesystem;
namespace tree = figconv::tree;
using Clock = std::chrono::steady_clock;

// Bounds the jobs twice: the option's check refuses a larger number, and runBatch clamps the
// processor count to it.
constexpr unsigned MaxJobs = 1024;
constexpr auto ProgressInterval = std::chrono::milliseconds(250);
constexpr std::string_view Prefix = "figtool batch: ";

// A path of the manifest as a person is shown it: its bytes again, control
// bytes and backslashes escaped as figtool info's text escapes them.
std::string shownPath(const std::string& listedPath) {
  return figreport::textForPeople(tree::unescapedPath(listedPath));
}

// Rounds to whole seconds before choosing the form, so 59.6 becomes 60 and prints as "1m00s",
// never "60s". From an hour on the seconds are dropped: 3725 gives 3725 / 3600 = 1 and 3725 / 60 %
// 60 = 2, hence "1h02m".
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

// Standard error, with the progress line on a terminal: every message
// blanks it out first.
class Screen final : public tree::BatchObserver {
 public:
  // Keeps references to both arguments, so they must outlive the Screen. With -q, or when standard
  // error is no terminal, terminal_ is false and progress() draws nothing.
  Screen(figconv::HostSystem& host, const BatchOptions& options)
      : host_(host),
        options_(options),
        terminal_(host.standardErrorIsTerminal() && !options.quiet) {}

  bool terminal() const { return terminal_; }

  void message(const std::string& text) override {
    // The newline is added after the escaping, which would otherwise turn it into visible text.
    say(std::string(Prefix) + figreport::textForPeople(text) + "\n");
  }

  // Three independent outlets for a finished row: quiet mode stores it, a dry run lists it on
  // standard output, and verbose mode says it at once. A quiet dry run goes through the first two.
  void rowDone(const tree::FigureRow& row) override {
    if (options_.quiet) {
      // Kept for the end, by group: rows come in path order.
      const std::optional<tree::ProblemGroup> group = tree::problemGroupOf(row.kind, row.reason);
      // rowStatus gets the strict option, so the rows held back are chosen under the same rule of
      // strictness as the run itself was given.
      if (group && tree::rowStatus(row.kind, row.reason, options_.strict) != tree::StatusAllWell) {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_[static_cast<std::size_t>(*group)] += rowLine(row);
      }
    }
    if (options_.dryRun) {
      // Rows that are up to date, skipped or not read have nothing to convert, so a dry run prints
      // no line for them.
      if (row.freshness == tree::Freshness::upToDate || row.kind == tree::FigureKind::skipped ||
          row.kind == tree::FigureKind::notRead) {
        return;
      }
      // What would be converted, and why, on standard output.
      std::string line(tree::freshnessName(row.freshness));
      line += '\t';
      // The path stays in the manifest's escaped form here, unlike in messages, where shownPath
      // makes it readable.
      line += row.listedPath;
      line += '\n';
      // The whole line goes out in one call, so that lines written from several threads do not
      // mix.
      std::fwrite(line.data(), 1, line.size(), stdout);
      return;
    }
    if (!options_.quiet && options_.verbose) say(rowLine(row));
  }

  // -q: every row that raised the status, not_read first.
  void sayRaised() {
    std::string text;
    for (const std::string& lines : raised_) text += lines;
    if (!text.empty()) say(text);
  }

  // A file that was left alone is reported unless -q is given. A removal is a "remove" line in a
  // dry run, a message with -v, and otherwise shows only in the summary's count.
  void outputRemoved(const std::string& path, std::string_view what) override {
    if (what == tree::KeptNotOurs) {
      if (!options_.quiet) {
        message((fs::path(options_.output) / path).string() + " left: " + std::string(what));
      }
    } else if (options_.dryRun) {
      const std::string line = "remove\t" + tree::manifestPath(path) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    } else if (options_.verbose) {
      message("removed " + (fs::path(options_.output) / path).string());
    }
  }

  void progress(std::uint64_t done, std::uint64_t total, bool known) override {
    // Returns without drawing when less than a quarter of a second has passed since the last
    // drawing, so the run may call this as often as it likes.
    if (!terminal_ || Clock::now() - drawn_ < ProgressInterval) return;
    drawn_ = Clock::now();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char text[160];
    // The time left is the remaining count divided by the average rate since the start: 50 of 200
    // done in 10 seconds is 5/s, and 150 / 5 gives "30s left". A rate of zero shows "?", and a
    // count beyond the total is taken as nothing left. While the total is still growing it is
    // marked with "+" and no time is given.
    if (known) {
      const std::string left =
          rate > 0 ? durationText(static_cast<double>(total > done ? total - done : 0) / rate)
                   : "?";
      std::snprintf(text, sizeof text, "%llu of %llu figures, %.0f/s, %s left",
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                    rate, left.c_str());
    } else {
      std::snprintf(text, sizeof text, "%llu of %llu+ figures, %.0f/s",
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                    rate);
    }
    std::string line = "\r";
    line += text;
    // The line is written directly and not through say(), which would lock the same mutex a second
    // time and blank the line just drawn.
    std::lock_guard<std::mutex> lock(mutex_);
    // The leading carriage return takes no column. A line shorter than an earlier one is padded to
    // cover it: 30 columns after 40 get ten spaces. width_ keeps the larger value until say()
    // blanks the line.
    const std::size_t width = line.size() - 1;
    if (width < width_) line.append(width_ - width, ' ');
    width_ = std::max(width_, width);
    host_.writeStandardError(line.data(), line.size());
  }

  // The lock covers the blanking and the text together, so no progress line can be drawn between
  // them. A width_ of 0 means that no progress line stands on the screen.
  void say(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width_ > 0) {
      const std::string blank = "\r" + std::string(width_, ' ') + "\r";
      host_.writeStandardError(blank.data(), blank.size());
      width_ = 0;
    }
    host_.writeStandardError(text.data(), text.size());
  }

 private:
  figconv::HostSystem& host_;
  const BatchOptions& options_;
  const bool terminal_;
  const Clock::time_point start_ = Clock::now();
  // The clock's epoch, long past in practice, so that the first call of progress() draws at once.
  Clock::time_point drawn_ = Clock::time_point{};
  std::mutex mutex_;
  std::size_t width_ = 0;
  std::array<std::string, tree::ProblemGroupCount> raised_;  // lines, by group

  // The line already carries the prefix and an escaped path, so it goes out through say();
  // message() would add a second prefix.
  static std::string rowLine(const tree::FigureRow& row) {
    std::string line(Prefix);
    line += shownPath(row.listedPath);
    line += ": ";
    line += tree::kindName(row.kind);
    if (!row.reason.empty()) line += " (" + row.reason + ")";
    if (row.freshness == tree::Freshness::upToDate) line += ", up to date";
    return line + "\n";
  }
};

// Builds one line of counts and, when there were problems, a second line naming figures. The tests
// search for pieces of this wording, such as "1 converted, 1 up to date", so the two must change
// together.
std::string summaryText(const tree::BatchSummary& summary, const BatchOptions& options) {
  const auto n = [](std::uint64_t value) { return std::to_string(value); };
  const auto kind = [&summary](tree::FigureKind k) {
    return summary.byKind[static_cast<std::size_t>(k)];
  };
  std::string text(Prefix);
  if (options.dryRun) {
    // The kinds of the figures still to convert are not known yet.
    const std::uint64_t listed = kind(tree::FigureKind::ok) + kind(tree::FigureKind::damaged) +
                                 kind(tree::FigureKind::runtimeError);
    // The subtraction is unsigned and relies on upToDate counting only figures of the three kinds
    // in listed: 10 ok, 1 damaged and 1 runtime_error with 9 up to date give "3 to convert".
    text += n(listed - summary.upToDate) + " to convert, " + n(summary.upToDate) + " up to date, " +
            n(kind(tree::FigureKind::notRead) + kind(tree::FigureKind::skipped)) +
            " not_read or skipped";
  } else {
    text += n(summary.converted) + " converted, " + n(summary.upToDate) + " up to date; " +
            n(kind(tree::FigureKind::ok)) + " ok, " + n(kind(tree::FigureKind::damaged)) +
            " damaged, " + n(kind(tree::FigureKind::runtimeError)) + " runtime_error, " +
            n(kind(tree::FigureKind::notRead)) + " not_read, " +
            n(kind(tree::FigureKind::skipped)) + " skipped";
  }
  if (summary.removed > 0) {
    text += "; " + n(summary.removed) + " outputs of figures no longer in SRC removed";
  }
  if (summary.gone > 0) {
    text += "; " + n(summary.gone) + " outputs of figures no longer in SRC (--delete removes them)";
  }
  if (summary.interrupted) text += " (interrupted)";
  text += "\n";
  if (summary.problemCount > 0) {
    text += Prefix;
    text += "figures with problems:";
    for (const std::string& path : summary.problems) text += " " + shownPath(path);
    // The list of paths can be shorter than the count; then the line ends with the full number, as
    // in "... (50 in all)".
    if (summary.problemCount > summary.problems.size()) {
      text += " ... (" + n(summary.problemCount) + " in all)";
    }
    // The manifest is pointed to only if this run wrote it, which a dry run does not.
    if (!options.dryRun && summary.manifestWritten) {
      text += "; every one in " +
              figreport::textForPeople((fs::path(options.output) / tree::ManifestName).string());
    }
    text += "\n";
  }
  return text;
}

}  // namespace

// The options are bound by reference and filled when app parses, so the BatchOptions must live
// until then. The returned subcommand belongs to app.
CLI::App* addBatchCommand(CLI::App& app, BatchOptions& options) {
  CLI::App* command = app.add_subcommand("batch", "Convert every figure file below SRC into OUT");
  command
      ->add_option("SRC", options.source,
                   "The tree of figure files, or an archive of them (LHA, ZIP, tar)")
      ->required();
  command->add_option("OUT", options.output, "Where the streams go")->required();
  command
      ->add_option(
          "-j,--jobs", options.jobs,
          "Figures converted at a time, 1 to 1024 (default, or 0: the processors it may use)")
      ->type_name("N")
      ->check(numberFrom(0, MaxJobs));
  command->add_option("--shard", options.shard, "Only shard K of N (1 <= K <= N <= 1000000)")
      ->type_name("K/N")
      ->check(valueCheck("K/N with 1 <= K <= N <= 1000000", [](const std::string& text) {
        // The same parser that runBatch uses later, so a text accepted here also parses there.
        return tree::parseShard(text).has_value();
      }));
  command->add_flag("--force", options.force, "Convert figures that are up to date as well");
  command->add_flag("-n,--dry-run", options.dryRun,
                    "Print what would be converted and why; write nothing");
  command->add_flag("--follow-links", options.followLinks,
                    "Convert links to regular files below SRC as well");
  command->add_flag("--delete", options.prune, "Remove the outputs of figures no longer in SRC");
  command->add_flag("--strict", options.strict,
                    "Exit with 1 when a figure is damaged or ends with a run-time error");
  command->add_flag("--archives", options.archives,
                    "Convert the figures inside the archives below SRC as well, each into a "
                    "folder of OUT named as the archive");
  addArchiveOptions(*command, options.archiveNames, options.archiveLimit);
  command->add_flag("-q,--quiet", options.quiet, "Print only errors");
  command->add_flag("-v,--verbose", options.verbose, "Print a line for each figure as it is done");
  endHelpWith(
      *command,
      "0 all well (links and special files are skipped as notes); 1 with --strict, some "
      "figure damaged or ending with a run-time error; 2 a mistake in the arguments, or "
      "SRC is no directory or archive; 3 some figure not read or not converted, or a folder of SRC "
      "not listed; 4 the run could not complete; 130 interrupted. OUT/manifest.tsv "
      "lists every figure with its kind and reasons.");
  return command;
}

// SRC is checked before anything is handed to the library, so a wrong SRC ends with the usage
// status and OUT is not touched.
int runBatch(const BatchOptions& options) {
  // Catches the user's interrupt for the whole run; the conversions
  // themselves leave signals alone.
  figconv::HostSystem host(figconv::HostSettings{"", true});
  Screen screen(host, options);
  std::error_code error;
  // Follows links, so a link to a folder counts as a folder, and takes the error code so that a
  // failure does not throw.
  const fs::file_status source = fs::status(options.source, error);
  if (!fs::exists(source)) {
    screen.message(options.source + " does not exist");
    return tree::StatusUsage;
  }
  tree::BatchSettings settings;
  if (!fs::is_directory(source)) {
    // A regular file is read as an archive when its content is one.
    if (fs::is_regular_file(source) && !tree::archivesSupported()) {
      screen.message(tree::noArchiveSupportMessage(options.source));
      return tree::StatusUsage;
    }
    // Pipes, devices and the like are refused by the first test, and isArchiveFile is not called
    // on them.
    if (!fs::is_regular_file(source) || !tree::isArchiveFile(options.source)) {
      screen.message(tree::notFolderOrArchiveMessage(options.source));
      return tree::StatusUsage;
    }
    settings.archive = true;
  }
  settings.source = options.source;
  settings.archives = options.archives;
  settings.memberNames = options.archiveNames;
  settings.archiveLimit = options.archiveLimit;
  settings.output = options.output;
  // Dereferenced without a test: a caller that fills BatchOptions without the command line must
  // pass a valid K/N or an empty text.
  if (!options.shard.empty()) settings.shard = *tree::parseShard(options.shard);
  unsigned jobs = options.jobs != 0 ? options.jobs : figconv::processorsToUse();
  // Keeps the number within 1 to 1024 even when the processor count is 0 or larger than the limit.
  settings.jobs = std::clamp(jobs, 1u, MaxJobs);
  settings.force = options.force;
  settings.dryRun = options.dryRun;
  settings.followLinks = options.followLinks;
  settings.prune = options.prune;
  settings.strict = options.strict;
  // The total is shown only in the progress line, so it is asked for only when that line is drawn.
  settings.countTotal = screen.terminal();
  settings.interruptRequested = [&host] { return host.interruptRequested(); };
  // Shows "0 of 0+ figures, 0/s" right away, before the first figure is done.
  if (screen.terminal()) screen.progress(0, 0, false);
  const tree::BatchSummary summary = tree::runBatchTree(settings, screen);
  if (options.quiet) screen.sayRaised();
  if (!options.quiet && summary.started) screen.say(summaryText(summary, options));
  // Dry-run lines may still sit in the stdio buffer; they are pushed out before the status is
  // returned.
  std::fflush(stdout);
  return summary.status;
}

}  // namespace figtool
