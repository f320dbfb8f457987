#include "tree/archive_names.hpp"

#include "report/code_page.hpp"

namespace figconv::tree {

namespace {

// A lead byte of a double-byte character of code page 932.
bool isCp932Lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isSeparator(char c, ArchiveFormat format) {
  return c == '/' || (c == '\\' && format != ArchiveFormat::tar);
}

// The name's bytes cut at its separators, where a separator is a whole
// character of the encoding: in code page 932 the byte after a lead byte is
// that character's second byte, whatever its value; in UTF-8 the bytes of
// "/" and "\" never occur inside another character.
std::vector<std::string_view> splitBytes(std::string_view bytes, bool cp932, ArchiveFormat format) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (cp932 && isCp932Lead(static_cast<unsigned char>(bytes[i]))) {
      ++i;
      continue;
    }
    if (isSeparator(bytes[i], format)) {
      parts.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(bytes.substr(start));
  return parts;
}

std::optional<std::string> decoded(std::string_view bytes, bool cp932) {
  if (!cp932) {
    if (!figreport::isUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  return figreport::utf8OfCp932(bytes);
}

bool hasDrive(std::string_view component) {
  if (component.size() < 2 || component[1] != ':') return false;
  const char c = component[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string_view archiveFormatName(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::lha: return "lha";
    case ArchiveFormat::zip: return "zip";
    case ArchiveFormat::tar: return "tar";
  }
  return "tar";
}

std::optional<MemberNames> memberNamesNamed(std::string_view word) {
  if (word == "auto") return MemberNames::automatic;
  if (word == "utf8") return MemberNames::utf8;
  if (word == "cp932") return MemberNames::cp932;
  return std::nullopt;
}

MemberPath memberPath(std::string_view bytes, bool declaredUtf8, ArchiveFormat format,
                      MemberNames names, bool folder) {
  MemberPath result;
  bool cp932 = false;
  if (!declaredUtf8) {
    cp932 = names == MemberNames::cp932 ||
            (names == MemberNames::automatic && !figreport::isUtf8(bytes));
  }
  std::vector<std::string_view> parts = splitBytes(bytes, cp932, format);
  // A folder's name may end with its separator ("a/b/").
  if (folder && parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // A tar made of a folder as "." names its members "./a.fgz": the folder
  // itself, as extracting it takes them. Only leading ones; a "." further
  // in is refused as any other.
  if (format == ArchiveFormat::tar) {
    std::size_t leading = 0;
    while (leading + 1 < parts.size() && parts[leading] == ".") ++leading;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(leading));
  }
  if (!bytes.empty() && isSeparator(bytes[0], format)) {
    result.reason = reason::AbsolutePath;
    return result;
  }
  for (const std::string_view part : parts) {
    std::optional<std::string> text = decoded(part, cp932);
    if (!text) {
      result.reason = reason::NameNotDecoded;
      return result;
    }
    result.components.push_back(std::move(*text));
  }
  if (hasDrive(result.components.front())) {
    result.reason = reason::DrivePath;
    return result;
  }
  for (const std::string& component : result.components) {
    if (component.empty()) {
      result.reason = reason::EmptyComponent;
    } else if (component == "." || component == "..") {
      result.reason = reason::DotComponent;
    } else if (component.size() > MaxMemberNameBytes) {
      result.reason = reason::NameTooLong;
    }
    if (!result.reason.empty()) return result;
  }
  for (const std::string& component : result.components) {
    if (!result.path.empty()) result.path += '/';
    result.path += component;
  }
  result.fileNameBytes = std::string(parts.back());
  return result;
}

bool hasArchiveEnding(std::string_view name) {
  static constexpr std::string_view Endings[] = {
      ".lzh", ".lha", ".zip", ".tar", ".tgz", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};
  for (const std::string_view ending : Endings) {
    if (name.size() < ending.size()) continue;
    const std::string_view tail = name.substr(name.size() - ending.size());
    bool same = true;
    for (std::size_t i = 0; i < ending.size() && same; ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == ending[i];
    }
    if (same) return true;
  }
  return false;
}

#ifndef FIGCONV_HAS_ARCHIVES
bool archivesSupported() { return false; }
#endif

}  // namespace figconv::tree
