// Every sample and every figure that the tests and the fuzzers' seeds
// describe, whole and cut in half, gives through the C API the bytes and the
// status that figconv gives: converted from its bytes, from its file, and by
// a run of the whole program in its directory, all with one converter reused
// from figure to figure.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"
#include "figconv/figconv.h"

namespace {

namespace fs = std::filesystem;
using figtest::ProgramOptions;
using figtest::ScratchDirectory;

// Writes the figures into dir/figures and returns their stems, sorted.
std::vector<std::string> writeFigures(ScratchDirectory& dir) {
  const fs::path source(FIGCONV_SOURCE_DIR);
  ProgramOptions options;
  options.program = FIGCONV_SEED_CORPUS_PROGRAM;
  options.arguments = {dir.path() + "/corpus"};
  for (const char* folder : {"examples", "src", "tests", "tests/e2e", "tests/robustness"}) {
    for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
      const std::string name = entry.path().filename().string();
      const bool described = entry.path().extension() == ".fig" ||
                             (name.size() > 9 && name.substr(name.size() - 9) == "_test.cpp") ||
                             entry.path().extension() == ".hpp";
      if (entry.is_regular_file() && described) options.arguments.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(figtest::runToFile(options).status, 0);
  const fs::path figures = fs::path(dir.path()) / "figures";
  fs::create_directories(figures);
  std::vector<fs::path> whole;
  for (const fs::path& folder : {source / "examples", fs::path(dir.path()) / "corpus/figures"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".fgz") whole.push_back(entry.path());
    }
  }
  std::vector<std::string> stems;
  for (const fs::path& path : whole) {
    const std::vector<std::uint8_t> bytes = figtest::readBinary(path.string());
    const std::string stem = path.stem().string();
    fs::copy_file(path, figures / (stem + ".fgz"), fs::copy_options::overwrite_existing);
    dir.write("figures/" + stem + "_cut.fgz",
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    stems.push_back(stem);
    stems.push_back(stem + "_cut");
  }
  std::sort(stems.begin(), stems.end());
  return stems;
}

std::string streamOf(const figconv_converter* converter) {
  std::size_t size = 0;
  const unsigned char* data = figconv_stream(converter, &size);
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(CApiSameAsProgram, EverySampleAndFixtureFigure) {
  // The program is only the reference here, run natively: hundreds of runs
  // under an emulator (valgrind, in CI) would test nothing more of it.
  ::unsetenv("FIGCONV_TEST_EMULATOR");
  ScratchDirectory dir;
  const std::vector<std::string> stems = writeFigures(dir);
  ASSERT_GT(stems.size(), 100u);
  const std::string figures = dir.path() + "/figures";
  figconv_converter* converter = figconv_create();
  ASSERT_NE(converter, nullptr);
  int runtimeErrors = 0;
  for (const std::string& stem : stems) {
    ProgramOptions options;
    options.directory = figures;
    options.arguments = {stem};
    const figtest::ProgramResult expected = figtest::runToFile(options);
    if (expected.status != 0) ++runtimeErrors;
    figconv_result result{};

    const std::vector<std::uint8_t> bytes = figtest::readBinary(figures + "/" + stem + ".fgz");
    ASSERT_EQ(figconv_convert(converter, bytes.data(), bytes.size(), stem.c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(result.status, expected.status) << stem << " from its bytes";
    EXPECT_EQ(streamOf(converter), expected.output) << stem << " from its bytes";
    EXPECT_EQ(result.bytes_written, expected.output.size()) << stem;
    EXPECT_EQ(result.end, expected.status == 0 ? FIGCONV_END_NORMAL : FIGCONV_END_RUNTIME_ERROR)
        << stem;
    EXPECT_EQ(result.error_number % 256, expected.status) << stem;

    ASSERT_EQ(figconv_convert_file(converter, (figures + "/" + stem + ".fgz").c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(result.status, expected.status) << stem << " from its file";
    EXPECT_EQ(streamOf(converter), expected.output) << stem << " from its file";

    ASSERT_EQ(figconv_run(converter, stem.data(), stem.size(), figures.c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(result.status, expected.status) << stem << " by a run";
    EXPECT_EQ(streamOf(converter), expected.output) << stem << " by a run";
  }
  EXPECT_GT(runtimeErrors, 0) << "the cut figures end with run-time errors";

  // No argument, and a figure that is not there.
  for (const std::string line : {"", "missing"}) {
    ProgramOptions options;
    options.directory = figures;
    if (!line.empty()) options.arguments = {line};
    const figtest::ProgramResult expected = figtest::runToFile(options);
    figconv_result result{};
    ASSERT_EQ(figconv_run(converter, line.data(), line.size(), figures.c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(result.status, expected.status) << line;
    EXPECT_EQ(streamOf(converter), expected.output) << line;
    EXPECT_EQ(result.end, line.empty() ? FIGCONV_END_NO_ARGUMENT : FIGCONV_END_NORMAL);
  }
  figconv_free(converter);
}

}  // namespace
