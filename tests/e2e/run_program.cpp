#include "e2e/run_program.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace figtest {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "figconv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);  // an unprivileged child must be able to enter it
}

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

std::vector<std::string> programCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  if (const char* emulator = std::getenv("FIGCONV_TEST_EMULATOR")) {
    std::istringstream words(emulator);
    std::string word;
    while (words >> word) command.push_back(word);
  }
  const char* program = std::getenv("FIGCONV_TEST_PROGRAM");
  command.push_back(program ? program : FIGCONV_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The program, copied once into a directory that every user may enter: the
// build tree may sit where an ordinary user cannot reach it.
std::string programForAnyUser(const std::string& program) {
  static ScratchDirectory shared;
  static const std::string copy = [&program] {
    const std::string path = shared.path() + "/" + fs::path(program).filename().string();
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
  }();
  return copy;
}

pid_t startProgram(const ProgramOptions& options, int standardOutput) {
  std::vector<std::string> command = programCommand(options.arguments);
  if (options.asUnprivilegedUser && ::geteuid() == 0) {
    const std::size_t program = command.size() - options.arguments.size() - 1;
    command[program] = programForAnyUser(command[program]);
  }
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;

  // The child: only async-signal-safe calls from here on.
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(standardOutput, 1);
  ::dup2(null, 2);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGINT, &defaults, nullptr);
  ::sigaction(SIGPIPE, &defaults, nullptr);
  ::signal(SIGXFSZ, options.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.fileSizeLimit >= 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.asUnprivilegedUser && ::geteuid() == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  }
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int waitForProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> readBinary(const std::string& path) {
  const std::string text = readFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

ProgramResult runToFile(const ProgramOptions& options) {
  ScratchDirectory out;
  const std::string path = out.path() + "/stdout";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  ProgramResult result;
  result.status = waitForProgram(startProgram(options, fd));
  ::close(fd);
  result.output = readFile(path);
  return result;
}

ProgramResult runToPipe(const ProgramOptions& options) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = startProgram(options, ends[1]);
  ::close(ends[1]);
  ProgramResult result;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
    if (got > 0)
      result.output.append(chunk, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      break;
  }
  ::close(ends[0]);
  result.status = waitForProgram(pid);
  return result;
}

}  // namespace figtest
