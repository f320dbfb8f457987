// The whole program on the largest figure there can be -- all four tables at
// 32767 records with random attributes and 255-byte strings -- with standard
// output on a file, next to a program that only writes the same bytes in the
// same 128-byte pieces. Each iteration is one process; the counters show the
// child's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "figure_builder.hpp"

namespace {

// The static is initialised on the first call, so one directory serves the whole process and later
// calls return the same path.
std::string workDirectory() {
  static const std::string dir = [] {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/figconv-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    return std::string(pattern);
  }();
  return dir;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The figure, once: a description of 4 x 32767 records with random bytes
// for every attribute and flag, and strings of 255 bytes.
void makeFullFigure() {
  // The benchmark library may call a benchmark function several times while it settles on an
  // iteration count; the flag keeps that from rebuilding the figure.
  static bool made = false;
  if (made) return;
  std::mt19937 random(20261220);
  auto byte = [&random] { return std::to_string(random() % 256); };
  // The cast to int comes before the subtraction so that the result can go negative: a draw of 0
  // gives "-100000.25", 199999 gives "99999.25".
  auto real = [&random] {
    return std::to_string(static_cast<int>(random() % 200000) - 100000) + ".25";
  };
  // The four counts must agree with the four record loops below.
  std::string d = "countline \"32767,32767,32767,32767,\"\n";
  for (int i = 0; i < 32767; ++i) {
    d += "line x1=" + real() + " y1=" + real() + " x2=" + real() + " y2=" + real() +
         " lt=" + byte() + " lc=" + byte() + " ly=" + byte() + " flagsA=" + byte() +
         " flagsB=" + byte() + "\n";
  }
  for (int i = 0; i < 32767; ++i) {
    // scaled covers the signed 16-bit range, -32768 to 32767. The fixed values take the draw's 32
    // bits as signed, so 4294967295 becomes -1.
    d += "circle real1=" + real() + " real2=" + real() + " real3=" + real() +
         " scaled=" + std::to_string(static_cast<int>(random() % 65536) - 32768) +
         " fixed1=" + std::to_string(static_cast<std::int32_t>(random())) +
         " fixed2=" + std::to_string(static_cast<std::int32_t>(random())) +
         " fixed3=" + std::to_string(static_cast<std::int32_t>(random())) + " lt=" + byte() +
         " lc=" + byte() + " ly=" + byte() + " flags=" + byte() + "\n";
  }
  for (int i = 0; i < 32767; ++i) {
    d += "point x=" + real() + " y=" + real() + " ly=" + byte() + " pn=" + byte() +
         " flags=" + byte() + "\n";
  }
  for (int i = 0; i < 32767; ++i) {
    d += "text x1=" + real() + " y1=" + real() + " x2=" + real() + " y2=" + real() +
         " cn=" + byte() + " ly=" + byte() + " sub=" + byte() + " kind=" + byte() + "\n";
  }
  for (int i = 0; i < 32767; ++i) {
    std::string text;
    // Only the letters A to Z are drawn, so no quote or line break can end the quoted string
    // early.
    for (int k = 0; k < 255; ++k) text += 'A' + static_cast<char>(random() % 26);
    d += "string \"" + text + "\"\n";
  }
  writeFile(workDirectory() + "/full.fgz", figtest::buildFigure(d));
  // Set last, so that an exception while building or writing leaves the next call to try again.
  made = true;
}

struct ChildRun {
  double seconds;
  // ru_maxrss as wait4 delivers it, which Linux counts in KiB.
  long peakKib;
  int status;
};

// The output is opened before the child changes directory, but execv comes after, so a relative
// program path would be looked up in the work directory. execv does not search PATH.
ChildRun runChild(const std::vector<std::string>& command, const std::string& output) {
  std::vector<char*> argv;
  // The pointers refer to the strings in command, which has to stay unchanged until the exec.
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // The child leaves through _exit, which neither runs the parent's exit handlers nor flushes its
  // copied stdio buffers a second time.
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    if (::chdir(workDirectory().c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // A child ended by a signal has no exit code and is reported as -1, which callers treat as a
  // failure like any non-zero status.
  return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The peak is the largest over the iterations, not that of the last one.
void report(benchmark::State& state, const ChildRun& run, long& peak) {
  if (run.status != 0) state.SkipWithError("the child failed");
  state.SetIterationTime(run.seconds);
  if (run.peakKib > peak) peak = run.peakKib;
}

void FullFigureConversion(benchmark::State& state) {
  makeFullFigure();
  long peak = 0;
  for (auto _ : state) {
    // The child runs in the work directory, so "full" names the figure there without its
    // extension.
    report(state, runChild({FIGCONV_PROGRAM, "full"}, workDirectory() + "/stream"), peak);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  // Opening at the end makes tellg the file's size; each run truncates the stream, so this is the
  // last run's size.
  state.counters["stream_MiB"] =
      static_cast<double>(std::ifstream(workDirectory() + "/stream", std::ios::ate).tellg()) /
      1048576.0;
}

void ReplayOfTheSameWrites(benchmark::State& state) {
  makeFullFigure();
  const std::string stream = workDirectory() + "/stream";
  // An untimed conversion makes the stream here, so this benchmark also works when it is selected
  // alone. After SkipWithError the loop below runs no iteration.
  if (runChild({FIGCONV_PROGRAM, "full"}, stream).status != 0) state.SkipWithError("no stream");
  long peak = 0;
  for (auto _ : state) {
    // The copy goes to a file of its own, because opening the stream for output would truncate it
    // before the child could read it.
    report(state, runChild({FIGCONV_REPLAY_PROGRAM, stream}, workDirectory() + "/replayed"), peak);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

// Manual time makes the reported figure the child's wall time from report, leaving out this
// process's work between runs.
BENCHMARK(FullFigureConversion)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(ReplayOfTheSameWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
