// Every figure that the fuzzers' seed corpus holds: the samples' and the
// tests' descriptions, the built-in seeds and their cuts, as the seed-corpus
// writer (FIGCONV_SEED_CORPUS_PROGRAM) gives them, and the two samples.
// For tests that set figtool's answers against figconv's on many figures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_program.hpp"

namespace figtest {

// The sources whose descriptions the writer takes figures from.
inline std::vector<std::string> seedSources() {
  namespace fs = std::filesystem;
  std::vector<std::string> sources;
  const fs::path root = FIGCONV_SOURCE_DIR;
  for (const char* folder : {"examples", "src/driver", "src/figure", "src/output", "src/ordering",
                             "src/figtool", "tests", "tests/e2e", "tests/robustness"}) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const bool test = name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
      // Test support headers hold fixtures too (the hints' figure).
      const bool support =
          std::string_view(folder) == "tests" && entry.path().extension() == ".hpp";
      if (test || support || entry.path().extension() == ".fig") {
        sources.push_back(entry.path().string());
      }
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

// Each seed is six control bytes and then the figure file's bytes.
inline std::set<std::vector<std::uint8_t>> seedFigures() {
  namespace fs = std::filesystem;
  using Bytes = std::vector<std::uint8_t>;
  ScratchDirectory corpus;
  ProgramOptions options;
  options.program = FIGCONV_SEED_CORPUS_PROGRAM;
  options.arguments = {corpus.path()};
  for (const std::string& source : seedSources()) options.arguments.push_back(source);
  const ProgramResult run = runToFile(options);
  EXPECT_EQ(run.status, 0);
  std::set<Bytes> figures;
  for (const auto& entry : fs::directory_iterator(fs::path(corpus.path()) / "conversion")) {
    const Bytes seed = readBinary(entry.path().string());
    if (seed.size() >= 6) figures.insert(Bytes(seed.begin() + 6, seed.end()));
  }
  for (const char* sample : {"plan.fgz", "site.fgz"}) {
    figures.insert(readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + sample));
  }
  return figures;
}

}  // namespace figtest
