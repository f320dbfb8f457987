/*
 * Draws random figures as text descriptions, one record to a line, and has figtest::buildFigure
 * turn each description into the bytes of a figure. Each public function that makes figures starts
 * its own RecordDrawer from a fixed seed, so no state passes between calls. Three of them return a
 * single figure in memory, while writeFigureTree draws many from one generator and stores them
 * through writeFile in nested directories.
 */
#include "bench_figures.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

#include "figure_builder.hpp"

namespace figbench {

namespace {

constexpr int MaxCount = 32767;
constexpr std::size_t MaxRecordsInTreeFigure = 400;

// Draws the fields of records; every figure of the benchmarks is made by one.
class RecordDrawer {
 public:
  explicit RecordDrawer(std::uint32_t seed) : random_(seed) {}

  std::string byte() { return std::to_string(random_() % 256); }
  // From -100000.25 to 99999.25: a draw of 0 gives the first and 199999 the last. The quarter is
  // exact in binary floating point.
  std::string real() {
    return std::to_string(static_cast<int>(random_() % 200000) - 100000) + ".25";
  }
  std::string fixed() { return std::to_string(static_cast<std::int32_t>(random_())); }
  std::string scaled() { return std::to_string(static_cast<int>(random_() % 65536) - 32768); }
  std::size_t below(std::size_t n) { return random_() % n; }
  // At least 0 and below 1. The standard fixes the sequence of mt19937 but not the algorithm of
  // this distribution, so another standard library may give other values.
  double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

  std::string line() {
    return "line x1=" + real() + " y1=" + real() + " x2=" + real() + " y2=" + real() +
           " lt=" + byte() + " lc=" + byte() + " ly=" + byte() + " flagsA=" + byte() +
           " flagsB=" + byte() + "\n";
  }
  std::string circle() {
    return "circle real1=" + real() + " real2=" + real() + " real3=" + real() +
           " scaled=" + scaled() + " fixed1=" + fixed() + " fixed2=" + fixed() +
           " fixed3=" + fixed() + " lt=" + byte() + " lc=" + byte() + " ly=" + byte() +
           " flags=" + byte() + "\n";
  }
  std::string point() {
    return "point x=" + real() + " y=" + real() + " ly=" + byte() + " pn=" + byte() +
           " flags=" + byte() + "\n";
  }
  std::string text() {
    return "text x1=" + real() + " y1=" + real() + " x2=" + real() + " y2=" + real() +
           " cn=" + byte() + " ly=" + byte() + " sub=" + byte() + " kind=" + byte() + "\n";
  }
  std::string string(std::size_t length) {
    std::string letters;
    for (std::size_t k = 0; k < length; ++k) letters += static_cast<char>('A' + random_() % 26);
    return "string \"" + letters + "\"\n";
  }

  // A whole description with these counts; strings of stringLength bytes,
  // or of random lengths below 40 when stringLength is 0.
  std::string figure(const int (&counts)[4], std::size_t stringLength) {
    // The four counts come first and must equal the numbers of records the loops below append, in
    // the same order.
    std::string d = "countline \"" + std::to_string(counts[0]) + "," + std::to_string(counts[1]) +
                    "," + std::to_string(counts[2]) + "," + std::to_string(counts[3]) + ",\"\n";
    for (int i = 0; i < counts[0]; ++i) d += line();
    for (int i = 0; i < counts[1]; ++i) d += circle();
    for (int i = 0; i < counts[2]; ++i) d += point();
    for (int i = 0; i < counts[3]; ++i) d += text();
    // One string for each text, after all the texts. below(40) can return 0, so empty strings
    // occur.
    for (int i = 0; i < counts[3]; ++i) d += string(stringLength ? stringLength : below(40));
    return d;
  }

 private:
  // Every draw advances this state: adding, removing or reordering one changes all that follows
  // under the same seed.
  std::mt19937 random_;
};

// Makes one level only, so the parent must exist. EEXIST is accepted because figures share
// directories and a root may be used again.
void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path);
  }
}

}  // namespace

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check covers opening,
  // writing and flushing.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> fullFigure() {
  RecordDrawer drawer(20261220);
  const int counts[4] = {MaxCount, MaxCount, MaxCount, MaxCount};
  return figtest::buildFigure(drawer.figure(counts, 255));
}

std::vector<std::uint8_t> capacityFigure() {
  RecordDrawer drawer(19900);
  const int counts[4] = {900, 300, 100, 100};
  return figtest::buildFigure(drawer.figure(counts, 255));
}

std::vector<std::uint8_t> largeFigure(std::size_t index) {
  RecordDrawer drawer(static_cast<std::uint32_t>(570000 + index));
  const int counts[4] = {2600, 1700, 1000, 500};
  return figtest::buildFigure(drawer.figure(counts, 0));
}

// The parent of root must exist, and files already below root are not removed. The returned
// directories are sorted and without duplicates, as they come from a set.
std::vector<std::string> writeFigureTree(const std::string& root, std::size_t count) {
  // One drawer serves the whole tree, so a figure depends on all draws before it; a larger count
  // leaves the earlier figures as they were.
  RecordDrawer drawer(4242);
  std::set<std::string> directories;
  makeDirectory(root);
  for (std::size_t i = 0; i < count; ++i) {
    // Depth 0 to 3 in turn: a few figures at the top, the most at the leaves.
    std::string directory = ".";
    // Of every eight figures one has depth 0, two depth 1, two depth 2 and three depth 3. For i =
    // 21 the remainder is 5, so the depth is 3 and the directory is group3/part1/sheet1.
    const std::size_t depth = i % 8 == 0 ? 0 : i % 8 <= 2 ? 1 : i % 8 <= 4 ? 2 : 3;
    if (depth >= 1) directory = "group" + std::to_string(i / 7 % 5);
    if (depth >= 2) directory += "/part" + std::to_string(i / 11 % 4);
    if (depth >= 3) directory += "/sheet" + std::to_string(i / 13 % 5);
    std::string path = root;
    if (directory != ".") {
      std::size_t slash = 0;
      // Makes the parents from the top down, here group3 and then group3/part1, before the full
      // path after the loop.
      while ((slash = directory.find('/', slash + 1)) != std::string::npos) {
        makeDirectory(root + "/" + directory.substr(0, slash));
      }
      makeDirectory(root + "/" + directory);
      path += "/" + directory;
    }
    directories.insert(directory);
    // Log-uniform total from 1 to MaxRecordsInTreeFigure, spread over the
    // four tables at random.
    const auto total = static_cast<std::size_t>(
        std::exp(drawer.uniform() * std::log(static_cast<double>(MaxRecordsInTreeFigure))));
    // A uniform draw of 0.25 gives a total of 4 and one of 0.75 gives 89, so small figures
    // prevail.
    int counts[4] = {0, 0, 0, 0};
    // Each step adds one record to a random table, so the counts sum to the total, and a figure
    // has at least one record.
    for (std::size_t r = 0; r < (total < 1 ? 1 : total); ++r) ++counts[drawer.below(4)];
    char name[32];
    std::snprintf(name, sizeof name, "/fig%04zu.fgz", i);
    writeFile(path + name, figtest::buildFigure(drawer.figure(counts, 0)));
  }
  return {directories.begin(), directories.end()};
}

}  // namespace figbench
