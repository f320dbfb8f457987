#include "output/output_channel.hpp"

#include <algorithm>
#include <cstring>

namespace figconv {

namespace {

bool writesSuspended(const OutputChannel& channel) {
  return channel.io->pendingIoError != 0 || channel.io->interrupted;
}

// One write of a full or final piece: the buffered bytes, or a piece that
// lies whole in the caller's bytes (the buffer is then empty). The buffer is
// empty afterwards whether the write succeeded or not (failed bytes are not
// tried again), except when the user's interrupt cut the write short: then
// the rest is kept in the buffer for closeOutput.
void handOver(OutputChannel& channel, const std::uint8_t* piece, std::size_t count) {
  const WriteResult result = channel.system->writeStandardOutput(piece, count);
  if (result.interrupted || channel.system->interruptRequested()) {
    channel.io->interrupted = true;
    if (result.stored < count) {
      if (piece != channel.buffer.data()) std::memcpy(channel.buffer.data(), piece, count);
      channel.fill = count;
      channel.bytesStored += result.stored;
      channel.heldFrom = result.stored;
      return;
    }
  }
  const bool stoppedShort = result.stored < count;
  channel.bytesStored += result.stored;
  channel.fill = 0;
  if (result.error != 0) {
    channel.io->pendingIoError = result.error;
  } else if (result.full || (stoppedShort && !channel.characterDevice)) {
    // A destination that refuses a write for want of room is a full disk; on
    // a device the number of bytes stored is not looked at otherwise.
    channel.io->pendingIoError = ShortWriteError;
  }
}

void handOver(OutputChannel& channel) { handOver(channel, channel.buffer.data(), channel.fill); }

// Appends one value. A value whose byte fills the buffer goes on into the
// emptied buffer, even when that hand-over failed.
void appendValue(OutputChannel& channel, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const std::size_t take = std::min(count, OutputBufferSize - channel.fill);
    std::memcpy(channel.buffer.data() + channel.fill, data, take);
    channel.fill += take;
    data += take;
    count -= take;
    if (channel.fill == OutputBufferSize) {
      handOver(channel);
      if (channel.io->interrupted) return;
    }
  }
}

// On a character device the buffer is handed over at every line end, so
// each line shows as soon as it is complete.
void handOverAtLineEnd(OutputChannel& channel) {
  if (channel.characterDevice && channel.fill > 0 && !writesSuspended(channel)) handOver(channel);
}

}  // namespace

void openOutput(OutputChannel& channel, System& system, IoState& io) {
  channel = OutputChannel{};
  channel.system = &system;
  channel.io = &io;
  channel.characterDevice = system.standardOutputIsCharacterDevice();
}

std::size_t appendStream(OutputChannel& channel, const std::uint8_t* bytes, std::size_t count) {
  if (writesSuspended(channel)) return count;
  std::size_t at = 0;
  for (;;) {
    const std::size_t room = OutputBufferSize - channel.fill;
    if (count - at < room) {
      std::memcpy(channel.buffer.data() + channel.fill, bytes + at, count - at);
      channel.fill += count - at;
      return count;
    }
    if (channel.fill == 0) {
      handOver(channel, bytes + at, OutputBufferSize);
    } else {
      std::memcpy(channel.buffer.data() + channel.fill, bytes + at, room);
      channel.fill = OutputBufferSize;
      handOver(channel);
    }
    at += room;
    if (writesSuspended(channel)) return at;
  }
}

std::uint8_t* lendStreamRoom(OutputChannel& channel, std::size_t count) {
  if (writesSuspended(channel)) return nullptr;
  std::uint8_t* room = channel.system->lendStandardOutputRoom(channel.fill + count);
  if (room == nullptr) return nullptr;
  std::memcpy(room, channel.buffer.data(), channel.fill);
  return room + channel.fill;
}

void keepStreamRoom(OutputChannel& channel, std::size_t count) {
  // Such a destination takes every write whole: nothing fails, nothing is
  // left for later, and no interrupt is to be looked for.
  const std::size_t kept = channel.fill + count;
  channel.system->keepStandardOutputRoom(kept);
  channel.bytesStored += kept;
  channel.fill = 0;
}

void finishLineAfterFault(OutputChannel& channel, StreamLine& line, std::size_t taken) {
  if (channel.io->interrupted || taken == 0) return;
  const std::size_t last = taken - 1;
  const std::size_t end = last < line.size() ? line.endOfValueHolding(last) : line.size() + 2;
  appendValue(channel, reinterpret_cast<const std::uint8_t*>(line.withLineEnd()) + taken,
              end - taken);
}

bool writeLine(OutputChannel& channel, StreamLine& line) {
  if (!writesSuspended(channel)) {
    const std::size_t count = line.size() + 2;
    const std::size_t taken =
        appendStream(channel, reinterpret_cast<const std::uint8_t*>(line.withLineEnd()), count);
    if (writesSuspended(channel)) finishLineAfterFault(channel, line, taken);
  }
  handOverAtLineEnd(channel);
  return checkIoError(channel);
}

bool checkIoError(OutputChannel& channel) {
  if (channel.io->interrupted) return false;
  if (channel.io->pendingIoError != 0) {
    channel.endError = channel.io->pendingIoError;
    return false;
  }
  return true;
}

bool writeThrough(System& system, const std::uint8_t* data, std::size_t count, int goOnAfter,
                  std::uint64_t* stored) {
  bool uninterrupted = true;
  while (count > 0) {
    const WriteResult result = system.writeStandardOutput(data, count);
    data += result.stored;
    count -= result.stored;
    if (stored != nullptr) *stored += result.stored;
    if (!result.interrupted) break;
    uninterrupted = false;
    if (goOnAfter-- == 0) break;
  }
  return uninterrupted;
}

void closeOutput(OutputChannel& channel) {
  // A first interrupt during this last hand-over still lets the rest go out;
  // an interrupt on top of an earlier one abandons it.
  const bool uninterrupted = writeThrough(*channel.system, channel.buffer.data() + channel.heldFrom,
                                          channel.fill - channel.heldFrom,
                                          channel.io->interrupted ? 0 : 1, &channel.bytesStored);
  if (!uninterrupted || channel.system->interruptRequested()) channel.io->interrupted = true;
  channel.fill = 0;
  channel.heldFrom = 0;
}

}  // namespace figconv
