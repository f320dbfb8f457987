// The scratch directories and file reading of the tests, on every system
// (declared in e2e/run_program.hpp, beside the program runs, which are
// POSIX's alone).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "e2e/run_program.hpp"

#ifdef _WIN32
#include <process.h>

#include <atomic>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace figtest {

namespace fs = std::filesystem;

#ifdef _WIN32
ScratchDirectory::ScratchDirectory() {
  // No mkdtemp: a name of the process and a count, taken by the first
  // create_directory that makes it.
  static std::atomic<unsigned> count{0};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate =
        base / ("figconv-test-" + std::to_string(::_getpid()) + "-" + std::to_string(count++));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made in " + base.string());
}
#else
ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "figconv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);  // an unprivileged child must be able to enter it
}
#endif

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Make everything writable again first, so a test's read-only parts go too.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
  const fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
}

void ScratchDirectory::makeDirectory(const std::string& relative) {
  fs::create_directories(fs::path(path_) / relative);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> readBinary(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace figtest
