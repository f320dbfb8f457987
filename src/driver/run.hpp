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

#include "figure/figure_tables.hpp"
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

// Runs the whole conversion on the given tables (a fresh FigureTables or one
// reused from an earlier run) and returns the exit status, 0 to 255.
int runConversion(System& system, std::string_view commandLine, FigureTables& tables);

// The same with tables of its own.
int runConversion(System& system, std::string_view commandLine);

}  // namespace figconv
