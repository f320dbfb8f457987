// Paths in the figure file's convention: "\" between directories, names
// compared without regard to ASCII case, bytes after a Shift-JIS lead byte
// belonging to their double-byte character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace figconv {

// The first bytes of Shift-JIS double-byte characters.
constexpr bool isLeadByte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The path with every "\" that separates directories turned into "/"; a 0x5C
// byte that is the second byte of a double-byte character stays as it is.
std::string toSlashPath(std::string_view dosPath);

// The name with ASCII capitals made small; the second byte of a double-byte
// character is left alone, as it is not a letter.
std::string foldCase(std::string_view name);

// The names of one directory as a lookup without regard to case finds
// them: of the names that fold alike, the first in byte order.
class CaseBlindNames {
 public:
  void add(const std::string& name);
  // The name that the lookup of this one finds; null when none folds alike.
  const std::string* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::string> byFolded_;
};

}  // namespace figconv
