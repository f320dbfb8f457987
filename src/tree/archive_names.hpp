// The names of an archive's members as the tree writes them: decoded to
// UTF-8 first (a name without a declared encoding is UTF-8 when it is valid
// UTF-8, else code page 932, as the old Japanese systems wrote names), then
// split into folders and checked, so that no member's path ever leads
// outside the folder it is converted into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/kinds.hpp"

namespace figconv::tree {

// The archive formats that the tree reads.
enum class ArchiveFormat { lha, zip, tar };

// "lha", "zip", "tar".
std::string_view archiveFormatName(ArchiveFormat format);

// How member names without a declared encoding are read.
enum class MemberNames {
  automatic,  // UTF-8 when the bytes are valid UTF-8, code page 932 otherwise
  utf8,       // UTF-8 only: other bytes do not decode
  cp932,      // code page 932 only
};

// "auto", "utf8", "cp932"; nothing for another word.
std::optional<MemberNames> memberNamesNamed(std::string_view word);

// The largest decoded name of one folder or file of a member's path, in
// bytes of UTF-8: what the file systems take for one name.
constexpr std::size_t MaxMemberNameBytes = 255;

// A member's path, decoded and checked.
struct MemberPath {
  // Empty when the path is sound; otherwise one of the archive reasons of
  // tree/kinds.hpp (absolute_path, drive_path, dot_component,
  // empty_component, name_not_decoded, name_too_long).
  std::string reason;
  std::vector<std::string> components;  // the decoded folders, then the file's name
  std::string path;                     // the components joined by "/" (UTF-8)
  std::string fileNameBytes;            // the last component in the archive's own bytes
};

// The path of a member from its name's bytes in the archive. declaredUtf8:
// the archive says the name is UTF-8 (ZIP's flag, a pax header), and it is
// then read as UTF-8 whatever `names` says. "/" separates folders, and for
// LHA and ZIP "\" as well, each taken after decoding (the second byte of a
// code page 932 character may be 0x5C). folder: the member is a folder,
// whose name may end with a separator.
MemberPath memberPath(std::string_view bytes, bool declaredUtf8, ArchiveFormat format,
                      MemberNames names, bool folder = false);

// Whether name, a file's name, ends like an archive that figtool reads:
// .lzh, .lha, .zip, .tar, .tgz, .tar.gz, .tar.bz2, .tar.xz, .tar.zst, in
// any case.
bool hasArchiveEnding(std::string_view name);

// Whether this build reads archives (with libarchive).
bool archivesSupported();

}  // namespace figconv::tree
