#include "platform/processors.hpp"

#include <cstdint>
#include <limits>

namespace figconv {

namespace {

// A whole number of 1 to 18 digits, at the start of text; its length in
// used.
std::optional<std::uint64_t> leadingNumber(std::string_view text, std::size_t& used) {
  used = 0;
  std::uint64_t value = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
    if (used == 18) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[used] - '0');
    ++used;
  }
  if (used == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> processorsOfCpuMax(std::string_view text) {
  // One line: the quota (or "max"), a blank, the period, a line end.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view quotaText = text.substr(0, blank);
  const std::string_view periodText = text.substr(blank + 1);
  std::size_t used = 0;
  const std::optional<std::uint64_t> period = leadingNumber(periodText, used);
  if (!period || used != periodText.size() || *period == 0) return std::nullopt;
  if (quotaText == "max") return std::nullopt;
  const std::optional<std::uint64_t> quota = leadingNumber(quotaText, used);
  if (!quota || used != quotaText.size() || *quota == 0) return std::nullopt;
  const std::uint64_t processors = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(processors > std::numeric_limits<unsigned>::max()
                                   ? std::numeric_limits<unsigned>::max()
                                   : processors);
}

}  // namespace figconv
