#include "output/output_channel.hpp"

#include <algorithm>
#include <cstring>

namespace figconv {

namespace {

bool writesSuspended(const OutputChannel& channel) {
  return channel.io->pendingIoError != 0 || channel.io->interrupted;
}

// One write of the buffered bytes. The buffer is empty afterwards whether the
// write succeeded or not (failed bytes are not tried again), except when the
// user's interrupt cut the write short: then the rest stays for closeOutput.
void handOver(OutputChannel& channel) {
  const WriteResult result =
      channel.system->writeStandardOutput(channel.buffer.data(), channel.fill);
  if (result.interrupted || channel.system->interruptRequested()) {
    channel.io->interrupted = true;
    if (result.stored < channel.fill) {
      channel.bytesStored += result.stored;
      channel.heldFrom = result.stored;
      return;
    }
  }
  const bool stoppedShort = result.stored < channel.fill;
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

// Appends CR LF, as its own value, and ends the line; nothing while an
// error is pending or the run has been interrupted.
void endLine(OutputChannel& channel) {
  if (writesSuspended(channel)) return;
  static constexpr std::uint8_t LineEnd[] = {'\r', '\n'};
  appendValue(channel, LineEnd, sizeof LineEnd);
  handOverAtLineEnd(channel);
}

}  // namespace

void openOutput(OutputChannel& channel, System& system, IoState& io) {
  channel = OutputChannel{};
  channel.system = &system;
  channel.io = &io;
  channel.characterDevice = system.standardOutputIsCharacterDevice();
}

bool writeLine(OutputChannel& channel, const StreamLine& line) {
  if (!writesSuspended(channel)) {
    const auto* const data = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t length = line.size();
    if (channel.fill + length + 2 < OutputBufferSize) {
      // The whole line fits without filling the buffer: nothing is handed
      // over on the way, so nothing can fail in the middle of it.
      std::uint8_t* const place = channel.buffer.data() + channel.fill;
      std::memcpy(place, data, length);
      place[length] = '\r';
      place[length + 1] = '\n';
      channel.fill += length + 2;
    } else {
      // Piece by piece. While the hand-overs succeed, values make no
      // difference; once one fails, only the rest of the value whose byte
      // filled the buffer follows it.
      std::size_t at = 0;
      while (at < length) {
        const std::size_t take = std::min(length - at, OutputBufferSize - channel.fill);
        std::memcpy(channel.buffer.data() + channel.fill, data + at, take);
        channel.fill += take;
        at += take;
        if (channel.fill < OutputBufferSize) break;
        handOver(channel);
        if (channel.io->interrupted) return checkIoError(channel);
        if (channel.io->pendingIoError != 0) {
          const std::size_t end = line.endOfValueHolding(at - 1);
          appendValue(channel, data + at, end - at);
          return checkIoError(channel);
        }
      }
      endLine(channel);
      return checkIoError(channel);
    }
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
