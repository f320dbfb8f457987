#include "driver/run.hpp"

#include <algorithm>
#include <cstring>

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
               1, &channel.bytesStored);
  return number & 0xFF;
}

// Sets up the channel on standard output and hands over to the run.
template <typename Run>
void withChannel(System& system, ConversionOutcome& outcome, Run run) {
  IoState io;
  OutputChannel channel;
  openOutput(channel, system, io);
  run(io, channel);
  outcome.bytesWritten = channel.bytesStored;
}

// Whatever end was meant, an interrupt seen on the way makes it the
// interrupt's end (the status is then 255).
void finish(ConversionOutcome& outcome, const OutputChannel& channel, RunEnd end, int status) {
  outcome.end = channel.io->interrupted ? RunEnd::interrupted : end;
  outcome.status = status;
}

// Load, order and write on storage that holds the figure from loading to
// writing; load(tables) fills the tables and returns the loader's outcome.
template <typename Load>
void loadOrderWrite(IoState& io, OutputChannel& channel, ConversionStorage& storage,
                    ConversionOutcome& outcome, Load load) {
  FigureTables& tables = storage.tables;
  tables.lineCount = 0;
  tables.circleCount = 0;
  tables.pointCount = 0;
  tables.textCount = 0;
  outcome.load = load(tables);
  if (io.interrupted)
    return finish(outcome, channel, RunEnd::interrupted, endRun(channel, InterruptExitStatus));
  // With an error pending after loading, no record can reach the stream:
  // every write does nothing while it is pending, and the check after the
  // first line that the writer attempts ends the run (with no count above 0
  // and a sum of 0 or less no line is attempted and the ordering has nothing
  // to do either). The order of the records then makes no difference, and
  // the tables may hold fewer records than their counts, so the ordering is
  // left out.
  if (io.pendingIoError == 0) orderTables(tables, storage.ordering);
  const bool written = writeFigure(channel, tables, storage.formatting);
  if (!written) {
    if (io.interrupted)
      return finish(outcome, channel, RunEnd::interrupted, endRun(channel, InterruptExitStatus));
    outcome.errorNumber = channel.endError;
    return finish(outcome, channel, RunEnd::runtimeError,
                  endRunWithError(channel, channel.endError, ReportedErrorLocation));
  }
  finish(outcome, channel, RunEnd::normal, endRun(channel, 0));
}

// The run of a command line: its first word names the figure, which is
// searched for.
void convertInto(System& system, std::string_view commandLine, ConversionStorage& storage,
                 SearchObserver* observer, ConversionOutcome& outcome) {
  withChannel(system, outcome, [&](IoState& io, OutputChannel& channel) {
    const std::string_view argument = firstArgument(commandLine);
    outcome.argument = std::string(argument);
    const std::size_t after =
        static_cast<std::size_t>(argument.data() - commandLine.data()) + argument.size();
    outcome.moreWords =
        !firstArgument(commandLine.substr(std::min(after, commandLine.size()))).empty();
    if (argument.empty()) return finish(outcome, channel, RunEnd::noArgument, endRun(channel, 0));
    loadOrderWrite(io, channel, storage, outcome, [&](FigureTables& tables) {
      return loadFigure(system, io, argument, tables, observer);
    });
  });
}

// A System that serves one file, held in memory, to the loader and leaves
// standard output, the interrupt and standard error to another.
class MemoryFigureSystem final : public System {
 public:
  MemoryFigureSystem(System& output, const std::uint8_t* data, std::size_t size)
      : output_(output), data_(data), size_(size) {}

  AttributeResult queryAttributes(const std::string&) override { return {}; }
  OpenResult openForReading(const std::string&) override { return {-1, 2}; }
  ReadResult read(FileHandle, std::uint8_t* target, std::size_t count) override {
    const std::size_t taken = std::min(count, size_ - position_);
    if (taken > 0) std::memcpy(target, data_ + position_, taken);
    position_ += taken;
    return {taken, 0};
  }
  EndOfFileResult endOfFile(FileHandle) override { return {position_ >= size_, 0}; }
  std::uint16_t close(FileHandle) override { return 0; }
  std::int64_t fileSize(FileHandle) override { return static_cast<std::int64_t>(size_); }

  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override {
    return output_.writeStandardOutput(data, count);
  }
  bool standardOutputIsCharacterDevice() override {
    return output_.standardOutputIsCharacterDevice();
  }
  std::uint8_t* lendStandardOutputRoom(std::size_t count) override {
    return output_.lendStandardOutputRoom(count);
  }
  void keepStandardOutputRoom(std::size_t count) override { output_.keepStandardOutputRoom(count); }
  bool interruptRequested() override { return output_.interruptRequested(); }
  bool standardErrorIsTerminal() override { return output_.standardErrorIsTerminal(); }
  void writeStandardError(const char* text, std::size_t count) override {
    output_.writeStandardError(text, count);
  }

 private:
  System& output_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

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

ConversionOutcome convertFigure(System& system, std::string_view commandLine,
                                ConversionStorage& storage, SearchObserver* observer) {
  ConversionOutcome outcome;
  convertInto(system, commandLine, storage, observer, outcome);
  return outcome;
}

ConversionOutcome convertOpenFigure(System& system, FileHandle file, std::string_view stem,
                                    ConversionStorage& storage, std::string_view path,
                                    ReadExtent extent) {
  ConversionOutcome outcome;
  outcome.argument = std::string(stem);
  withChannel(system, outcome, [&](IoState& io, OutputChannel& channel) {
    loadOrderWrite(io, channel, storage, outcome, [&](FigureTables& tables) {
      return loadOpenFigure(system, io, file, stem, path, tables, extent);
    });
  });
  return outcome;
}

ConversionOutcome convertFigureBytes(System& system, const std::uint8_t* data, std::size_t size,
                                     std::string_view stem, ConversionStorage& storage) {
  MemoryFigureSystem memory(system, data, size);
  return convertOpenFigure(memory, 0, stem, storage, std::string(stem) + ".fgz");
}

int runConversion(System& system, std::string_view commandLine, ConversionStorage& storage) {
  return convertFigure(system, commandLine, storage).status;
}

int runConversion(System& system, std::string_view commandLine) {
  ConversionStorage storage;
  return runConversion(system, commandLine, storage);
}

}  // namespace figconv
