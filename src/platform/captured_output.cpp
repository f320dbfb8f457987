#include "platform/captured_output.hpp"

#include <algorithm>
#include <cstring>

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

std::uint8_t* CapturedOutputSystem::roomAt(std::size_t at, std::size_t count) {
  // Storage is made on the first loan even for no bytes: a loan is never
  // nullptr.
  if (count > capacity_ - at || storage_ == nullptr) {
    // At least doubled, so that a stream kept piece by piece is copied a
    // bounded number of times; left as it is from run to run.
    constexpr std::size_t Least = 64 * 1024;
    const std::size_t capacity = std::max({at + count, 2 * capacity_, Least});
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    if (at > 0) std::memcpy(grown.get(), storage_.get(), at);
    storage_ = std::move(grown);
    capacity_ = capacity;
  }
  return storage_.get() + at;
}

WriteResult CapturedOutputSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  // The lines of kept bytes are counted when asked for, over the whole.
  if (keepBytes_) {
    if (count > 0) std::memcpy(roomAt(size_, count), data, count);
    size_ += count;
  } else {
    lines_ += countLineFeeds(data, count);
  }
  bytes_ += count;
  WriteResult result;
  result.stored = count;
  return result;
}

std::uint8_t* CapturedOutputSystem::lendStandardOutputRoom(std::size_t count) {
  return roomAt(keepBytes_ ? size_ : 0, count);
}

void CapturedOutputSystem::keepStandardOutputRoom(std::size_t count) {
  if (keepBytes_) {
    size_ += count;
  } else {
    lines_ += countLineFeeds(storage_.get(), count);
  }
  bytes_ += count;
}

std::uint64_t CapturedOutputSystem::lines() const {
  if (!keepBytes_) return lines_;
  return countLineFeeds(storage_.get(), size_);
}

void CapturedOutputSystem::clear() {
  size_ = 0;
  bytes_ = 0;
  lines_ = 0;
}

}  // namespace figconv
