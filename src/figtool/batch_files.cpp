#include "figtool/batch_files.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "figtool/batch_tree.hpp"

namespace figtool {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxFileNameLength = 255;
constexpr std::string_view StateHeader = "figtool batch state 1\n";

std::string hiddenName(std::string_view figureFileName, std::string_view suffix) {
  std::string name = ".";
  if (1 + figureFileName.size() + suffix.size() <= MaxFileNameLength) {
    name += figureFileName;
  } else {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, pathHash(figureFileName));
    name += hex;
  }
  name += suffix;
  return name;
}

std::FILE* openFile(const fs::path& path, bool forWriting) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), forWriting ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), forWriting ? "wb" : "rb");
#endif
}

std::string systemWords(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string stateFileName(std::string_view figureFileName) {
  return hiddenName(figureFileName, ".state");
}

std::string temporaryFileName(std::string_view figureFileName) {
  return hiddenName(figureFileName, ".tmp");
}

std::string encodeState(std::string_view figureFileName, const FigureState& state) {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%" PRId64 " %" PRId64 " %d %" PRIu64 " %d\n",
                state.figureSize, state.figureTime, state.status, state.streamSize,
                state.read ? 1 : 0);
  std::string text(StateHeader);
  text += manifestPath(figureFileName);
  text += '\n';
  text += numbers;
  return text;
}

std::optional<FigureState> decodeState(std::string_view figureFileName, std::string_view text) {
  std::string expectedStart(StateHeader);
  expectedStart += manifestPath(figureFileName);
  expectedStart += '\n';
  if (text.size() <= expectedStart.size() ||
      text.compare(0, expectedStart.size(), expectedStart) != 0 || text.back() != '\n') {
    return std::nullopt;
  }
  const std::string numbers(text.substr(expectedStart.size()));
  FigureState state;
  int read = 0;
  int consumed = 0;
  if (std::sscanf(numbers.c_str(), "%" SCNd64 " %" SCNd64 " %d %" SCNu64 " %d\n%n",
                  &state.figureSize, &state.figureTime, &state.status, &state.streamSize, &read,
                  &consumed) != 5 ||
      static_cast<std::size_t>(consumed) != numbers.size() || state.status < 0 ||
      state.status > 255 || (read != 0 && read != 1)) {
    return std::nullopt;
  }
  state.read = read == 1;
  return state;
}

std::optional<FileStamp> fileStamp(const fs::path& path) {
#ifndef _WIN32
  // One call for both, where the system has it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                           static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return FileStamp{static_cast<std::int64_t>(st.st_size), nanoseconds};
#else
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(size),
                   static_cast<std::int64_t>(time.time_since_epoch().count())};
#endif
}

std::string writeWholeFile(const fs::path& path, const char* data, std::size_t size,
                           bool mayExist) {
  // A new file rather than one cut to nothing: cutting a file with data in
  // it makes some file systems write the new data out at once when it is
  // closed.
  std::error_code ignored;
  if (mayExist) fs::remove(path, ignored);
  std::FILE* file = openFile(path, true);
  if (file == nullptr) return systemWords(errno);
  // Unbuffered: the stream goes out in one write, straight from memory.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::size_t written = 0;
  int error = 0;
  while (written < size) {
    errno = 0;
    written += std::fwrite(data + written, 1, size - written, file);
    if (written < size) {
      if (errno != EINTR) {
        error = errno != 0 ? errno : EIO;
        break;
      }
      std::clearerr(file);
    }
  }
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 ? std::string() : systemWords(error);
}

std::string replaceFile(const fs::path& target, const fs::path& temporary, const char* data,
                        std::size_t size, bool mayExist) {
  std::string failure = writeWholeFile(temporary, data, size, mayExist);
  if (failure.empty()) {
    std::error_code error;
    // A rename over an existing file makes some file systems (ext4) write the
    // new file's data out at once, which costs more than the conversion;
    // with the old file gone first the data goes out whenever the system
    // likes. Meanwhile a reader finds the file missing, never in part.
    if (mayExist) fs::remove(target, error);
    fs::rename(temporary, target, error);
    if (!error) return failure;
    failure = error.message();
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return failure;
}

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
  std::FILE* file = openFile(path, false);
  if (file == nullptr) return std::nullopt;
  std::string text(limit + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || got > limit) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace figtool
