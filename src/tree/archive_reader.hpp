// Figures read inside archives, without unpacking them: an LHA (levels 0 to
// 2, the methods libarchive decodes), ZIP (stored or deflated) or tar
// (ustar, pax, GNU) archive, a tar plain or compressed with gzip, bzip2, xz
// or zstd, read member after member from an open file. No other format or
// filter is enabled: no mtree (it opens files by paths written in the
// archive), no raw data, and no filter that would run an external program.
//
// The reader is built only with libarchive (FIGCONV_HAS_ARCHIVES);
// archivesSupported() (tree/archive_names.hpp) tells either build whether
// it reads archives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figure/figure_tables.hpp"
#include "tree/archive_names.hpp"

namespace figconv::tree {

// The most bytes a figure file can have that the converter takes anything
// from: the two header blocks, every record of the four tables at their
// largest counts, each string but the last at its largest (65536 bytes and
// its terminator) and the last string's kept bytes and terminator; bytes
// past them are read and dropped. A member is read up to this and one byte
// more, and the rest of it is skipped.
constexpr std::uint64_t MaxFigureFileBytes =
    2 * HeaderBlockSize + MaxLines * LineRecordSize + MaxCircles * CircleRecordSize +
    MaxPoints * PointRecordSize + MaxTexts * TextRecordSize + (MaxTexts - 1) * (65536 + 1) +
    (MaxTextLength + 1);
constexpr std::uint64_t MemberReadCap = MaxFigureFileBytes + 1;

// The default limit on the decompressed bytes of one archive: 64 GiB.
constexpr std::uint64_t DefaultArchiveLimit = std::uint64_t{64} << 30;

struct ArchiveOptions {
  MemberNames names = MemberNames::automatic;
  // Once the bytes decompressed from the archive (by its compression
  // filter, or by the members' methods) pass this, the archive ends with the
  // reason archive_limit.
  std::uint64_t limit = DefaultArchiveLimit;
  // The most bytes of one member that read() gives (tests make it small).
  std::uint64_t memberCap = MemberReadCap;
};

enum class MemberType { file, folder, link, hardLink, device, other };

struct ArchiveMember {
  std::string nameBytes;      // the name as the archive holds it
  bool declaredUtf8 = false;  // the archive says the name is UTF-8
  MemberPath path;            // decoded and checked
  MemberType type = MemberType::file;
  std::optional<std::uint64_t> size;  // as the header says
  std::optional<std::int64_t> mtime;  // seconds since 1970
  bool encrypted = false;
  std::uint64_t ordinal = 0;  // from 0, in archive order
};

// What reading a member's data gave.
struct MemberData {
  std::vector<std::uint8_t> bytes;  // at most the member cap of them
  bool cut = false;  // the member holds more than the cap: the rest was skipped, unchecked
  // Empty when the data were read whole and sound; otherwise encrypted,
  // unsupported_method, damaged_data, archive_ends_early or archive_limit.
  std::string reason;
  std::string message;  // libarchive's words for a failure
};

// How the archive ended: its end, or a failure that leaves the members
// after it unread.
struct ArchiveEnd {
  std::string reason;   // empty at the archive's end
  std::string message;  // libarchive's words
};

class ArchiveReader {
 public:
  // Reads the archive from fd, open for reading at its start; the reader
  // never closes it. Fails (nothing, with the words why in `why`) when the
  // file is no archive of the formats above.
  static std::unique_ptr<ArchiveReader> open(int fd, const ArchiveOptions& options,
                                             std::string& why);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  ArchiveFormat format() const;
  // Whether the archive has a compression filter (a .tar.gz, ...).
  bool compressed() const;

  // The next member, or nothing at the archive's end or at a failure
  // (end() then tells which).
  std::optional<ArchiveMember> next();
  const ArchiveEnd& end() const;

  // The current member's data, up to the member cap (MemberReadCap). Members of a
  // compressed archive whose data are skipped are read through and counted
  // against the limit; others are skipped without decompressing. Call at
  // most once per member; a member left unread is skipped by next().
  MemberData read();

  // The decompressed bytes counted against the limit so far.
  std::uint64_t decompressedBytes() const;

  struct State;

 private:
  explicit ArchiveReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace figconv::tree
