// Standard output behind a 128-byte buffer.
//
// On a character device (a terminal, the null device) the buffer is handed to
// the system at every line end, so each line shows as soon as it is complete;
// otherwise (a file, a pipe) the stream leaves in 128-byte pieces and the rest
// at the end of the run. While an error is pending every write operation does
// nothing, and the check after each line turns the error into the end of the
// run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/io_state.hpp"
#include "platform/system.hpp"

namespace figconv {

constexpr std::size_t OutputBufferSize = 128;

struct OutputChannel {
  System* system = nullptr;
  IoState* io = nullptr;
  bool characterDevice = false;
  std::array<std::uint8_t, OutputBufferSize> buffer{};
  std::size_t fill = 0;
  // When an interrupt cut a hand-over short, the bytes from here to fill did
  // not reach the destination yet; closeOutput hands them over.
  std::size_t heldFrom = 0;
  // The run-time error number that ended the run at a check, 0 if none.
  std::uint16_t endError = 0;
  // Bytes that reached standard output so far.
  std::uint64_t bytesStored = 0;
};

// One line of the stream, gathered before it goes to the channel: its bytes
// and where each of its values ends. A value is what the channel takes as one
// piece: a keyword, a command's number, a marker, a separating blank, a number
// field, the blank and quote before a text's string, the string, the figure's
// name. The channel needs the ends only when a hand-over in the middle of the
// line fails: the rest of the value in progress then still goes into the
// emptied buffer, and nothing after it.
class StreamLine {
 public:
  // The longest line, a text's data line: keyword, four fields and their
  // blanks, blank and quote, a string of MaxTextLength bytes. The "#" line
  // (1 + 255) and the others are shorter.
  static constexpr std::size_t Capacity = 3 + 4 * 15 + 3 + 2 + 255;
  // The most values on one line: a circle's keyword, seven fields, six blanks.
  static constexpr std::size_t MaxValues = 14;

  void append(const char* text, std::size_t count) {
    std::memcpy(bytes_ + length_, text, count);
    length_ += count;
    ends_[values_++] = static_cast<std::uint16_t>(length_);
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void appendChar(char c) {
    bytes_[length_++] = c;
    ends_[values_++] = static_cast<std::uint16_t>(length_);
  }
  // Room for one value of `count` bytes, which the caller fills.
  char* extend(std::size_t count) {
    char* place = bytes_ + length_;
    length_ += count;
    ends_[values_++] = static_cast<std::uint16_t>(length_);
    return place;
  }

  const char* data() const { return bytes_; }
  std::size_t size() const { return length_; }
  // The line's bytes followed by its line end, CR LF, which size() leaves
  // out.
  const char* withLineEnd() {
    bytes_[length_] = '\r';
    bytes_[length_ + 1] = '\n';
    return bytes_;
  }
  // The end of the value that holds the byte at `offset`.
  std::size_t endOfValueHolding(std::size_t offset) const {
    std::size_t v = 0;
    while (ends_[v] <= offset) ++v;
    return ends_[v];
  }

 private:
  char bytes_[Capacity + 2];
  std::uint16_t ends_[MaxValues];
  std::size_t length_ = 0;
  std::size_t values_ = 0;
};

// Hands the line and its line end (CR LF) to the channel, then makes the
// check; false when the run must end.
[[nodiscard]] bool writeLine(OutputChannel& channel, StreamLine& line);

// Takes bytes of the stream into the buffer and hands the buffer over each
// time it fills; a piece that lies whole in `bytes` is handed over from
// there. Stops right after a hand-over that failed or saw the user's
// interrupt and returns how many bytes were taken up to then: the rest of
// the line in progress then belongs to finishLineAfterFault. Returns count
// when all were taken, or at once when writes are suspended. On a character
// device it takes one line at a time, so that writeLine can hand the buffer
// over at the line's end.
std::size_t appendStream(OutputChannel& channel, const std::uint8_t* bytes, std::size_t count);

// Room for the next `count` bytes of the stream in the destination itself,
// when it lends room (System::lendStandardOutputRoom) and writes are not
// suspended; nullptr otherwise, with nothing done. The bytes that the
// buffer still holds are copied to the room's start, and the pointer given
// is just behind them: the stream goes on there.
std::uint8_t* lendStreamRoom(OutputChannel& channel, std::size_t count);
// The first `count` bytes behind the buffer's in the room lent last are the
// stream's next; the buffer's bytes go with them, and the buffer is empty.
void keepStreamRoom(OutputChannel& channel, std::size_t count);

// After appendStream stopped `taken` bytes into the line (its line end
// included): only the rest of the value whose byte filled the buffer
// follows, into the emptied buffer, unless the stop was the interrupt's. The
// line end counts as one value.
void finishLineAfterFault(OutputChannel& channel, StreamLine& line, std::size_t taken);

void openOutput(OutputChannel& channel, System& system, IoState& io);

// After every line: false when the run must end, either on the pending error
// (then kept in channel.endError) or on the user's interrupt.
[[nodiscard]] bool checkIoError(OutputChannel& channel);

// Hands over whatever the buffer still holds. A failure here is not reported.
void closeOutput(OutputChannel& channel);

// Writes the bytes to standard output past the channel, going on after at
// most goOnAfter interrupts that cut the write short; false when an interrupt
// cut it short. Failures are not reported; the bytes that were stored are
// added to *stored when it is given.
bool writeThrough(System& system, const std::uint8_t* data, std::size_t count, int goOnAfter,
                  std::uint64_t* stored = nullptr);

}  // namespace figconv
