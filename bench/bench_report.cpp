// bench_report --work DIR [--jobs N] [SECTION]...
//
// SECTION: small full fields every ordering memory batch info tree depth
// names archives
//
// The project's performance figures in one run, each a paired comparison
// against what the program is measured by, with the target beside it:
//
//   small     figconv on examples/plan.fgz and site.fgz against a statically
//             linked minimum program that reads the figure and writes the
//             same stream (embedded at build time) in 128-byte writes; then
//             plan.fgz, site.fgz and a figure at the old program's capacity
//             against a static C program that reads the figure whole and
//             writes the stream, read from a file made beforehand, in
//             128-byte writes;
//   full      figconv on the largest figure there can be, to a file, against
//             a replay that maps the stream and writes it in 128-byte writes,
//             in wall and in CPU time;
//   fields    nanoseconds per number field of each kind, the fast path and
//             the general path on the same inputs, in process;
//   every     the fast path of the single and of the 16.16 value against
//             the general path on every one of their 2^32 inputs, and of the
//             difference on 2^32 pairs, on --jobs threads;
//   ordering  orderTables against the literal selection sort, in process;
//   memory    the peak resident size of figconv's own address space;
//   batch     figtool batch against a find | xargs -P loop of figconv runs,
//             when figtool is built;
//   info      figtool info -r --json over a tree against a shell loop of
//             figtool info --json, one process per figure, when figtool is
//             built;
//   tree      figtool batch on 12,000 small figures in folders of 250 and on
//             500 large ones against tree_floor, a program that only walks,
//             reads and writes outputs of the same sizes (fresh at -j 1, 4
//             and 8, --force over an unchanged tree), up to date against
//             find -newer, and the files batch leaves in OUT;
//   depth     the peak memory of figtool batch and info -r on nested folders
//             of 250-byte names, 250, 1,000 and 2,000 deep;
//   names     batch on one folder of 12,000 *.FGZ names against *.fgz names;
//   archives  batch on a ZIP, a tar and a .tar.gz of the 12,000 figures
//             against batch on the folder (n/a while figtool reads no
//             archives), and the disk space each takes while it runs
//             beyond what it leaves in OUT.
//
// Every row with a target says "ok" or "MISSED", and the missed ones are
// listed at the end.
//
// Timed runs come in pairs whose order alternates (A B, B A, A B, ...), so
// that a drift in the machine's speed, or a cache one side leaves warm for
// the other, falls on both sides alike. A ratio is the median of the pairs'
// ratios, with its quartiles and extremes beside it; the machine is shared,
// so no single time is quoted. Programs are started with posix_spawn and
// timed with CLOCK_MONOTONIC from the spawn to the wait. Files go to DIR.
#include <ftw.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_figures.hpp"
#include "extended/extended.hpp"
#include "ordering_fixture.hpp"
#include "output/real_field.hpp"
#include "process_runs.hpp"
#include "statistics.hpp"

#ifndef FIGCONV_FIGTOOL_PROGRAM
#define FIGCONV_FIGTOOL_PROGRAM ""
#endif

namespace {

using figbench::Command;
using figbench::PairedSummary;

constexpr int SmallFigurePairs = 400;
constexpr int SmallFigureWarmups = 20;
constexpr int FullFigurePairs = 21;
constexpr int FullFigureWarmups = 2;
constexpr int OrderingPairs = 5;
constexpr int OrderingFastRunsPerPair = 9;
constexpr int PeakRuns = 3;
constexpr int BatchPairs = 5;
constexpr std::size_t BatchFigures = 2000;
constexpr int InfoPairs = 3;
constexpr std::size_t InfoFigures = 3000;
constexpr unsigned MaxJobs = 15;
constexpr int TreePairs = 5;
constexpr std::size_t TreeFigures = 12000;
constexpr std::size_t TreeFolderSize = 250;
constexpr std::size_t LargeFigures = 500;
constexpr int NamesPairs = 3;
constexpr std::size_t DeepNameBytes = 250;  // as bench/tree_inputs.py makes them
constexpr unsigned DeepLevels[] = {250, 1000, 2000};
constexpr unsigned DeepTargetLevel = 1000;

constexpr int FieldRepeats = 15;
constexpr int FieldCallsPerRepeat = 1 << 18;

constexpr double SmallFigureTarget = 1.5;  // at most, figconv / minimum
constexpr double SampleTarget = 1.25;      // at most, figconv / C minimum, plan and site
constexpr double CapacityTarget = 1.2;     // at most, figconv / C minimum
constexpr double FullFigureTarget = 1.2;   // at most, figconv / replay, wall and CPU
constexpr double SingleFieldTarget = 8;    // at most, ns per single field
constexpr double OtherFieldTarget = 12;    // at most, ns per fixed, scaled, difference
constexpr double BatchTarget = 10;         // at least, loop / batch
constexpr double InfoTarget = 20;          // at least, loop / info -r
constexpr double FreshTreeTarget = 1.3;    // at most, batch / floor, small figures
constexpr double LargeTreeTarget = 1.5;    // at most, batch / floor, large figures
constexpr double ForceTreeTarget = 1.5;    // at most, batch --force / floor
constexpr double UpToDateTarget = 3;       // at most, batch up to date / find -newer
constexpr double DeepPeakTarget = 150e6;   // at most, bytes at DeepTargetLevel
constexpr double NamesTarget = 1.5;        // at most, *.FGZ / *.fgz
constexpr double ArchiveTarget = 1.5;      // at most, batch on an archive / on the folder
// At most, the disk space a batch on an archive takes while it runs beyond
// what it leaves in OUT, as a share of that: its temporary files in flight
// and the journals of the states, never the figures unpacked.
constexpr double ArchiveSpaceTarget = 0.10;
constexpr int ArchiveSpaceRuns = 3;

struct Options {
  std::string work;
  unsigned jobs = 0;
  std::vector<std::string> sections;
};

// --- output ---------------------------------------------------------------

std::string formatTime(double seconds) {
  char text[32];
  const double ms = seconds * 1e3;
  if (ms < 10) {
    std::snprintf(text, sizeof text, "%.3f ms", ms);
  } else if (ms < 100) {
    std::snprintf(text, sizeof text, "%.2f ms", ms);
  } else if (ms < 10000) {
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

std::string formatRatio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 10 ? "%.2fx" : ratio < 100 ? "%.1fx" : "%.0fx", ratio);
  return text;
}

std::string quartiles(const PairedSummary& s) {
  return formatRatio(s.ratioQ1) + "-" + formatRatio(s.ratioQ3);
}

std::string extremes(const PairedSummary& s) {
  return formatRatio(s.ratioMin) + "-" + formatRatio(s.ratioMax);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Every target met or missed is said on its row; the missed ones are
// listed again at the end of the report.
std::vector<std::string> missedTargets;

std::string verdict(bool met, const std::string& what) {
  if (met) return "ok";
  missedTargets.push_back(what);
  return "MISSED";
}

// "<= 1.30x  ok" for a ratio that must be at most target.
std::string atMost(double ratio, double target, const std::string& what) {
  return "<= " + formatRatio(target) + "  " + verdict(ratio <= target, what);
}

// ">= 10.0x  ok" for a ratio that must be at least target.
std::string atLeast(double ratio, double target, const std::string& what) {
  return ">= " + formatRatio(target) + "  " + verdict(ratio >= target, what);
}

// --- files ----------------------------------------------------------------

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long fileSize(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

void makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

void removeTree(const std::string& path) {
  if (fileSize(path) < 0) return;
  ::nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 64,
      FTW_DEPTH | FTW_PHYS);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) throw std::runtime_error("getcwd");
  return std::string(here) + "/" + path;
}

// --- paired runs ----------------------------------------------------------

struct PairedTimes {
  std::vector<double> a, b;
};

// Runs the two measurements in pairs, alternating which goes first, after
// warmups of each that are not counted.
PairedTimes runPairs(const std::function<double()>& a, const std::function<double()>& b, int pairs,
                     int warmups) {
  for (int i = 0; i < warmups; ++i) {
    a();
    b();
  }
  PairedTimes times;
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      times.a.push_back(a());
      times.b.push_back(b());
    } else {
      times.b.push_back(b());
      times.a.push_back(a());
    }
  }
  return times;
}

std::function<double()> timing(const Command& command) {
  return [command] { return figbench::secondsOf(command); };
}

// Two programs in pairs as runPairs makes them, with each run's wall and
// CPU time (user and system) kept.
struct CommandPairs {
  PairedTimes wall, cpu;
};

CommandPairs runCommandPairs(const Command& a, const Command& b, int pairs, int warmups) {
  CommandPairs runs;
  bool counted = false;
  const auto side = [&counted](const Command& command, std::vector<double>& wall,
                               std::vector<double>& cpu) {
    return [&counted, &command, &wall, &cpu] {
      const figbench::TimedRun run = figbench::runTimed(command);
      if (run.status != 0) {
        throw std::runtime_error(figbench::describe(command) + " ended with status " +
                                 std::to_string(run.status));
      }
      if (counted) {
        wall.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
      }
      return run.seconds;
    };
  };
  const auto runA = side(a, runs.wall.a, runs.cpu.a);
  const auto runB = side(b, runs.wall.b, runs.cpu.b);
  runPairs(runA, runB, 0, warmups);
  counted = true;
  runPairs(runA, runB, pairs, 0);
  return runs;
}

double seconds(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) +
         static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

double timeInProcess(const std::function<void()>& work) {
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  work();
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  return seconds(start, end);
}

// --- the full figure --------------------------------------------------------

// The full figure and its stream, made once per run in WORK/full.
struct FullFigure {
  std::string directory;
  std::string stream;
};

// Writes WORK/NAME/NAME.fgz and, by figconv, WORK/NAME/NAME.stream.
FullFigure writeFigureAndStream(const Options& options, const std::string& name,
                                const std::vector<std::uint8_t>& bytes) {
  FullFigure f{options.work + "/" + name, options.work + "/" + name + "/" + name + ".stream"};
  makeDirectories(f.directory);
  figbench::writeFile(f.directory + "/" + name + ".fgz", bytes);
  figbench::secondsOf({{FIGCONV_PROGRAM, name}, f.directory, f.stream});
  return f;
}

const FullFigure& fullFigure(const Options& options) {
  static const FullFigure made = writeFigureAndStream(options, "full", figbench::fullFigure());
  return made;
}

// --- sections -------------------------------------------------------------

void smallSection(const Options& options) {
  say("");
  say("Small figure: figconv NAME in examples/, stdout on a file, vs a minimum program that opens");
  say("  and reads NAME.fgz and writes figconv's stream (embedded at build time) in 128-byte");
  say(std::string("  writes; ") +
      (FIGCONV_MINIMAL_STATIC ? "linked -static -O2" : "-O2, linked dynamically: no static libc") +
      "; " + std::to_string(SmallFigurePairs) + " pairs each");
  say("  figure     figconv     minimum     ratio    quartiles      min-max        target");
  const struct {
    const char* name;
    const char* minimal;
  } figures[] = {{"plan", FIGCONV_MINIMAL_PLAN}, {"site", FIGCONV_MINIMAL_SITE}};
  for (const auto& figure : figures) {
    const Command a{
        {FIGCONV_PROGRAM, figure.name}, FIGCONV_EXAMPLES_DIR, options.work + "/small-figconv.out"};
    const Command b{
        {figure.minimal, figure.name}, FIGCONV_EXAMPLES_DIR, options.work + "/small-minimal.out"};
    figbench::secondsOf(a);
    figbench::secondsOf(b);
    const std::string row = "  " + padded(std::string(figure.name) + ".fgz", 11);
    if (readWhole(a.output) != readWhole(b.output)) {
      say(row + "the minimum program writes another stream than figconv: rebuild it");
      continue;
    }
    const PairedTimes t = runPairs(timing(a), timing(b), SmallFigurePairs, SmallFigureWarmups);
    const PairedSummary s = figbench::summarise(t.a, t.b);
    say(row + padded(formatTime(s.medianA), 12) + padded(formatTime(s.medianB), 12) +
        padded(formatRatio(s.ratio), 9) + padded(quartiles(s), 15) + padded(extremes(s), 15) +
        atMost(s.ratio, SmallFigureTarget, std::string("small figure ") + figure.name));
  }

  // The same samples and a figure at the old program's capacity, each
  // against the C program that reads the figure whole and then the stream
  // that figconv wrote for it beforehand.
  say("");
  say("The samples and a figure at the old program's capacity (900 lines, 300 circles, 100");
  say(std::string("  points, 100 texts, 255-byte strings) vs minimal_c_writer, a C program ") +
      (FIGCONV_MINIMAL_STATIC ? "linked -static -O2" : "-O2, linked dynamically") + " that");
  say("  reads NAME.fgz whole, then the stream from a file made beforehand, and writes it in");
  say("  128-byte writes; " + std::to_string(SmallFigurePairs) + " pairs each; CPU: user + system");
  say("  figure        figconv     minimum     ratio    quartiles      CPU ratio   target");
  struct Sample {
    std::string name, directory, stream;
    double target;
  };
  std::vector<Sample> samples;
  for (const char* name : {"plan", "site"}) {
    const std::string stream = options.work + "/" + name + ".stream";
    figbench::secondsOf({{FIGCONV_PROGRAM, name}, FIGCONV_EXAMPLES_DIR, stream});
    samples.push_back({name, FIGCONV_EXAMPLES_DIR, stream, SampleTarget});
  }
  static const FullFigure capacity =
      writeFigureAndStream(options, "capacity", figbench::capacityFigure());
  samples.push_back({"capacity", capacity.directory, capacity.stream, CapacityTarget});
  for (const Sample& sample : samples) {
    const Command a{
        {FIGCONV_PROGRAM, sample.name}, sample.directory, options.work + "/small-figconv.out"};
    const Command b{{FIGCONV_MINIMAL_C_PROGRAM, sample.name + ".fgz", sample.stream},
                    sample.directory,
                    options.work + "/small-minimal.out"};
    const std::string bytes =
        std::to_string(fileSize(sample.directory + "/" + sample.name + ".fgz")) + " B, " +
        std::to_string(fileSize(sample.stream)) + " B of stream";
    figbench::secondsOf(a);
    figbench::secondsOf(b);
    const std::string row = "  " + padded(sample.name + ".fgz", 14);
    if (readWhole(a.output) != readWhole(b.output)) {
      say(row + "the minimum program writes another stream than figconv");
      continue;
    }
    const CommandPairs t = runCommandPairs(a, b, SmallFigurePairs, SmallFigureWarmups);
    const PairedSummary s = figbench::summarise(t.wall.a, t.wall.b);
    const PairedSummary c = figbench::summarise(t.cpu.a, t.cpu.b);
    say(row + padded(formatTime(s.medianA), 12) + padded(formatTime(s.medianB), 12) +
        padded(formatRatio(s.ratio), 9) + padded(quartiles(s), 15) +
        padded(formatRatio(c.ratio), 12) +
        atMost(s.ratio, sample.target, "minimal_c_writer " + sample.name) + "   (" + bytes + ")");
  }
}

void fullSection(const Options& options) {
  const FullFigure& full = fullFigure(options);
  const long streamBytes = fileSize(full.stream);
  char sizeText[64];
  std::snprintf(sizeText, sizeof sizeText, "%.1f MiB", static_cast<double>(streamBytes) / 1048576);
  say("");
  say("Full figure (4 x 32767 records, 255-byte strings, " + std::string(sizeText) +
      " of stream): figconv to a file");
  say("  vs replay_writes, which maps the prepared stream and writes it in 128-byte writes; " +
      std::to_string(FullFigurePairs) + " pairs");
  const Command a{{FIGCONV_PROGRAM, "full"}, full.directory, full.directory + "/figconv.out"};
  const Command b{
      {FIGCONV_REPLAY_PROGRAM, full.stream}, full.directory, full.directory + "/replay.out"};
  figbench::secondsOf(a);
  figbench::secondsOf(b);
  const std::string stream = readWhole(full.stream);
  if (readWhole(a.output) != stream || readWhole(b.output) != stream) {
    say("  the two programs do not write the same stream; no comparison");
    return;
  }
  const CommandPairs t = runCommandPairs(a, b, FullFigurePairs, FullFigureWarmups);
  const PairedSummary s = figbench::summarise(t.wall.a, t.wall.b);
  const PairedSummary c = figbench::summarise(t.cpu.a, t.cpu.b);
  say("  wall: figconv " + formatTime(s.medianA) + "   replay " + formatTime(s.medianB) +
      "   ratio " + formatRatio(s.ratio) + "   quartiles " + quartiles(s) + "   min-max " +
      extremes(s) + "   target " + atMost(s.ratio, FullFigureTarget, "full figure, wall"));
  say("  CPU:  figconv " + formatTime(c.medianA) + "   replay " + formatTime(c.medianB) +
      "   ratio " + formatRatio(c.ratio) + "   quartiles " + quartiles(c) + "   min-max " +
      extremes(c) + "   target " + atMost(c.ratio, FullFigureTarget, "full figure, CPU"));

  // What the replay itself pays for what no converter can leave out:
  // holding the figure before the first write.
  const Command readFirst{
      {FIGCONV_REPLAY_PROGRAM, "--read-first", full.directory + "/full.fgz", full.stream},
      full.directory,
      full.directory + "/floor.out"};
  figbench::secondsOf(readFirst);
  if (readWhole(readFirst.output) != stream) {
    say("  the floor writes another stream; no comparison");
    return;
  }
  const PairedTimes f = runPairs(timing(readFirst), timing(b), FullFigurePairs, FullFigureWarmups);
  const PairedSummary fs = figbench::summarise(f.a, f.b);
  say("  floor, the replay after reading full.fgz into memory of its own: " +
      formatTime(fs.medianA) + "   ratio " + formatRatio(fs.ratio) + "   quartiles " +
      quartiles(fs) + "   min-max " + extremes(fs));
}

// --- number fields ----------------------------------------------------------

// Nanoseconds per call of field(i, out) over the inputs in one run of
// FieldCallsPerRepeat calls. The field is called directly (a template
// argument, not a std::function), as the writer calls it, each into the
// next 15 columns of a line of four fields, as the writer lays them out.
// The loop holds its own copy of the caller's function object, whose
// inputs are captured as pointers: a call into the library could change any
// memory the loop reads through, and a copy whose address is never taken
// keeps those pointers in registers instead of reading them again after
// every call.
constexpr std::size_t FieldsPerLine = 4;
static_assert(FieldCallsPerRepeat % FieldsPerLine == 0, "whole lines");

// inputs: a whole number of lines.
template <typename Field>
double nanosecondsPerField(std::size_t inputs, const Field& field) {
  char last = 0;
  const double took = timeInProcess([&] {
    const Field call = field;
    char line[FieldsPerLine * 15];
    std::size_t i = 0;
    for (int k = 0; k < FieldCallsPerRepeat; k += FieldsPerLine) {
      call(i, line);
      call(i + 1, line + 15);
      call(i + 2, line + 30);
      call(i + 3, line + 45);
      i = i + FieldsPerLine == inputs ? 0 : i + FieldsPerLine;
    }
    last = line[8];
  });
  if (last == 1) say("");  // keeps the fields from being optimised away
  return took * 1e9 / FieldCallsPerRepeat;
}

// One row: the two paths must agree on every input before they are timed;
// then FieldRepeats runs of each, the two in turn, so that both see the
// machine at the same speeds. The medians, and the fast path's least run
// beside its median: on a shared machine a processor's speed can change by
// half from one run to the next, which the general path's runs show alike.
template <typename Fast, typename General>
void fieldRow(const char* kind, const char* inputs, std::size_t count, Fast fast, General general,
              double target) {
  bool same = true;
  for (std::size_t i = 0; i < count && same; ++i) {
    char a[15], b[15];
    fast(i, a);
    general(i, b);
    same = std::memcmp(a, b, 15) == 0;
  }
  const std::string row = "  " + padded(kind, 13) + padded(inputs, 46);
  if (!same) {
    say(row + "the fast path gives another text; not timed");
    return;
  }
  std::vector<double> fastRuns, generalRuns;
  for (int r = 0; r < FieldRepeats; ++r) {
    fastRuns.push_back(nanosecondsPerField(count, fast));
    generalRuns.push_back(nanosecondsPerField(count, general));
  }
  char text[80];
  const double fastMedian = figbench::median(fastRuns);
  std::snprintf(text, sizeof text, "%6.1f ns (%4.1f)  %6.1f ns  <= %.0f ns  ", fastMedian,
                *std::min_element(fastRuns.begin(), fastRuns.end()), figbench::median(generalRuns),
                target);
  say(row + text + verdict(fastMedian <= target, std::string("field ") + kind + ", " + inputs));
}

void fieldsSection() {
  say("");
  say("Number fields, in process: ns per field, fast path and general path on the same 4096");
  say("  inputs in turn, each called directly into a line of four fields; the median of " +
      std::to_string(FieldRepeats) + " runs of " + std::to_string(FieldCallsPerRepeat) +
      " fields,");
  say("  the two paths' runs in turn, and the fast path's least run in brackets");
  say("  kind         inputs                                           fast (least)      general  "
      "target");
  constexpr std::size_t Inputs = 4096;
  static_assert(Inputs % FieldsPerLine == 0, "whole lines");
  std::mt19937_64 random(4096);
  std::vector<std::uint32_t> singles(Inputs), nearby(Inputs), coordinates(Inputs);
  std::vector<std::int32_t> fixed(Inputs);
  std::vector<std::int16_t> scaled(Inputs);
  for (std::size_t i = 0; i < Inputs; ++i) {
    // Every finite exponent alike, both signs.
    do {
      singles[i] = static_cast<std::uint32_t>(random());
    } while ((singles[i] & 0x7F800000u) == 0x7F800000u);
    // Coordinates of a drawing: -100000 to 100000 in steps of 1/4.
    const float coordinate = static_cast<float>(static_cast<int>(random() % 800001) - 400000) / 4;
    std::memcpy(&coordinates[i], &coordinate, 4);
    // A second coordinate near the first, for the differences of texts.
    const float other = coordinate + static_cast<float>(static_cast<int>(random() % 4001) - 2000);
    std::memcpy(&nearby[i], &other, 4);
    fixed[i] = static_cast<std::int32_t>(random());
    scaled[i] = static_cast<std::int16_t>(random());
  }
  using figconv::Extended;
  // The single on two kinds of input.
  const auto singleRow = [&](const char* inputs, const std::vector<std::uint32_t>& bits) {
    fieldRow(
        "single", inputs, Inputs,
        [in = bits.data()](std::size_t i, char* out) { figconv::formatSingleTo(in[i], out); },
        [in = bits.data()](std::size_t i, char* out) {
          figconv::formatRealFieldTo(figconv::widenSingle(in[i]), out);
        },
        SingleFieldTarget);
  };
  singleRow("random bits, every finite exponent", singles);
  singleRow("coordinates, -100000 to 100000 by 1/4", coordinates);
  fieldRow(
      "16.16", "random 32-bit values", Inputs,
      [in = fixed.data()](std::size_t i, char* out) { figconv::formatFixedPointTo(in[i], out); },
      [in = fixed.data()](std::size_t i, char* out) {
        figconv::formatSingleTo(figconv::roundToSingle(figconv::divide(figconv::fromInt32(in[i]),
                                                                       figconv::fromInt32(65536))),
                                out);
      },
      OtherFieldTarget);
  fieldRow(
      "scaled", "random 16-bit values", Inputs,
      [in = scaled.data()](std::size_t i, char* out) { figconv::formatScaledTo(in[i], out); },
      [in = scaled.data()](std::size_t i, char* out) {
        figconv::formatRealFieldTo(
            figconv::divide(figconv::fromInt32(in[i]), figconv::fromInt32(10000)), out);
      },
      OtherFieldTarget);
  fieldRow(
      "difference", "coordinates, the second within 2000", Inputs,
      [to = nearby.data(), from = coordinates.data()](std::size_t i, char* out) {
        figconv::formatDifferenceTo(to[i], from[i], out);
      },
      [to = nearby.data(), from = coordinates.data()](std::size_t i, char* out) {
        figconv::formatRealFieldTo(
            figconv::subtract(figconv::widenSingle(to[i]), figconv::widenSingle(from[i])), out);
      },
      OtherFieldTarget);
}

// The inputs k = 0 .. 2^32 - 1 split among `jobs` threads; input(k, fast,
// general) writes both texts. The number of inputs whose texts differ, the
// first of them kept in `first`.
template <typename Input>
std::uint64_t differingInputs(unsigned jobs, Input input, std::uint64_t& first) {
  std::vector<std::uint64_t> differing(jobs, 0), firstOf(jobs, ~std::uint64_t{0});
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) {
    threads.emplace_back([&, j] {
      for (std::uint64_t k = j; k < (std::uint64_t{1} << 32); k += jobs) {
        char fast[15], general[15];
        input(k, fast, general);
        if (std::memcmp(fast, general, 15) != 0 && differing[j]++ == 0) firstOf[j] = k;
      }
    });
  }
  std::uint64_t total = 0;
  first = ~std::uint64_t{0};
  for (unsigned j = 0; j < jobs; ++j) {
    threads[j].join();
    total += differing[j];
    first = std::min(first, firstOf[j]);
  }
  return total;
}

void everySection(unsigned jobs) {
  say("");
  say("Number fields, fast path against general path on every input, on " + std::to_string(jobs) +
      " threads:");
  const auto row = [&](const char* what, auto input) {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::uint64_t first = 0;
    const std::uint64_t differing = differingInputs(jobs, input, first);
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    char text[160];
    if (differing == 0) {
      std::snprintf(text, sizeof text, "  %-62s 0 differ   (%.1f s)", what, seconds(start, end));
    } else {
      std::snprintf(text, sizeof text, "  %-62s %llu DIFFER, the first input %llu", what,
                    static_cast<unsigned long long>(differing),
                    static_cast<unsigned long long>(first));
    }
    say(text);
  };
  row("single: all 2^32 bit patterns", [](std::uint64_t k, char* fast, char* general) {
    const auto bits = static_cast<std::uint32_t>(k);
    figconv::formatSingleTo(bits, fast);
    figconv::formatRealFieldTo(figconv::widenSingle(bits), general);
  });
  row("16.16: all 2^32 values", [](std::uint64_t k, char* fast, char* general) {
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(k));
    figconv::formatFixedPointTo(value, fast);
    figconv::formatSingleTo(figconv::roundToSingle(figconv::divide(figconv::fromInt32(value),
                                                                   figconv::fromInt32(65536))),
                            general);
  });
  // Pairs from a fixed mix of k: a quarter any two bit patterns, a quarter
  // with exponents at most 30 apart, half coordinates of a drawing (steps of
  // 1/4 up to 100000) the second within 2000 of the first.
  row("difference: 2^32 pairs (any, near exponents, coordinates)",
      [](std::uint64_t k, char* fast, char* general) {
        std::uint64_t h = (k + 1) * 0x9E3779B97F4A7C15u;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9u;
        h ^= h >> 32;
        auto to = static_cast<std::uint32_t>(h);
        auto from = static_cast<std::uint32_t>(h >> 32);
        if ((k & 3) == 1) {
          const std::uint32_t field = ((to >> 23) + (h >> 20) % 61 - 30) & 0xFFu;
          from = (from & 0x807FFFFFu) | (field << 23);
        } else if ((k & 2) != 0) {
          const float a = static_cast<float>(static_cast<int>(h % 800001) - 400000) / 4;
          const float b = a + static_cast<float>(static_cast<int>((h >> 40) % 4001) - 2000);
          std::memcpy(&from, &a, 4);
          std::memcpy(&to, &b, 4);
        }
        figconv::formatDifferenceTo(to, from, fast);
        figconv::formatRealFieldTo(
            figconv::subtract(figconv::widenSingle(to), figconv::widenSingle(from)), general);
      });
}

bool sameTables(const figconv::FigureTables& x, const figconv::FigureTables& y) {
  auto sameStrings = [&] {
    for (std::size_t i = 1; i < x.textStrings.size(); ++i) {
      const auto& s = figconv::textString(x, i);
      const auto& t = figconv::textString(y, i);
      if (s.length != t.length ||
          !std::equal(s.bytes.begin(), s.bytes.begin() + s.length, t.bytes.begin())) {
        return false;
      }
    }
    return true;
  };
  auto same = [](const auto& p, const auto& q) {
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i].bytes != q[i].bytes) return false;
    }
    return true;
  };
  return same(x.lines, y.lines) && same(x.circles, y.circles) && same(x.points, y.points) &&
         same(x.texts, y.texts) && x.textStrings.size() == y.textStrings.size() && sameStrings();
}

void orderingSection() {
  say("");
  say("Ordering, in process: orderTables vs the literal O(n^2) selection sort on four tables of");
  say("  32767 random records each; " + std::to_string(OrderingPairs) +
      " pairs, orderTables' side the median of " + std::to_string(OrderingFastRunsPerPair) +
      " runs");
  const auto source = figbench::randomFullTables();
  auto fast = std::make_unique<figconv::FigureTables>();
  auto literal = std::make_unique<figconv::FigureTables>();
  *fast = *source;
  figconv::orderTables(*fast);
  *literal = *source;
  figbench::literalSelectionSortAll(*literal);
  if (!sameTables(*fast, *literal)) {
    say("  orderTables does not give the selection sort's order; no comparison");
    return;
  }
  auto orderFast = [&] {
    std::vector<double> runs;
    for (int i = 0; i < OrderingFastRunsPerPair; ++i) {
      *fast = *source;
      runs.push_back(timeInProcess([&] { figconv::orderTables(*fast); }));
    }
    return figbench::median(runs);
  };
  auto orderLiterally = [&] {
    *literal = *source;
    return timeInProcess([&] { figbench::literalSelectionSortAll(*literal); });
  };
  const PairedTimes t = runPairs(orderLiterally, orderFast, OrderingPairs, 0);
  const PairedSummary s = figbench::summarise(t.a, t.b);
  say("  orderTables " + formatTime(s.medianB) + "   selection sort " + formatTime(s.medianA) +
      "   speed-up " + formatRatio(s.ratio) + "   min-max " + extremes(s));
}

void memorySection(const Options& options) {
  const FullFigure& full = fullFigure(options);
  say("");
  say("Peak memory: VmHWM of the program's own address space, read from /proc/PID/status while");
  say("  it is stopped at exit under ptrace; the median of " + std::to_string(PeakRuns) +
      " runs. Nothing of the measuring process");
  char own[96];
  std::snprintf(own, sizeof own, "  (now %.1f MiB resident) is counted.",
                static_cast<double>(figbench::statusFieldKib("self", "VmRSS")) / 1024);
  say(own);
  // Standard output on a regular file, as in the timed runs.
  const std::string output = options.work + "/peak.out";
  const struct {
    const char* label;
    Command command;
  } runs[] = {
      {"figconv, full figure", {{FIGCONV_PROGRAM, "full"}, full.directory, output}},
      {"figconv, plan.fgz", {{FIGCONV_PROGRAM, "plan"}, FIGCONV_EXAMPLES_DIR, output}},
      {"replay_writes, full figure's stream",
       {{FIGCONV_REPLAY_PROGRAM, full.stream}, full.directory, output}},
      {"minimum program, plan.fgz", {{FIGCONV_MINIMAL_PLAN, "plan"}, FIGCONV_EXAMPLES_DIR, output}},
  };
  for (const auto& run : runs) {
    std::vector<double> peaks;
    std::string problem;
    for (int i = 0; i < PeakRuns && problem.empty(); ++i) {
      const figbench::PeakRun peak = figbench::runForPeak(run.command);
      problem = peak.problem;
      if (peak.status != 0 && problem.empty()) {
        problem = "exit status " + std::to_string(peak.status);
      }
      peaks.push_back(static_cast<double>(peak.peakKib));
    }
    char text[128];
    if (problem.empty()) {
      std::snprintf(text, sizeof text, "%8.1f MiB", figbench::median(peaks) / 1024);
    } else {
      std::snprintf(text, sizeof text, "not measured: %s", problem.c_str());
    }
    say("  " + padded(run.label, 38) + text);
  }
}

// The loop that batch conversion is measured against: one sh and one
// figconv per figure, N at a time, each output in the mirrored tree (made
// beforehand, outside the timing). The names are cut with the shell's own
// expansions rather than dirname and basename, so that the loop starts no
// process beyond those two per figure.
const char* const ShellLoop = R"(find "$1" -name '*.fgz' -print0 | xargs -0 -P "$4" -n 1 sh -c '
rel=${4#"$1"/}
case $rel in */*) dir=${rel%/*} ;; *) dir=. ;; esac
name=${rel##*/}; name=${name%.fgz}
cd "$1/$dir" && exec "$3" "$name" > "$2/$dir/$name.txt"' sh "$1" "$2" "$3")";

// The figtool program, or empty (and a line that says the section is
// skipped) when it is not built.
std::string figtoolFor(const std::string& section) {
  const std::string figtool = FIGCONV_FIGTOOL_PROGRAM;
  if (figtool.empty() || ::access(figtool.c_str(), X_OK) != 0) {
    say(section + ": figtool not built; " + section + " comparison skipped");
    return {};
  }
  return figtool;
}

// A fresh work folder WORK/NAME with count generated figures below its
// "figures" folder.
struct FigureTree {
  std::string root;
  std::string source;
  std::vector<std::string> directories;  // relative to source
};
FigureTree freshFigureTree(const Options& options, const std::string& name, std::size_t count) {
  FigureTree tree;
  tree.root = options.work + "/" + name;
  tree.source = tree.root + "/figures";
  removeTree(tree.root);
  makeDirectories(tree.root);
  tree.directories = figbench::writeFigureTree(tree.source, count);
  return tree;
}

void batchSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Batch");
  if (figtool.empty()) return;
  const FigureTree figures = freshFigureTree(options, "batch", BatchFigures);
  const std::string& root = figures.root;
  const std::string& source = figures.source;
  const std::vector<std::string>& directories = figures.directories;
  const std::string loopOut = root + "/loop-out";
  const std::string batchOut = root + "/batch-out";
  const std::string jobs = std::to_string(options.jobs);
  say("Batch: " + std::to_string(BatchFigures) + " figures of 1 to 400 records in " +
      std::to_string(directories.size()) + " directories, " + jobs + " jobs; " +
      std::to_string(BatchPairs) + " pairs");
  say("  loop:  find | xargs -0 -P " + jobs +
      " -n 1 sh -c 'cd DIR && exec figconv NAME > OUT/DIR/NAME.txt'");
  say("  batch: figtool batch SRC OUT2 --jobs " + jobs + " --force (OUT2 removed before each run)");
  const Command loop{{"/bin/sh", "-c", ShellLoop, "sh", source, loopOut, FIGCONV_PROGRAM, jobs},
                     "",
                     root + "/loop.log"};
  const Command batch{
      {figtool, "batch", source, batchOut, "--jobs", jobs, "--force"}, "", root + "/batch.log"};
  auto runLoop = [&] {
    removeTree(loopOut);
    for (const auto& directory : directories) makeDirectories(loopOut + "/" + directory);
    return figbench::secondsOf(loop);
  };
  auto runBatch = [&] {
    removeTree(batchOut);
    return figbench::secondsOf(batch);
  };
  runLoop();
  runBatch();
  const figbench::TimedRun diff = figbench::runTimed(
      // Beside the outputs, batch keeps its manifest, its lock file and a
      // hidden state file for each figure; only the outputs themselves are
      // compared.
      {{"/usr/bin/diff", "-r", "-q", "-x", ".*.state", "-x", "manifest.tsv", "-x",
        ".figtool-batch.lock", loopOut, batchOut},
       "",
       root + "/diff.log"});
  if (diff.status != 0) {
    say("  the two trees differ (see " + root + "/diff.log); timed all the same");
  }
  const PairedTimes t = runPairs(runLoop, runBatch, BatchPairs, 0);
  const PairedSummary s = figbench::summarise(t.a, t.b);
  say("  loop " + formatTime(s.medianA) + "   batch " + formatTime(s.medianB) + "   speed-up " +
      formatRatio(s.ratio) + "   min-max " + extremes(s) + "   target " +
      atLeast(s.ratio, BatchTarget, "batch against the loop"));
}

// The loop that a survey with figtool info -r is measured against: what a
// user without -r writes, one figtool info per figure, one after another.
const char* const InfoLoop = R"(find "$1" -name '*.fgz' | while IFS= read -r figure; do
  "$2" info --json "$figure"
done; true)";

// The lines of a file, sorted: the loop reports in find's order, -r in path
// order.
std::vector<std::string> sortedLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void infoSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Info");
  if (figtool.empty()) return;
  const FigureTree figures = freshFigureTree(options, "info", InfoFigures);
  const std::string& root = figures.root;
  const std::string& source = figures.source;
  const std::vector<std::string>& directories = figures.directories;
  const std::string jobs = std::to_string(options.jobs);
  say("Info: " + std::to_string(InfoFigures) + " figures of 1 to 400 records in " +
      std::to_string(directories.size()) + " directories; " + std::to_string(InfoPairs) + " pairs");
  say("  loop: find SRC -name '*.fgz' | while read F; do figtool info --json \"$F\"; done");
  say("  tree: figtool info -r --json --jobs " + jobs + " SRC");
  const Command loop{{"/bin/sh", "-c", InfoLoop, "sh", source, figtool}, "", root + "/loop.jsonl"};
  const Command tree{
      {figtool, "info", "-r", "--json", "--jobs", jobs, source}, "", root + "/tree.jsonl"};
  // figtool info says 1 when some figure is damaged: a status, not a failure.
  const auto timed = [](const Command& command) {
    const figbench::TimedRun run = figbench::runTimed(command);
    if (run.status != 0 && run.status != 1) {
      throw std::runtime_error(figbench::describe(command) + " ended with status " +
                               std::to_string(run.status));
    }
    return run.seconds;
  };
  auto runLoop = [&] { return timed(loop); };
  auto runTree = [&] { return timed(tree); };
  runLoop();
  runTree();
  const std::vector<std::string> looped = sortedLines(loop.output);
  if (looped.size() != InfoFigures || looped != sortedLines(tree.output)) {
    say("  the two outputs differ (" + loop.output + ", " + tree.output + "); timed all the same");
  }
  const PairedTimes t = runPairs(runLoop, runTree, InfoPairs, 0);
  const PairedSummary s = figbench::summarise(t.a, t.b);
  say("  loop " + formatTime(s.medianA) + "   info -r " + formatTime(s.medianB) + "   speed-up " +
      formatRatio(s.ratio) + "   min-max " + extremes(s) + "   target " +
      atLeast(s.ratio, InfoTarget, "info -r against the loop"));
}

// --- trees: batch against its floor ------------------------------------------

// The inputs of the tree sections, made once into WORK/tree and kept from
// run to run: a marker file NAME.made is written when NAME is complete.
std::string treeInputs(const Options& options) { return options.work + "/tree"; }

bool madeBefore(const std::string& path) { return fileSize(path + ".made") >= 0; }

void markMade(const std::string& path) {
  figbench::writeFile(path + ".made", std::vector<std::uint8_t>{});
}

// Removes a tree of any depth (nftw stops at PATH_MAX).
void removeDeepTree(const std::string& path) {
  if (fileSize(path) < 0) return;
  figbench::secondsOf({{"/bin/rm", "-rf", path}, "", path + ".rm.log"});
}

// Runs bench/tree_inputs.py WHAT FOLDER VALUE with Debian's Python, once.
std::string pythonInput(const Options& options, const std::string& name, const std::string& what,
                        const std::string& value) {
  const std::string path = treeInputs(options) + "/" + name;
  if (madeBefore(path)) return path;
  removeDeepTree(path);
  makeDirectories(treeInputs(options));
  say("  (writing " + path + ")");
  figbench::secondsOf(
      {{"/usr/bin/python3", "-B", std::string(FIGCONV_SOURCE_DIR) + "/bench/tree_inputs.py", what,
        path, value},
       "",
       path + ".log"});
  markMade(path);
  return path;
}

// 12,000 small figures in 48 folders of 250, with REF, a file newer than
// all of them, beside.
std::string smallTree(const Options& options) {
  const std::string path = pythonInput(options, "small", "small", std::to_string(TreeFigures));
  if (fileSize(path + ".ref") < 0) figbench::writeFile(path + ".ref", std::vector<std::uint8_t>{});
  return path;
}

std::string largeTree(const Options& options) {
  const std::string path = treeInputs(options) + "/large";
  if (madeBefore(path)) return path;
  removeTree(path);
  say("  (writing " + path + ")");
  for (std::size_t i = 0; i < LargeFigures; ++i) {
    char folder[32], name[32];
    std::snprintf(folder, sizeof folder, "/part%02zu", i / TreeFolderSize);
    std::snprintf(name, sizeof name, "/g%04zu.fgz", i);
    makeDirectories(path + folder);
    figbench::writeFile(path + folder + name, figbench::largeFigure(i));
  }
  markMade(path);
  return path;
}

// Each output's path relative to OUT and its size, one "PATH<TAB>BYTES"
// line each, for the floor program.
void writeOutputSizes(const std::string& out, const std::string& sizes) {
  static std::string lines;
  static std::size_t prefix = 0;
  lines.clear();
  prefix = out.size() + 1;
  ::nftw(
      out.c_str(),
      [](const char* entry, const struct stat* s, int type, struct FTW*) {
        const std::string path = entry;
        if (type == FTW_F && path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
          lines += path.substr(prefix) + "\t" + std::to_string(s->st_size) + "\n";
        }
        return 0;
      },
      64, FTW_PHYS);
  figbench::writeFile(sizes, std::vector<std::uint8_t>(lines.begin(), lines.end()));
}

// A run of figtool batch, whose status 3 (some figure damaged: the trees
// hold cut figures on purpose) is not a failure.
double batchSeconds(const Command& command) {
  const figbench::TimedRun run = figbench::runTimed(command);
  if (run.status != 0 && run.status != 3) {
    throw std::runtime_error(figbench::describe(command) + " ended with status " +
                             std::to_string(run.status) + " (see " + command.output + ")");
  }
  return run.seconds;
}

unsigned processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// What a program said in its log, for a row: the first problem listed
// after "problems:" (figtool info), else the first line; at most 100
// bytes, the middle of a longer one (a deep path) left out.
std::string firstMessage(const std::string& path) {
  std::ifstream in(path);
  std::string first, line, message;
  std::getline(in, first);
  message = first;
  for (line = first; std::getline(in, line);) {
    if (line == "problems:" && std::getline(in, message)) break;
  }
  if (message.size() <= 100) return message;
  return message.substr(0, 45) + "..." + message.substr(message.size() - 52);
}

void sayMachine(const Options& options) {
  const std::string log = options.work + "/tree-machine.log";
  figbench::runTimed(
      {{"/bin/sh", "-c", "stat -f -c %T \"$1\"; df --output=fstype \"$1\" | tail -n 1", "sh",
        options.work},
       "",
       log});
  std::ifstream in(log);
  std::string statType, dfType;
  std::getline(in, statType);
  std::getline(in, dfType);
  say("  on " + std::to_string(processorsAvailable()) + " processors of this process's affinity (" +
      std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " online); WORK's file system " + dfType +
      " (stat -f: " + statType + ")");
}

// One row of a paired comparison: each side's median and least time, the
// median of the pairs' ratios and their extremes, the target and whether
// it is met (no target when target is 0).
void pairedRow(const std::string& label, const std::string& sideA, const std::string& sideB,
               const PairedTimes& t, double target, const std::string& what) {
  const PairedSummary s = figbench::summarise(t.a, t.b);
  const auto side = [](const std::string& name, const std::vector<double>& times) {
    return padded(name + " " + formatTime(figbench::median(times)) + " (min " +
                      formatTime(figbench::quantile(times, 0)) + ")",
                  31);
  };
  say("  " + padded(label, 30) + side(sideA, t.a) + side(sideB, t.b) +
      padded(formatRatio(s.ratio), 7) + padded(extremes(s), 14) +
      (target > 0 ? atMost(s.ratio, target, what) : "(no target)"));
}

const char* const PairedHeader =
    "  work                          first side (median, least)     second side                    "
    "ratio  min-max       target";

// One comparison of batch with the floor on a tree, at the same -j.
struct FloorRow {
  std::string label;
  unsigned jobs;
  bool force;       // batch --force over the OUT of the run before, else into a fresh OUT
  bool floorKeeps;  // the floor --keep-identical over its OUT of before, else into a fresh OUT
  double target;    // at most, batch / floor; 0 for none
};

// The row's pairs, after one warm-up of each side; the median of batch's
// side.
double batchAgainstFloor(const std::string& figtool, const std::string& source,
                         const std::string& root, const FloorRow& row) {
  const std::string out = root + "/batch-out";
  const std::string floorOut = root + "/floor-out";
  const std::string sizes = root + "/sizes.tsv";
  const std::string j = std::to_string(row.jobs);
  std::vector<std::string> words{figtool, "batch", "-q", "-j", j, source, out};
  if (row.force) words.emplace_back("--force");
  const Command batch{words, "", root + "/batch.log"};
  std::vector<std::string> floorWords{FIGCONV_TREE_FLOOR_PROGRAM, "-j", j};
  if (row.floorKeeps) floorWords.emplace_back("--keep-identical");
  floorWords.insert(floorWords.end(), {source, floorOut, sizes});
  const Command floor{floorWords, "", root + "/floor.log"};
  if (fileSize(sizes) < 0) {
    removeTree(out);
    batchSeconds(batch);
    writeOutputSizes(out, sizes);
  }
  auto runBatch = [&] {
    if (!row.force) removeTree(out);
    return batchSeconds(batch);
  };
  auto runFloor = [&] {
    if (!row.floorKeeps) removeTree(floorOut);
    return figbench::secondsOf(floor);
  };
  const PairedTimes t = runPairs(runBatch, runFloor, TreePairs, 1);
  pairedRow(row.label, "batch", "floor", t, row.target, "tree: " + row.label);
  return figbench::median(t.a);
}

// Files in OUT that are neither outputs (*.txt) nor the manifest, and the
// folders holding outputs.
struct OutCount {
  long extra = 0;
  long outputFolders = 0;
};
OutCount countExtraFiles(const std::string& out) {
  static OutCount count;
  static std::set<std::string> folders;
  static std::string manifest;
  count = {};
  folders.clear();
  manifest = out + "/manifest.tsv";
  ::nftw(
      out.c_str(),
      [](const char* entry, const struct stat*, int type, struct FTW* at) {
        if (type == FTW_D || type == FTW_DP) return 0;
        const std::string path = entry;
        const bool output = path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
        if (output) {
          folders.insert(path.substr(0, static_cast<std::size_t>(at->base)));
        } else if (path != manifest) {
          ++count.extra;
        }
        return 0;
      },
      64, FTW_PHYS);
  count.outputFolders = static_cast<long>(folders.size());
  return count;
}

void treeSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Tree");
  if (figtool.empty()) return;
  say("Tree: figtool batch against tree_floor (bench/tree_floor.cpp), a program that walks SRC by");
  say("  descriptor, reads each figure whole and writes an output of the size batch writes for it");
  say("  through an exclusive temporary and a rename, its workers taking whole folders; " +
      std::to_string(TreePairs) + " pairs");
  say("  each, alternating, after one warm-up of each; OUT removed before each fresh run; with");
  say("  \"floor keeping\" the floor reads each output of before (the same size) and keeps it");
  const std::string source = smallTree(options);
  const std::string large = largeTree(options);
  const std::string root = options.work + "/tree-runs";
  const std::string smallRoot = root + "/small";
  const std::string largeRoot = root + "/large";
  makeDirectories(smallRoot);
  makeDirectories(largeRoot);
  // The sizes are taken again from this run's figtool.
  ::remove((smallRoot + "/sizes.tsv").c_str());
  ::remove((largeRoot + "/sizes.tsv").c_str());
  say("  " + std::to_string(TreeFigures) + " small figures in folders of " +
      std::to_string(TreeFolderSize) + " (python/tests/tree_figures.make_tree), " + source);
  say(PairedHeader);
  const unsigned processors = processorsAvailable();
  batchAgainstFloor(figtool, source, smallRoot, {"fresh, -j 1", 1, false, false, FreshTreeTarget});
  const double four = batchAgainstFloor(figtool, source, smallRoot,
                                        {"fresh, -j 4", 4, false, false, FreshTreeTarget});
  if (processors >= 8) {
    const double eight = batchAgainstFloor(figtool, source, smallRoot,
                                           {"fresh, -j 8", 8, false, false, FreshTreeTarget});
    say("  " + padded("fresh, -j 8 against -j 4", 30) + "batch " + formatTime(eight) + " against " +
        formatTime(four) + "   target: faster  " +
        verdict(eight < four, "tree: fresh -j 8 faster than -j 4"));
  } else {
    say("  " + padded("fresh, -j 8", 30) + "n/a (" + std::to_string(processors) +
        " processors; 8 needed)");
  }
  batchAgainstFloor(figtool, large, largeRoot,
                    {"500 large figures, -j 4", 4, false, false, LargeTreeTarget});
  // --force over the OUT the last run left, every output there and the
  // same as its new stream: against the floor writing a fresh OUT, and
  // (no target) against the floor reading each output and keeping it.
  batchAgainstFloor(figtool, source, smallRoot,
                    {"--force, unchanged, -j 4", 4, true, false, ForceTreeTarget});
  batchAgainstFloor(figtool, source, smallRoot, {"--force, floor keeping, -j 4", 4, true, true, 0});

  // Up to date: batch over its own OUT against find -newer.
  const std::string out = smallRoot + "/batch-out";
  removeTree(out);
  batchSeconds({{figtool, "batch", "-q", "-j", "4", source, out}, "", smallRoot + "/batch.log"});
  const Command find{
      {"/usr/bin/find", source, "-newer", source + ".ref"}, "", smallRoot + "/find.out"};
  std::vector<unsigned> jobs{1, 4};
  if (processors >= 8) jobs.push_back(8);
  std::vector<double> medians;
  for (const unsigned j : jobs) {
    const Command batch{{figtool, "batch", "-q", "-j", std::to_string(j), source, out},
                        "",
                        smallRoot + "/batch.log"};
    const PairedTimes t = runPairs([&] { return batchSeconds(batch); },
                                   [&] { return figbench::secondsOf(find); }, TreePairs, 1);
    const std::string label = "up to date, -j " + std::to_string(j);
    pairedRow(label, "batch", "find ", t, j == 4 ? UpToDateTarget : 0, "tree: " + label);
    medians.push_back(figbench::median(t.a));
  }
  for (std::size_t i = 1; i < medians.size(); ++i) {
    const std::string label =
        "up to date, -j " + std::to_string(jobs[i]) + " against -j " + std::to_string(jobs[i - 1]);
    say("  " + padded(label, 30) + "batch " + formatTime(medians[i]) + " against " +
        formatTime(medians[i - 1]) + "   target: faster  " +
        verdict(medians[i] < medians[i - 1], "tree: " + label));
  }

  // What a fresh run leaves in OUT beside the outputs and the manifest.
  removeTree(out);
  batchSeconds({{figtool, "batch", "-q", "-j", "4", source, out}, "", smallRoot + "/batch.log"});
  const OutCount count = countExtraFiles(out);
  say("  " + padded("files in OUT beside outputs", 30) + std::to_string(count.extra) +
      " (and the manifest), " + std::to_string(count.outputFolders) +
      " output folders   target: at most one per output folder, plus the lock (" +
      std::to_string(count.outputFolders + 1) + ")  " +
      verdict(count.extra <= count.outputFolders + 1, "tree: files in OUT"));
  say("  (figconv.dask.convert_tree against batch -j 4: scripts/bench dask)");
}

// --- deep trees ---------------------------------------------------------------

// "58.3 MB", "3.02 GB": sizes in decimal units, as the figures are quoted.
std::string formatBytes(double bytes) {
  char text[32];
  if (bytes >= 1e9) {
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  }
  return text;
}

// Raises this process's soft limit of descriptors to at least wanted (for
// the programs it starts); false when the hard limit is below.
bool raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void depthSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Depth");
  if (figtool.empty()) return;
  say("Depth: the peak memory (VmHWM at exit, under ptrace) of figtool batch SRC OUT and");
  say("  figtool info -r SRC on nested folders with " + std::to_string(DeepNameBytes) +
      "-byte names, one figure at the bottom; the");
  say("  descriptor limit raised above twice the depth; one run each");
  say("  depth   program     peak          status  time       target");
  for (const unsigned depth : DeepLevels) {
    const std::string source =
        pythonInput(options, "deep-" + std::to_string(depth), "deep", std::to_string(depth));
    const std::string root = options.work + "/tree-runs/deep-" + std::to_string(depth);
    makeDirectories(root);
    const rlim_t wanted = 2 * static_cast<rlim_t>(depth) + 256;
    const bool raised = raiseDescriptorLimit(wanted);
    const std::string out = root + "/out";
    const struct {
      const char* label;
      Command command;
    } runs[] = {
        {"batch", {{figtool, "batch", "-q", source, out}, "", root + "/batch.log"}},
        {"info -r", {{figtool, "info", "-r", source}, "", root + "/info.log"}},
    };
    for (const auto& run : runs) {
      removeDeepTree(out);
      timespec start{}, end{};
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      const figbench::PeakRun peak = figbench::runForPeak(run.command);
      ::clock_gettime(CLOCK_MONOTONIC, &end);
      std::string row = "  " + padded(std::to_string(depth), 8) + padded(run.label, 12);
      const double bytes = static_cast<double>(peak.peakKib) * 1024;
      row += padded(peak.peakKib < 0 ? "-" : formatBytes(bytes), 14);
      row += padded(peak.status < 0 ? "signal" : std::to_string(peak.status), 8);
      row += padded(formatTime(seconds(start, end)), 11);
      if (depth == DeepTargetLevel) {
        row += "<= " + formatBytes(DeepPeakTarget) + "  " +
               verdict(peak.peakKib >= 0 && peak.status == 0 && bytes <= DeepPeakTarget,
                       "depth " + std::to_string(depth) + ": " + run.label);
      }
      if (!raised)
        row += "   (the descriptor limit could not be raised to " + std::to_string(wanted) + ")";
      if (!peak.problem.empty()) row += "   (" + peak.problem + ")";
      if (peak.status != 0) row += "   " + firstMessage(run.command.output);
      say(row);
    }
    removeDeepTree(out);
  }
}

// --- names: *.FGZ against *.fgz -------------------------------------------------

void namesSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Names");
  if (figtool.empty()) return;
  const std::string source = pythonInput(options, "names", "names", std::to_string(TreeFigures));
  const std::string root = options.work + "/tree-runs/names";
  makeDirectories(root);
  say("Names: figtool batch -j 4 on one folder of " + std::to_string(TreeFigures) +
      " figures named fNNNNN.FGZ against the");
  say("  same figures named fNNNNN.fgz; " + std::to_string(NamesPairs) +
      " pairs each, after one warm-up of each");
  say(PairedHeader);
  for (const bool fresh : {true, false}) {
    const auto side = [&](const std::string& kind) {
      const std::string out = root + "/" + kind + "-out";
      const Command batch{{figtool, "batch", "-q", "-j", "4", source + "/" + kind, out},
                          "",
                          root + "/" + kind + ".log"};
      return [fresh, out, batch] {
        if (fresh) removeTree(out);
        return batchSeconds(batch);
      };
    };
    const PairedTimes t = runPairs(side("upper"), side("lower"), NamesPairs, 1);
    pairedRow(fresh ? "*.FGZ / *.fgz, fresh" : "*.FGZ / *.fgz, up to date", "upper", "lower", t,
              NamesTarget, std::string("names: ") + (fresh ? "fresh" : "up to date"));
  }
}

// The bytes the files below path take on disk (st_blocks).
double allocatedBytes(const std::string& path) {
  static double total;
  total = 0;
  ::nftw(
      path.c_str(),
      [](const char*, const struct stat* s, int, struct FTW*) {
        total += static_cast<double>(s->st_blocks) * 512;
        return 0;
      },
      64, FTW_PHYS);
  return total;
}

// The disk space of the file system that holds folder in use, in bytes.
double usedBytes(const std::string& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) return 0;
  return static_cast<double>(s.f_blocks - s.f_bfree) * static_cast<double>(s.f_frsize);
}

struct SpaceUse {
  double peak = 0;  // the most the file system's use grew while the command ran
  double left = 0;  // what OUT takes at the end
};

// Runs command into an OUT made anew while the file system's use is read
// every millisecond; the least growth of several runs, since other writers
// of the same file system only ever add to it.
SpaceUse spaceOf(const figbench::Command& command, const std::string& out) {
  SpaceUse least;
  for (int run = 0; run < ArchiveSpaceRuns; ++run) {
    removeTree(out);
    ::sync();
    const std::string folder = out.substr(0, out.rfind('/'));
    const double before = usedBytes(folder);
    std::atomic<bool> done{false};
    double highest = before;
    std::thread sampler([&] {
      while (!done) {
        highest = std::max(highest, usedBytes(folder));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    figbench::runTimed(command);
    done = true;
    sampler.join();
    highest = std::max(highest, usedBytes(folder));
    SpaceUse use{highest - before, allocatedBytes(out)};
    if (run == 0 || use.peak - use.left < least.peak - least.left) least = use;
  }
  return least;
}

// --- archives -------------------------------------------------------------------

void archivesSection(const Options& options) {
  say("");
  const std::string figtool = figtoolFor("Archives");
  if (figtool.empty()) return;
  const std::string source = smallTree(options);
  const std::string stem = treeInputs(options) + "/archive";
  if (!madeBefore(stem)) {
    say("  (writing " + stem + ".zip, .tar, .tar.gz)");
    figbench::secondsOf(
        {{"/usr/bin/python3", "-B", std::string(FIGCONV_SOURCE_DIR) + "/bench/tree_inputs.py",
          "archives", source, stem},
         "",
         stem + ".log"});
    markMade(stem);
  }
  const std::string root = options.work + "/tree-runs/archives";
  makeDirectories(root);
  say("Archives: figtool batch -j 4 ARCHIVE OUT on the " + std::to_string(TreeFigures) +
      " small figures packed by Python's zipfile");
  say("  (deflated) and tarfile, against figtool batch -j 4 on the unpacked folder; " +
      std::to_string(TreePairs) + " pairs each");
  say(PairedHeader);
  const Command folder{
      {figtool, "batch", "-q", "-j", "4", source, root + "/folder-out"}, "", root + "/folder.log"};
  const struct {
    const char* ending;
    double target;
  } kinds[] = {{".zip", ArchiveTarget}, {".tar", ArchiveTarget}, {".tar.gz", 0}};
  std::vector<std::pair<std::string, SpaceUse>> spaces;
  for (const auto& kind : kinds) {
    const std::string archive = stem + kind.ending;
    const std::string out = root + "/archive-out";
    const Command batch{
        {figtool, "batch", "-q", "-j", "4", archive, out}, "", root + "/archive.log"};
    removeTree(out);
    const figbench::TimedRun probe = figbench::runTimed(batch);
    const std::string label = std::string("batch on ") + kind.ending + ", -j 4";
    const std::string message = firstMessage(batch.output);
    if (probe.status == 2 && (message.find("not a directory") != std::string::npos ||
                              message.find("rchive") != std::string::npos)) {
      say("  " + padded(label, 30) + "n/a (figtool reads no archives: " + message + ")");
      continue;
    }
    if (probe.status != 0 && probe.status != 3) {
      say("  " + padded(label, 30) + "failed with status " + std::to_string(probe.status) + ": " +
          message);
      missedTargets.push_back("archives: " + label);
      continue;
    }
    const PairedTimes t = runPairs(
        [&] {
          removeTree(out);
          return batchSeconds(batch);
        },
        [&] {
          removeTree(folder.argv.back());
          return batchSeconds(folder);
        },
        TreePairs, 0);
    pairedRow(label, "batch", "folder", t, kind.target, "archives: " + label);
    spaces.push_back({kind.ending, spaceOf(batch, out)});
  }
  if (spaces.empty()) return;
  say("  disk space while batch -j 4 ARCHIVE OUT runs, beyond what it leaves in OUT (least of " +
      std::to_string(ArchiveSpaceRuns) + " runs;");
  say("  the file system's use read every millisecond; unpacking first would take " +
      formatBytes(allocatedBytes(source)) + " more):");
  for (const auto& [ending, use] : spaces) {
    const double beyond = std::max(0.0, use.peak - use.left);
    const std::string label = std::string("space on ") + ending;
    say("  " + padded(label, 30) + formatBytes(beyond) + " beyond the " + formatBytes(use.left) +
        " left in OUT   target: at most " + std::to_string(static_cast<int>(ArchiveSpaceTarget * 100)) + "%" + " of it  " +
        verdict(beyond <= ArchiveSpaceTarget * use.left, "archives: " + label));
  }
}

// --- the run ----------------------------------------------------------------

const char* const Sections[] = {"small", "full", "fields", "every", "ordering", "memory",
                                "batch", "info", "tree",   "depth", "names",    "archives"};

[[noreturn]] void usage() {
  std::fputs(
      "usage: bench_report --work DIR [--jobs N] "
      "[small|full|fields|every|ordering|memory|batch|info|tree|depth|names|archives]...\n",
      stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--work" && i + 1 < argc) {
      options.work = argv[++i];
    } else if (word == "--jobs" && i + 1 < argc) {
      options.jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (options.jobs == 0) usage();
    } else if (std::find(std::begin(Sections), std::end(Sections), word) != std::end(Sections)) {
      options.sections.push_back(word);
    } else {
      usage();
    }
  }
  if (options.work.empty()) usage();
  options.work = absolute(options.work);
  if (options.jobs == 0) {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    options.jobs = cores < 1 ? 1 : static_cast<unsigned>(cores);
    if (options.jobs > MaxJobs) options.jobs = MaxJobs;
  }
  if (options.sections.empty()) options.sections.assign(std::begin(Sections), std::end(Sections));
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  makeDirectories(options.work);
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  std::printf("figconv benchmarks: %ld cores online, load average %.2f at the start\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), load);
  sayMachine(options);
  say("Each run: one process, timed with CLOCK_MONOTONIC from posix_spawn to waitpid.");
  say("Runs come in pairs that alternate A-B / B-A; a ratio is the median of the pairs' ratios.");
  // A section that fails says why and the others still run.
  int status = 0;
  for (const auto& section : options.sections) {
    try {
      if (section == "small") smallSection(options);
      if (section == "full") fullSection(options);
      if (section == "fields") fieldsSection();
      if (section == "every") everySection(options.jobs);
      if (section == "ordering") orderingSection();
      if (section == "memory") memorySection(options);
      if (section == "batch") batchSection(options);
      if (section == "info") infoSection(options);
      if (section == "tree") treeSection(options);
      if (section == "depth") depthSection(options);
      if (section == "names") namesSection(options);
      if (section == "archives") archivesSection(options);
    } catch (const std::exception& e) {
      say("  " + section + " failed: " + e.what());
      status = 1;
    }
  }
  say("");
  if (missedTargets.empty()) {
    say("Every target above was met.");
  } else {
    say(std::to_string(missedTargets.size()) + " target(s) MISSED:");
    for (const auto& what : missedTargets) say("  " + what);
  }
  return status;
}
