/*
 * Adds each write to running totals of bytes and line feeds, which grow even when the bytes
 * themselves are not kept.
 */
#include "platform/captured_output.hpp"

#include <algorithm>

namespace figconv {

WriteResult CapturedOutputSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  if (keepBytes_) output_.append(reinterpret_cast<const char*>(data), count);
  bytes_ += count;
  lines_ += static_cast<std::uint64_t>(std::count(data, data + count, std::uint8_t{'\n'}));
  WriteResult result;
  // Equal to count, so no write looks short.
  result.stored = count;
  return result;
}

void CapturedOutputSystem::clear() {
  output_.clear();
  bytes_ = 0;
  lines_ = 0;
}

}  // namespace figconv
