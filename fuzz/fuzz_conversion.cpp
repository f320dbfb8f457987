// A whole conversion in-process on arbitrary figure bytes, with the figure
// placed somewhere in an in-memory file system, standard output a file or a
// character device, and at most one fault of the system (see
// conversion_input.hpp for the layout of the input).
//
// Every input must end as documented: the exit status is 0, 255 or the number
// of the report; a report is the last line of the output and complete; no
// file stays open. A run with a fault is held against the same run without
// it: the fault may cost exactly the bytes that the failing call loses and
// what the end of the run then drops, and nothing else; the bytes that do
// arrive are the fault-free stream's bytes, in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "conversion_input.hpp"
#include "conversion_run.hpp"
#include "driver/run.hpp"

namespace {

using figfuzz::ConversionInput;
using figfuzz::FaultKind;
using figfuzz::FaultOperation;
using Outcome = figfuzz::RunOutcome;

constexpr std::size_t PieceSize = 128;
constexpr std::size_t ReportSize = 33;
// The longest value that one write operation appends: a text's string.
constexpr std::size_t LongestValue = 255;

[[noreturn]] void violated(const char* what, const ConversionInput& input) {
  std::fprintf(stderr,
               "figconv fuzz: %s (command line of %zu bytes, placement %d, device %d, "
               "directory %d, fault %d on operation %d call %d, error %u, count %zu, capacity %zu, "
               "figure of %zu bytes)\n",
               what, input.commandLine.size(), static_cast<int>(input.placement),
               input.characterDevice ? 1 : 0, input.directoryNumber, static_cast<int>(input.fault),
               static_cast<int>(input.operation), input.nth, static_cast<unsigned>(input.error),
               input.count, input.capacity, input.figureSize);
  std::abort();
}

#define FUZZ_CHECK(condition, input)               \
  do {                                             \
    if (!(condition)) violated(#condition, input); \
  } while (false)

std::string reportFor(int status) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:0000.\r\n", status % 256);
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string figureName(const ConversionInput& input) {
  return std::string(input.argument) + ".fgz";
}

// The first `count` bytes of text (all of it when it is shorter), not copied.
std::string_view head(const std::string& text, std::size_t count) {
  return std::string_view(text).substr(0, count);
}

void convert(const ConversionInput& input, bool withFault, figconv::ConversionStorage& storage,
             Outcome& outcome) {
  figfuzz::runInput(input, withFault, storage, outcome);
  FUZZ_CHECK(outcome.openFiles == 0, input);
}

// What every run must satisfy, fault or not.
void checkEnd(const ConversionInput& input, const Outcome& run, bool reportMayBeCut) {
  FUZZ_CHECK(run.status >= 0 && run.status <= 255, input);
  if (run.status == 0 || run.status == 255) return;
  if (!reportMayBeCut) FUZZ_CHECK(endsWith(run.output, reportFor(run.status)), input);
}

// The fault-free run: nothing, the report of a figure cut short alone, or a
// whole stream that starts with its "#" line (or, when the counts add up to
// 0 or less, with the first group's "ly") and ends with a line end.
void checkFaultFree(const ConversionInput& input, const Outcome& run) {
  checkEnd(input, run, false);
  if (run.output.empty()) {
    FUZZ_CHECK(run.status == 0, input);
  } else if (run.status == 100) {
    FUZZ_CHECK(run.output == reportFor(100), input);
  } else {
    FUZZ_CHECK(run.status == 0, input);
    FUZZ_CHECK(
        startsWith(run.output, "#" + figureName(input) + "\r\n") || startsWith(run.output, "ly"),
        input);
    FUZZ_CHECK(endsWith(run.output, "\r\n"), input);
  }
  if (input.argument.size() + 4 > 255) FUZZ_CHECK(run.output.empty(), input);
}

// `tail` must be the fault-free stream's bytes from `from` on, for at most
// `limit` bytes.
bool continuesAt(std::string_view stream, std::size_t from, std::string_view tail,
                 std::size_t limit) {
  return tail.size() <= limit && from + tail.size() <= stream.size() &&
         stream.compare(from, tail.size(), tail) == 0;
}

void checkAgainstFaultFree(const ConversionInput& input, const Outcome& clean, const Outcome& run) {
  const int op = static_cast<int>(input.operation);
  const std::string_view cleanStream =
      clean.status == 100 ? std::string_view() : std::string_view(clean.output);
  const bool sameAsClean = run.status == clean.status && run.output == clean.output;
  const bool nothing = run.status == 0 && run.output.empty();

  if (input.fault == FaultKind::capacity) {
    checkEnd(input, run, true);
    // Everything arrives in order up to the capacity. A write refused for
    // want of room is 101, on a file and on a device alike, unless it was
    // the last hand-over on a file, made when the run ends.
    const std::size_t kept = std::min(input.capacity, clean.output.size());
    FUZZ_CHECK(run.output == head(clean.output, kept), input);
    if (cleanStream.size() <= input.capacity) {
      FUZZ_CHECK(run.status == clean.status, input);
    } else {
      const bool closing = !input.characterDevice && cleanStream.size() % PieceSize != 0 &&
                           input.capacity >= cleanStream.size() / PieceSize * PieceSize;
      FUZZ_CHECK(run.status == (closing ? 0 : 101), input);
    }
    return;
  }

  if (input.nth > clean.calls[op]) {
    // The fault hits a call that the run never makes.
    checkEnd(input, run, false);
    FUZZ_CHECK(sameAsClean, input);
    return;
  }

  if (input.fault == FaultKind::interrupt) {
    FUZZ_CHECK(run.status == 255 || input.operation == FaultOperation::write, input);
    if (input.operation != FaultOperation::write) {
      FUZZ_CHECK(run.output.empty(), input);
      return;
    }
    const std::size_t streamWrites = clean.writeSizes.size() - (clean.status == 100 ? 1 : 0);
    if (static_cast<std::size_t>(input.nth) > streamWrites) {
      // During the report's own write: the run's end is already decided and
      // the report arrives whole.
      FUZZ_CHECK(run.status == clean.status && run.output == clean.output, input);
      return;
    }
    // The piece being handed over is finished, nothing follows, no report.
    std::size_t end = 0;
    for (int k = 0; k < input.nth; ++k) end += clean.writeSizes[static_cast<std::size_t>(k)];
    FUZZ_CHECK(run.status == 255, input);
    FUZZ_CHECK(run.output == cleanStream.substr(0, end), input);
    return;
  }

  switch (input.operation) {
    case FaultOperation::query:
      // A failed query is an absent entry: the figure is found elsewhere
      // (the bare name is tried again before every directory) or not at all.
      checkEnd(input, run, false);
      FUZZ_CHECK(sameAsClean || nothing || input.fault != FaultKind::fail, input);
      if (input.fault != FaultKind::fail) FUZZ_CHECK(sameAsClean, input);
      return;
    case FaultOperation::open:
      checkEnd(input, run, false);
      if (input.fault == FaultKind::fail)
        FUZZ_CHECK(nothing, input);
      else
        FUZZ_CHECK(sameAsClean, input);
      return;
    case FaultOperation::read:
    case FaultOperation::endOfFile:
    case FaultOperation::close: {
      checkEnd(input, run, false);
      const bool readFault = input.operation == FaultOperation::read;
      if (input.fault == FaultKind::fail) {
        // Only the report with the system's number, or nothing when no count
        // was positive (or the count line itself was not read).
        const bool report = run.status == input.error && run.output == reportFor(input.error);
        FUZZ_CHECK(report || nothing, input);
        if (nothing) FUZZ_CHECK(clean.output.empty() || (readFault && input.nth == 1), input);
      } else if (readFault &&
                 (input.fault == FaultKind::shorten || input.fault == FaultKind::endFile)) {
        // A read that delivers less: the same figure, the figure as cut
        // (only the last string can change), only the report 100, or nothing.
        const bool report = run.status == 100 && run.output == reportFor(100);
        if (!(sameAsClean || report || nothing)) {
          FUZZ_CHECK(input.fault == FaultKind::endFile && run.status == 0, input);
          FUZZ_CHECK(endsWith(run.output, "\r\n"), input);
          FUZZ_CHECK(startsWith(run.output, "#" + figureName(input) + "\r\n") ||
                         startsWith(run.output, "ly"),
                     input);
        }
        // Some bytes and fewer than asked, before the end: the loader reads on.
        if (input.fault == FaultKind::shorten && input.count > 0)
          FUZZ_CHECK(sameAsClean || report, input);
      } else {
        FUZZ_CHECK(sameAsClean, input);
      }
      return;
    }
    case FaultOperation::write: break;
  }

  // A write refused or cut short.
  if (input.fault != FaultKind::fail && input.fault != FaultKind::shorten) {
    checkEnd(input, run, false);
    FUZZ_CHECK(sameAsClean, input);
    return;
  }
  const std::size_t streamWrites = clean.writeSizes.size() - (clean.status == 100 ? 1 : 0);
  const auto index = static_cast<std::size_t>(input.nth - 1);
  const std::size_t size = clean.writeSizes[index];
  const std::size_t kept = input.fault == FaultKind::fail ? 0 : std::min(input.count, size);
  if (kept == size) {
    checkEnd(input, run, false);
    FUZZ_CHECK(sameAsClean, input);
    return;
  }
  if (index >= streamWrites) {
    // The report's own write: the status stays, the report loses its bytes.
    checkEnd(input, run, true);
    FUZZ_CHECK(run.status == clean.status, input);
    const std::string report = reportFor(clean.status);
    FUZZ_CHECK(startsWith(run.output, cleanStream) &&
                   std::string_view(run.output).substr(cleanStream.size()) == head(report, kept),
               input);
    return;
  }
  std::size_t offset = 0;
  for (std::size_t k = 0; k < index; ++k) offset += clean.writeSizes[k];
  if (input.fault == FaultKind::shorten && input.characterDevice) {
    // On a device the bytes stored are not looked at: only the lost bytes
    // are missing.
    checkEnd(input, run, false);
    FUZZ_CHECK(run.status == clean.status, input);
    const std::string_view before = cleanStream.substr(0, offset + kept);
    const std::string_view after = cleanStream.substr(offset + size);
    FUZZ_CHECK(run.output.size() == before.size() + after.size() &&
                   startsWith(run.output, before) && endsWith(run.output, after),
               input);
    return;
  }
  const bool closing =
      !input.characterDevice && index + 1 == streamWrites && cleanStream.size() % PieceSize != 0;
  if (closing) {
    // The last hand-over at the end of the run: its failure is not reported.
    FUZZ_CHECK(run.status == clean.status, input);
    FUZZ_CHECK(run.output == cleanStream.substr(0, offset + kept), input);
    return;
  }
  const int number = input.fault == FaultKind::fail ? input.error : 101;
  checkEnd(input, run, false);
  FUZZ_CHECK(run.status == number, input);
  FUZZ_CHECK(startsWith(run.output, cleanStream.substr(0, offset + kept)), input);
  // After the lost bytes only the rest of the value that filled the buffer
  // (none when a line end handed the buffer over), then the report.
  FUZZ_CHECK(run.output.size() >= offset + kept + ReportSize, input);
  const std::string_view rest =
      std::string_view(run.output)
          .substr(offset + kept, run.output.size() - ReportSize - offset - kept);
  const std::size_t limit = size == PieceSize ? LongestValue - 1 : 0;
  FUZZ_CHECK(continuesAt(cleanStream, offset + size, rest, limit), input);
}

figconv::ConversionStorage& sharedStorage() {
  static auto* storage = new figconv::ConversionStorage();  // kept for every run
  return *storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > figfuzz::LargestInput) return 0;
  // The outcomes are kept from input to input, so that their buffers are
  // reused.
  static auto* clean = new Outcome();
  static auto* run = new Outcome();
  const ConversionInput input = figfuzz::decodeConversionInput(data, size);
  figconv::ConversionStorage& storage = sharedStorage();
  convert(input, false, storage, *clean);
  checkFaultFree(input, *clean);
  if (input.fault == FaultKind::none) return 0;
  convert(input, true, storage, *run);
  checkAgainstFaultFree(input, *clean, *run);
  return 0;
}
