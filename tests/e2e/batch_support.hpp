// What the tests of figtool batch share: the sample figures, the manifest's
// rows, and the stream of a figure file converted as itself.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"

namespace figtest {

inline std::vector<std::uint8_t> example(const std::string& name) {
  return readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + name + ".fgz");
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

inline std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    result.push_back(line.substr(start, tab - start));
  }
  result.push_back(line.substr(start));
  return result;
}

// The rows of OUT/manifest.tsv by listed path, each its columns after the
// path (status, bytes, kind, reason); the header must be the documented one
// and the rows sorted.
using ManifestRows = std::map<std::string, std::vector<std::string>>;
inline ManifestRows manifestRows(const std::string& out) {
  const std::vector<std::string> all = lines(readFile(out + "/manifest.tsv"));
  ManifestRows rows;
  EXPECT_FALSE(all.empty());
  if (all.empty()) return rows;
  EXPECT_EQ(all[0], "path\tstatus\tbytes\tkind\treason");
  EXPECT_TRUE(std::is_sorted(all.begin() + 1, all.end()));
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::vector<std::string> row = columns(all[i]);
    EXPECT_EQ(row.size(), 5u) << all[i];
    const std::string path = row[0];
    row.erase(row.begin());
    rows[path] = row;
  }
  return rows;
}

// The figure file's own stream, with its name shown: what figconv writes for
// a copy of it under a plain name, with that name replaced in the "#" line.
inline std::string ownStream(const std::string& figure) {
  ScratchDirectory copy;
  copy.write("f.fgz", readBinary(figure));
  std::string stream = runToFile(ProgramOptions{copy.path(), {"f"}}).output;
  const std::string file = std::filesystem::path(figure).filename().string();
  if (stream.compare(0, 6, "#f.fgz") == 0) {
    stream.replace(0, 6, "#" + file.substr(0, file.size() - 4) + ".fgz");
  }
  return stream;
}

}  // namespace figtest
