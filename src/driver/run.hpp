// One run of the converter, from the command line to the exit status.
//
// The run never ends the process itself: however it ends (normally, on a
// run-time error after its report, or on the user's interrupt), the exit
// status comes back as a value, so that a whole conversion can run inside a
// test or a fuzzer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "figure/figure_loader.hpp"
#include "figure/figure_tables.hpp"
#include "ordering/attribute_ordering.hpp"
#include "output/figure_writer.hpp"
#include "output/output_channel.hpp"
#include "platform/system.hpp"

namespace figconv {

// The place shown in a run-time error report. The converter reports every
// run-time error at the same fixed place.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};
constexpr ErrorLocation ReportedErrorLocation{0x0000, 0x0000};

// Status of an end by the user's interrupt.
constexpr int InterruptExitStatus = 255;

// The first word of the command line: the longest run of bytes above 0x20
// after any bytes from 0x00 to 0x20. No quoting; empty when there is none.
std::string_view firstArgument(std::string_view commandLine);

// "Runtime error NNN at SSSS:OOOO." with CR LF: the number modulo 256 in
// three decimal digits, the location in upper-case hexadecimal.
using RuntimeErrorReport = std::array<char, 33>;
RuntimeErrorReport runtimeErrorReport(std::uint16_t number, ErrorLocation location);

// How a run ended.
enum class RunEnd {
  noArgument,    // the command line held no word: nothing looked for, nothing written
  normal,        // the figure was converted, or there was nothing to convert
  runtimeError,  // a check found an error pending; the report followed the stream
  interrupted,   // the user's interrupt: status 255, no report
};

// What a run did, from the outcome values of the loader and the channel; the
// conversion does not look at it, but whoever explains a run can.
struct ConversionOutcome {
  int status = 0;  // the exit status, 0 to 255
  RunEnd end = RunEnd::normal;
  std::uint16_t errorNumber = 0;  // the run-time error of a runtimeError end
  std::string argument;           // the first word of the command line
  bool moreWords = false;         // the command line held further words, which are ignored
  LoadOutcome load;
  std::uint64_t bytesWritten = 0;  // bytes that reached standard output, the report included
};

// What a conversion works in, kept by a caller that converts many figures so
// that each run reuses the storage of the one before.
struct ConversionStorage {
  FigureTables tables;
  OrderingStorage ordering;
  FormattingStorage formatting;
};

// Runs the whole conversion and returns what happened. The observer, when
// given, is told of every candidate that the search tests.
ConversionOutcome convertFigure(System& system, std::string_view commandLine,
                                ConversionStorage& storage, SearchObserver* observer = nullptr);

// Converts the figure in a file that the caller has opened for reading (its
// position at the start), with no search, as figconv converts the file that
// its search finds: the "#" line shows stem + ".fgz", and the stream, the
// report and the status are those of figconv with that file. The file is
// closed in every case. path names the file in the outcome (for hints and
// reports); it is never opened.
// With ReadExtent::whatTheStreamNeeds the end of a long last string is not
// read (see loadOpenFigure).
ConversionOutcome convertOpenFigure(System& system, FileHandle file, std::string_view stem,
                                    ConversionStorage& storage, std::string_view path = {},
                                    ReadExtent extent = ReadExtent::wholeFile);

// The same for the bytes of a figure file held in memory; the stream goes to
// the standard output of `system`.
ConversionOutcome convertFigureBytes(System& system, const std::uint8_t* data, std::size_t size,
                                     std::string_view stem, ConversionStorage& storage);

// The exit status alone, 0 to 255.
int runConversion(System& system, std::string_view commandLine, ConversionStorage& storage);
// The same with storage of its own.
int runConversion(System& system, std::string_view commandLine);

}  // namespace figconv
