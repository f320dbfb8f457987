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
#include <string_view>

#include "output/real_field.hpp"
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
};

void openOutput(OutputChannel& channel, System& system, IoState& io);

// The write operations: each appends one value to the buffer, or does nothing
// while an error is pending or the run has been interrupted.
void writeBytes(OutputChannel& channel, const std::uint8_t* data, std::size_t count);
void writeText(OutputChannel& channel, std::string_view text);
void writeChar(OutputChannel& channel, char c);
void writeDecimal(OutputChannel& channel, std::uint8_t value);  // digits only
void writeRealField(OutputChannel& channel, const RealField& field);

// Appends CR LF; on a character device, hands the buffer over.
void endLine(OutputChannel& channel);

// After every line: false when the run must end, either on the pending error
// (then kept in channel.endError) or on the user's interrupt.
[[nodiscard]] bool checkIoError(OutputChannel& channel);

// Hands over whatever the buffer still holds. A failure here is not reported.
void closeOutput(OutputChannel& channel);

// Writes the bytes to standard output past the channel, going on after at
// most goOnAfter interrupts that cut the write short; false when an interrupt
// cut it short. Failures are not reported.
bool writeThrough(System& system, const std::uint8_t* data, std::size_t count, int goOnAfter);

}  // namespace figconv
