#include "tree/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <array>

#include "tree/kinds.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t ReadBlock = 64 * 1024;

// libarchive takes names through the character set of the thread's
// locale; under a UTF-8 locale every name reaches the reader: a name that
// the format declares UTF-8 (ZIP's flag, a pax header) as UTF-8, a ZIP or
// tar name without one as its bytes, and an LHA name, which libarchive
// always converts, from ISO-8859-1 (one character per byte, undone below).
// Every call into libarchive runs under it, on whatever thread, and the
// process's own locale is left alone.
class ArchiveLocale {
 public:
  ArchiveLocale() {
    static const locale_t utf8 =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8);
  }
  ~ArchiveLocale() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  ArchiveLocale(const ArchiveLocale&) = delete;
  ArchiveLocale& operator=(const ArchiveLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// An LHA name as libarchive gives it, each byte of the archive as the
// character U+0000 to U+00FF in UTF-8, as those bytes again; nothing when a
// character is above U+00FF (the header declared a code page of its own,
// and the name is text already).
std::optional<std::string> latin1Bytes(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      bytes += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

using Support = int (*)(struct archive*);

// A filter whose support function answers ARCHIVE_WARN would run an
// external program, libarchive having been built without its library: it
// is tried on an archive object of its own first and enabled only when
// libarchive decodes it itself.
bool builtIn(Support support) {
  struct archive* trial = archive_read_new();
  if (trial == nullptr) return false;
  const bool own = support(trial) == ARCHIVE_OK;
  archive_read_free(trial);
  return own;
}

void enableFormatsAndFilters(struct archive* a) {
  archive_read_support_format_lha(a);
  archive_read_set_format_option(a, "lha", "hdrcharset", "ISO-8859-1");
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  for (const Support filter :
       {&archive_read_support_filter_gzip, &archive_read_support_filter_bzip2,
        &archive_read_support_filter_xz, &archive_read_support_filter_zstd}) {
    if (builtIn(filter)) filter(a);
  }
}

std::optional<ArchiveFormat> formatOf(int code) {
  switch (code & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_LHA: return ArchiveFormat::lha;
    case ARCHIVE_FORMAT_ZIP: return ArchiveFormat::zip;
    case ARCHIVE_FORMAT_TAR: return ArchiveFormat::tar;
    default: return std::nullopt;
  }
}

MemberType typeOf(struct archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return MemberType::hardLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return MemberType::file;
    case AE_IFDIR: return MemberType::folder;
    case AE_IFLNK: return MemberType::link;
    case AE_IFCHR:
    case AE_IFBLK: return MemberType::device;
    default: return MemberType::other;
  }
}

std::string wordsOf(struct archive* a) {
  const char* words = archive_error_string(a);
  return words != nullptr ? words : "";
}

bool mentions(const std::string& words, std::string_view part) {
  return words.find(part) != std::string::npos;
}

// The reason of a failure, from libarchive's words for it (it has no code
// that tells these apart).
std::string_view failureReason(const std::string& words) {
  if (mentions(words, "runcated") || mentions(words, "remature end")) {
    return reason::ArchiveEndsEarly;
  }
  if (mentions(words, "ncrypt") || mentions(words, "assphrase")) return reason::Encrypted;
  if (mentions(words, "nsupported") &&
      (mentions(words, "method") || mentions(words, "ompression"))) {
    return reason::UnsupportedMethod;
  }
  return reason::DamagedData;
}

// The reason of a header that cannot be read.
std::string_view headerFailureReason(const std::string& words) {
  if (mentions(words, "runcated") || mentions(words, "remature end")) {
    return reason::ArchiveEndsEarly;
  }
  return reason::ArchiveDamaged;
}

// libarchive turns the "\" of an LHA name of header level 0 into "/", and
// with it the second byte 0x5C of a code page 932 character: a lead byte
// before "/" is such a character (no character of code page 932 has the
// second byte 0x2F, and valid UTF-8 has no such pair), and gets its "\"
// back.
void restoreSecondBytes(std::string& name) {
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      if (name[i + 1] == '/') name[i + 1] = '\\';
      ++i;
    }
  }
}

}  // namespace

struct ArchiveReader::State {
  struct archive* archive = nullptr;
  ArchiveOptions options;
  ArchiveFormat format = ArchiveFormat::tar;
  bool compressed = false;
  struct archive_entry* pending = nullptr;  // the first header, read by open
  bool dataTaken = true;  // the current member's data were read (or there is none)
  bool ended = false;
  ArchiveEnd end;
  std::uint64_t ordinal = 0;
  std::uint64_t memberBytes = 0;      // data decompressed by the members' methods
  std::optional<std::uint64_t> size;  // of the current member, from its header
  std::array<std::uint8_t, ReadBlock> scratch{};

  ~State() {
    if (archive != nullptr) archive_read_free(archive);
  }

  std::uint64_t decompressed() const {
    if (compressed) {
      const la_int64_t bytes = archive_filter_bytes(archive, 0);
      return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
    }
    return memberBytes;
  }

  bool overLimit() const { return decompressed() > options.limit; }

  void fail(std::string_view why, std::string words) {
    ended = true;
    end.reason = std::string(why);
    end.message = std::move(words);
  }

  // Reads the rest of the current member's data and drops them: in a
  // compressed archive block by block, counted against the limit, and
  // otherwise by libarchive's skip, which seeks past them without
  // decompressing. False when the archive has failed.
  bool skipData() {
    dataTaken = true;
    if (!compressed) {
      if (archive_read_data_skip(archive) != ARCHIVE_OK) {
        fail(failureReason(wordsOf(archive)), wordsOf(archive));
        return false;
      }
      return true;
    }
    for (;;) {
      if (overLimit()) {
        fail(reason::ArchiveLimit, {});
        return false;
      }
      const la_ssize_t got = archive_read_data(archive, scratch.data(), scratch.size());
      if (got == 0) return true;
      if (got < 0) {
        fail(failureReason(wordsOf(archive)), wordsOf(archive));
        return false;
      }
    }
  }
};

bool archivesSupported() { return true; }

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::~ArchiveReader() {
  const ArchiveLocale locale;
  state_.reset();
}

std::unique_ptr<ArchiveReader> ArchiveReader::open(int fd, const ArchiveOptions& options,
                                                   std::string& why) {
  const ArchiveLocale locale;
  auto state = std::make_unique<State>();
  state->options = options;
  state->archive = archive_read_new();
  if (state->archive == nullptr) {
    why = "out of memory";
    return nullptr;
  }
  enableFormatsAndFilters(state->archive);
  if (archive_read_open_fd(state->archive, fd, ReadBlock) != ARCHIVE_OK) {
    why = wordsOf(state->archive);
    return nullptr;
  }
  // libarchive tells the format at the first header; an empty archive's is
  // that of its end.
  struct archive_entry* entry = nullptr;
  const int status = archive_read_next_header(state->archive, &entry);
  const std::optional<ArchiveFormat> format = formatOf(archive_format(state->archive));
  if (!format) {
    why = "not an LHA, ZIP or tar archive";
    return nullptr;
  }
  state->format = *format;
  state->compressed = archive_filter_count(state->archive) > 1;
  if (state->compressed && state->format != ArchiveFormat::tar) {
    why = "a compressed LHA or ZIP archive is not read";
    return nullptr;
  }
  if (status == ARCHIVE_EOF) {
    state->ended = true;
  } else if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    state->fail(headerFailureReason(wordsOf(state->archive)), wordsOf(state->archive));
  } else {
    state->pending = entry;
  }
  return std::unique_ptr<ArchiveReader>(new ArchiveReader(std::move(state)));
}

ArchiveFormat ArchiveReader::format() const { return state_->format; }
bool ArchiveReader::compressed() const { return state_->compressed; }
const ArchiveEnd& ArchiveReader::end() const { return state_->end; }
std::uint64_t ArchiveReader::decompressedBytes() const { return state_->decompressed(); }

std::optional<ArchiveMember> ArchiveReader::next() {
  const ArchiveLocale locale;
  State& s = *state_;
  if (s.ended) return std::nullopt;
  struct archive_entry* entry = s.pending;
  s.pending = nullptr;
  if (entry == nullptr) {
    if (!s.dataTaken && !s.skipData()) return std::nullopt;
    if (s.overLimit()) {
      s.fail(reason::ArchiveLimit, {});
      return std::nullopt;
    }
    const int status = archive_read_next_header(s.archive, &entry);
    if (status == ARCHIVE_EOF) {
      s.ended = true;
      return std::nullopt;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      const std::string words = wordsOf(s.archive);
      s.fail(headerFailureReason(words), words);
      return std::nullopt;
    }
  }
  ArchiveMember member;
  // The name's bytes as the archive holds them; a name that the archive
  // declares UTF-8 and that the locale cannot take comes as UTF-8 alone.
  if (const char* name = archive_entry_pathname(entry); name != nullptr) {
    member.nameBytes = name;
  }
  if (s.format == ArchiveFormat::lha) {
    if (std::optional<std::string> bytes = latin1Bytes(member.nameBytes)) {
      member.nameBytes = std::move(*bytes);
      restoreSecondBytes(member.nameBytes);
    } else {
      member.declaredUtf8 = true;
    }
  }
  member.type = typeOf(entry);
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
    member.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  }
  if (archive_entry_mtime_is_set(entry) != 0) member.mtime = archive_entry_mtime(entry);
  member.encrypted = archive_entry_is_encrypted(entry) != 0;
  member.path = memberPath(member.nameBytes, member.declaredUtf8, s.format, s.options.names,
                           member.type == MemberType::folder);
  member.ordinal = s.ordinal++;
  s.size = member.size;
  s.dataTaken = false;
  return member;
}

MemberData ArchiveReader::read() {
  const ArchiveLocale locale;
  State& s = *state_;
  MemberData data;
  if (s.dataTaken || s.ended) return data;
  s.dataTaken = true;
  // The header's size is only a hint: what is reserved on its word alone
  // stays small.
  if (s.size) {
    data.bytes.reserve(
        static_cast<std::size_t>(std::min({*s.size, s.options.memberCap, std::uint64_t{1} << 20})));
  }
  for (;;) {
    if (s.overLimit()) {
      data.reason = std::string(reason::ArchiveLimit);
      s.fail(reason::ArchiveLimit, {});
      return data;
    }
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(ReadBlock, s.options.memberCap - data.bytes.size()));
    if (room == 0) {
      // The cap: the rest is skipped, and no CRC checked past what was read.
      data.cut = true;
      s.dataTaken = false;
      if (!s.skipData()) {
        data.reason = s.end.reason;
        data.message = s.end.message;
      }
      return data;
    }
    // Read through the scratch block: the member's own bytes are only as
    // many as it holds, not a block's worth for each small member.
    const la_ssize_t got = archive_read_data(s.archive, s.scratch.data(), room);
    if (got < 0) {
      data.message = wordsOf(s.archive);
      data.reason = std::string(failureReason(data.message));
      // A failed member leaves the archive readable (ARCHIVE_WARN or
      // ARCHIVE_FAILED) or not (ARCHIVE_FATAL).
      if (got == ARCHIVE_FATAL) s.fail(data.reason, data.message);
      return data;
    }
    data.bytes.insert(data.bytes.end(), s.scratch.data(),
                      s.scratch.data() + static_cast<std::size_t>(got));
    if (!s.compressed) s.memberBytes += static_cast<std::uint64_t>(got);
    if (got == 0) return data;
  }
}

}  // namespace figconv::tree
