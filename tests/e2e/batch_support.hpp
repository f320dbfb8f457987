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

// A state file of batch's (one per output folder) as two runs into two
// OUTs agree on it: each entry without what only one OUT has (the output's
// inode and modification time, when the entry was written, the check of
// the line). Every other file as it is.
inline std::string comparableBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.filename() != ".figtool-batch.state") return bytes;
  std::string result;
  std::istringstream in(bytes);
  std::string line;
  for (bool header = true; std::getline(in, line); header = false) {
    if (!header) {
      std::size_t tab = 0;
      for (int column = 0; column < 14 && tab != std::string::npos; ++column) {
        tab = line.find('\t', tab + (column > 0 ? 1 : 0));
      }
      if (tab != std::string::npos) line.erase(tab);
    }
    result += line + "\n";
  }
  return result;
}

// Every regular file below out but the lock, by its path relative to out:
// its bytes, comparable from one OUT to another.
inline std::map<std::string, std::string> comparableFilesBelow(const std::string& out) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".figtool-batch.lock") continue;
    files[std::filesystem::relative(entry.path(), out).string()] =
        comparableBytes(entry.path(), readFile(entry.path().string()));
  }
  return files;
}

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
