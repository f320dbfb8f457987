// tree_floor [-j N] [--keep-identical] SRC OUT SIZES
//
// The least a correct batch conversion of a tree must do, which figtool
// batch is measured against: walk SRC by descriptor (openat, no link
// followed), read every *.fgz figure whole, and for each figure that batch
// gives an output write one of the same size into the mirrored folder of
// OUT, through an exclusive temporary (O_CREAT | O_EXCL) and a rename.
// Nothing is converted: SIZES, made beforehand from an OUT that figtool
// batch wrote, holds a line "FOLDER/NAME.txt<TAB>BYTES" per output (the
// path relative to OUT), and the output is that many bytes. No manifest,
// no state, no lock.
//
// With --keep-identical, the least a --force run over an unchanged tree
// must do when it keeps an output identical to the new stream: each
// figure is read, and so is its output, which is written again only when
// its size is not the one expected.
//
// N worker threads (default 1) take whole folders from a shared queue: a
// worker lists its folder, queues the subfolders it finds, and converts
// the folder's figures, so that each worker writes into a folder of its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t ReadChunk = 1 << 16;

struct Run {
  int source = -1;  // SRC's descriptor
  int output = -1;  // OUT's descriptor
  std::unordered_map<std::string, std::size_t> sizes;
  std::vector<char> stream;  // bytes of the largest output, written from here
  bool keepIdentical = false;

  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> folders;  // relative to SRC, "" for SRC itself, else ending in '/'
  std::size_t busy = 0;             // folders taken and not yet done
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tree_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool isFigureName(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > 4 && std::strcmp(name + length - 4, ".fgz") == 0;
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(what);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Reads a file whole (a figure, as a converter must before it can write);
// false when it cannot be opened.
bool readWhole(int folder, const char* name, std::vector<char>& buffer, const std::string& what) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat s {};
  if (::fstat(fd, &s) != 0) fail(what);
  buffer.resize(static_cast<std::size_t>(s.st_size) + ReadChunk);
  std::size_t have = 0;
  for (;;) {
    if (have == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(what);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  buffer.resize(have);
  return true;
}

void convertFolder(Run& run, const std::string& relative, unsigned worker, std::size_t& serial) {
  const char* at = relative.empty() ? "." : relative.c_str();
  const int source = ::openat(run.source, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) fail("cannot open SRC/" + relative);
  if (!relative.empty() && ::mkdirat(run.output, at, 0777) != 0 && errno != EEXIST) {
    fail("cannot make OUT/" + relative);
  }
  const int output = ::openat(run.output, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (output < 0) fail("cannot open OUT/" + relative);

  DIR* listing = ::fdopendir(::dup(source));
  if (listing == nullptr) fail("cannot list SRC/" + relative);
  std::vector<std::string> figures;
  std::vector<std::string> subfolders;
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat s {};
      if (::fstatat(source, name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(s.st_mode) ? DT_DIR : S_ISREG(s.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      subfolders.push_back(relative + name + "/");
    } else if (type == DT_REG && isFigureName(name)) {
      figures.emplace_back(name);
    }
  }
  ::closedir(listing);
  {
    const std::lock_guard<std::mutex> hold(run.lock);
    for (auto& folder : subfolders) run.folders.push_back(std::move(folder));
  }
  run.changed.notify_all();

  std::vector<char> figure, existing;
  for (const std::string& name : figures) {
    if (!readWhole(source, name.c_str(), figure, "cannot read SRC/" + relative + name)) {
      fail("cannot open SRC/" + relative + name);
    }
    const std::string outputName = name.substr(0, name.size() - 4) + ".txt";
    const auto size = run.sizes.find(relative + outputName);
    if (size == run.sizes.end()) continue;  // batch writes no output for it
    if (run.keepIdentical) {
      if (readWhole(output, outputName.c_str(), existing,
                    "cannot read OUT/" + relative + outputName) &&
          existing.size() == size->second) {
        continue;
      }
    }
    const std::string temporary =
        ".floor-" + std::to_string(worker) + "-" + std::to_string(serial++) + ".tmp";
    const int fd = ::openat(output, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot make OUT/" + relative + temporary);
    writeAll(fd, run.stream.data(), size->second, "cannot write OUT/" + relative + temporary);
    if (::close(fd) != 0) fail("cannot write OUT/" + relative + temporary);
    if (::renameat(output, temporary.c_str(), output, outputName.c_str()) != 0) {
      fail("cannot rename OUT/" + relative + temporary);
    }
  }
  ::close(output);
  ::close(source);
}

void work(Run& run, unsigned worker) {
  std::size_t serial = 0;
  for (;;) {
    std::string folder;
    {
      std::unique_lock<std::mutex> hold(run.lock);
      run.changed.wait(hold, [&] { return !run.folders.empty() || run.busy == 0; });
      if (run.folders.empty()) return;  // nothing queued and nobody left to queue more
      folder = std::move(run.folders.front());
      run.folders.pop_front();
      ++run.busy;
    }
    convertFolder(run, folder, worker, serial);
    {
      const std::lock_guard<std::mutex> hold(run.lock);
      --run.busy;
    }
    run.changed.notify_all();
  }
}

void readSizes(Run& run, const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  std::size_t largest = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    const std::size_t size = std::strtoull(line.c_str() + tab + 1, nullptr, 10);
    run.sizes.emplace(line.substr(0, tab), size);
    if (size > largest) largest = size;
  }
  run.stream.assign(largest, 'x');
}

[[noreturn]] void usage() {
  std::fputs("usage: tree_floor [-j N] [--keep-identical] SRC OUT SIZES\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = 1;
  int at = 1;
  if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
    jobs = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    at = 3;
  }
  Run run;
  if (argc > at && std::strcmp(argv[at], "--keep-identical") == 0) {
    run.keepIdentical = true;
    ++at;
  }
  if (jobs == 0 || argc - at != 3) usage();
  readSizes(run, argv[at + 2]);
  run.source = ::open(argv[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run.source < 0) fail(std::string("cannot open ") + argv[at]);
  if (::mkdir(argv[at + 1], 0777) != 0 && errno != EEXIST)
    fail(std::string("cannot make ") + argv[at + 1]);
  run.output = ::open(argv[at + 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run.output < 0) fail(std::string("cannot open ") + argv[at + 1]);
  run.folders.emplace_back();
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < jobs; ++i) workers.emplace_back(work, std::ref(run), i);
  work(run, 0);
  for (auto& worker : workers) worker.join();
  return 0;
}
