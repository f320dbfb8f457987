#include "driver/run.hpp"

#include <memory>

#include "figure/figure_loader.hpp"
#include "ordering/attribute_ordering.hpp"
#include "output/figure_writer.hpp"
#include "platform/io_state.hpp"

namespace figconv {

namespace {

bool isSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The normal end, and the end on the user's interrupt: whatever the channel
// holds is handed over first; an interrupt seen at any system call, even that
// last one, makes the status 255.
int endRun(OutputChannel& channel, int status) {
  closeOutput(channel);
  if (channel.io->interrupted) return InterruptExitStatus;
  return status & 0xFF;
}

// The end on a run-time error: the channel hands over what it holds, then the
// report follows as the last line of standard output, written directly. The
// report is not given up for the user's interrupt unless a second one comes
// while it is still being written.
int endRunWithError(OutputChannel& channel, std::uint16_t number, ErrorLocation location) {
  closeOutput(channel);
  if (channel.io->interrupted) return InterruptExitStatus;
  const RuntimeErrorReport report = runtimeErrorReport(number, location);
  writeThrough(*channel.system, reinterpret_cast<const std::uint8_t*>(report.data()), report.size(),
               1);
  return number & 0xFF;
}

}  // namespace

std::string_view firstArgument(std::string_view commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && isSeparator(commandLine[start])) ++start;
  std::size_t end = start;
  while (end < commandLine.size() && !isSeparator(commandLine[end])) ++end;
  return commandLine.substr(start, end - start);
}

RuntimeErrorReport runtimeErrorReport(std::uint16_t number, ErrorLocation location) {
  static constexpr char hex[] = "0123456789ABCDEF";
  RuntimeErrorReport report{};
  std::size_t k = 0;
  const auto append = [&report, &k](std::string_view text) {
    for (char c : text) report[k++] = c;
  };
  const auto appendHex = [&report, &k](std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) report[k++] = hex[(value >> shift) & 0xF];
  };
  const unsigned value = number % 256u;
  append("Runtime error ");
  const char digits[] = {static_cast<char>('0' + value / 100),
                         static_cast<char>('0' + value / 10 % 10),
                         static_cast<char>('0' + value % 10)};
  append(std::string_view(digits, 3));
  append(" at ");
  appendHex(location.segment);
  append(":");
  appendHex(location.offset);
  append(".\r\n");
  return report;
}

int runConversion(System& system, std::string_view commandLine, FigureTables& tables) {
  IoState io;
  OutputChannel channel;
  openOutput(channel, system, io);

  const std::string_view argument = firstArgument(commandLine);
  if (argument.empty()) return endRun(channel, 0);

  tables.lineCount = 0;
  tables.circleCount = 0;
  tables.pointCount = 0;
  tables.textCount = 0;
  loadFigure(system, io, argument, tables);
  if (io.interrupted) return endRun(channel, InterruptExitStatus);
  orderTables(tables);
  if (!writeFigure(channel, tables)) {
    if (io.interrupted) return endRun(channel, InterruptExitStatus);
    return endRunWithError(channel, channel.endError, ReportedErrorLocation);
  }
  return endRun(channel, 0);
}

int runConversion(System& system, std::string_view commandLine) {
  auto tables = std::make_unique<FigureTables>();
  return runConversion(system, commandLine, *tables);
}

}  // namespace figconv
