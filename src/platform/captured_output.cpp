#include "platform/captured_output.hpp"

#include <algorithm>

namespace figconv {

std::uint64_t countLineFeeds(const std::uint8_t* data, std::size_t count) {
  // Byte-wide counters, one per lane, emptied into the total before any
  // could pass 255: a loop the compiler turns into wide compares.
  constexpr std::size_t Lanes = 32;
  constexpr std::size_t Block = Lanes * 255;
  std::uint64_t total = 0;
  while (count >= Lanes) {
    const std::size_t block = std::min(count, Block) / Lanes * Lanes;
    std::uint8_t lanes[Lanes] = {};
    for (std::size_t at = 0; at < block; at += Lanes) {
      for (std::size_t lane = 0; lane < Lanes; ++lane) {
        lanes[lane] = static_cast<std::uint8_t>(lanes[lane] + (data[at + lane] == '\n'));
      }
    }
    for (const std::uint8_t lane : lanes) total += lane;
    data += block;
    count -= block;
  }
  for (std::size_t at = 0; at < count; ++at) total += data[at] == '\n';
  return total;
}

WriteResult CapturedOutputSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  // The lines of kept bytes are counted when asked for, over the whole.
  if (keepBytes_) {
    output_.append(reinterpret_cast<const char*>(data), count);
  } else {
    lines_ += countLineFeeds(data, count);
  }
  bytes_ += count;
  WriteResult result;
  result.stored = count;
  return result;
}

std::uint64_t CapturedOutputSystem::lines() const {
  if (!keepBytes_) return lines_;
  return countLineFeeds(reinterpret_cast<const std::uint8_t*>(output_.data()), output_.size());
}

void CapturedOutputSystem::clear() {
  output_.clear();
  bytes_ = 0;
  lines_ = 0;
}

}  // namespace figconv
