// The tree's archive reader on arbitrary archive bytes: every member it
// tells of has a path that stays inside the folder it would be converted
// into, or a reason why it is refused; no member's data exceed the cap; and
// the figures of the archive, as figtool info takes them, are told without
// a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/code_page.hpp"
#include "tree/archive_figures.hpp"
#include "tree/archive_reader.hpp"

namespace {

[[noreturn]] void violated(const char* what, std::size_t size) {
  std::fprintf(stderr, "figconv fuzz: archive: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

#define ARCHIVE_CHECK(condition, size)            \
  do {                                            \
    if (!(condition)) violated(#condition, size); \
  } while (false)

using namespace figconv::tree;

// Small limits, so that a run is quick whatever the headers claim.
ArchiveOptions fuzzOptions() {
  ArchiveOptions options;
  options.memberCap = 1 << 16;
  options.limit = std::uint64_t{1} << 24;
  return options;
}

void checkPath(const ArchiveMember& member, std::size_t size) {
  const MemberPath& path = member.path;
  if (!path.reason.empty()) {
    ARCHIVE_CHECK(path.path.empty(), size);
    return;
  }
  ARCHIVE_CHECK(!path.components.empty(), size);
  ARCHIVE_CHECK(figreport::isUtf8(path.path), size);
  // No drive: a letter and ":" first.
  const std::string& first = path.components.front();
  ARCHIVE_CHECK(
      !(first.size() >= 2 && first[1] == ':' && std::isalpha(static_cast<unsigned char>(first[0]))),
      size);
  std::string joined;
  for (const std::string& component : path.components) {
    ARCHIVE_CHECK(!component.empty() && component != "." && component != "..", size);
    ARCHIVE_CHECK(component.size() <= MaxMemberNameBytes, size);
    ARCHIVE_CHECK(component.find('/') == std::string::npos, size);
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  ARCHIVE_CHECK(joined == path.path, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a file: the bytes go into one in memory.
  const int fd = memfd_create("archive", 0);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) {
      ::close(fd);
      return 0;
    }
    written += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);

  std::string why;
  if (std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(fd, fuzzOptions(), why)) {
    std::uint64_t ordinal = 0;
    bool readData = false;
    while (std::optional<ArchiveMember> member = reader->next()) {
      ARCHIVE_CHECK(member->ordinal == ordinal++, size);
      checkPath(*member, size);
      // Every other member's data are read, the rest skipped.
      readData = !readData;
      if (readData && member->type == MemberType::file) {
        const MemberData got = reader->read();
        ARCHIVE_CHECK(got.bytes.size() <= fuzzOptions().memberCap, size);
        ARCHIVE_CHECK(!got.cut || got.bytes.size() == fuzzOptions().memberCap, size);
      }
    }
    ::lseek(fd, 0, SEEK_SET);
    forEachArchiveFigure(
        fd, fuzzOptions(),
        [size](ArchiveFigure&& figure) {
          ARCHIVE_CHECK(!figure.convert || figure.member.path.reason.empty(), size);
          ARCHIVE_CHECK(figure.convert || !figure.reason.empty(), size);
          (void)archiveFigureJson(figure, "a", nullptr).dump();  // throws on a raw byte string
          return true;
        },
        why);
  }
  ::close(fd);
  return 0;
}
