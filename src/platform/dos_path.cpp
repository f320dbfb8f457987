/*
 * Rewrites and folds names through one walk that pairs Shift-JIS bytes, so separators and capitals
 * are recognised only outside a pair's second byte.
 */
#include "platform/dos_path.hpp"

#include <cstddef>

namespace figconv {

namespace {

// Calls visit(byte, isSecondByteOfPair) for every byte of the text.
template <typename Visit>
void walkCharacters(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    visit(text[i], false);
    // In 81 5C 5C the first 5C is taken as the second byte, leaving only the last as a separator;
    // a lead byte ending the text stands alone.
    if (isLeadByte(byte) && i + 1 < text.size()) {
      ++i;
      visit(text[i], true);
    }
  }
}

}  // namespace

std::string toSlashPath(std::string_view dosPath) {
  std::string result;
  result.reserve(dosPath.size());
  walkCharacters(dosPath, [&result](char c, bool second) {
    result.push_back(!second && c == '\\' ? '/' : c);
  });
  return result;
}

std::string foldCase(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  walkCharacters(name, [&result](char c, bool second) {
    result.push_back(!second && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  });
  return result;
}

void CaseBlindNames::add(const std::string& name) {
  auto [place, inserted] = byFolded_.emplace(foldCase(name), name);
  // emplace keeps an existing entry, so the smaller name is stored here and the order of adding
  // doesn't matter.
  if (!inserted && name < place->second) place->second = name;
}

const std::string* CaseBlindNames::find(std::string_view name) const {
  const auto match = byFolded_.find(foldCase(name));
  // Points into the map: a later add can change the name behind it.
  return match == byFolded_.end() ? nullptr : &match->second;
}

}  // namespace figconv
