// Finding the figure file and reading it into the FigureTables.
//
// The loader reports nothing itself. A figure that is not found or cannot be
// opened leaves the counts at 0; a read that comes up short leaves
// ShortReadError (100) pending, a refused operation the system's number, and
// the first output line of the run then ends it with that error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "figure/figure_tables.hpp"
#include "platform/io_state.hpp"
#include "platform/system.hpp"

namespace figconv {

// Sets tables.figureName to argument + ".fgz" and, when the file is found and
// opened, the counts, the records and the strings. Stops early, with
// io.interrupted set, when the user's interrupt is seen at a system call.
void loadFigure(System& system, IoState& io, std::string_view argument, FigureTables& tables);

// "ZUKEI_1_" to "ZUKEI_9_", "ZUKEI_10" to "ZUKEI_99" for 1 to 99.
std::string searchDirName(int number);

// The first candidate among figureName itself and each numbered directory
// followed by "\" and figureName that exists and is not a directory; empty
// when there is none.
std::string locateFigure(System& system, IoState& io, const std::string& figureName);

// path itself, then each ";"-separated entry of the list followed by "\" and
// path; the first that passes the test, exactly as built, or empty.
std::string searchFile(System& system, IoState& io, const std::string& path,
                       std::string_view directoryList);

struct Counts {
  std::int16_t lines = 0;
  std::int16_t circles = 0;
  std::int16_t points = 0;
  std::int16_t texts = 0;
};

Counts parseCountLine(const std::array<std::uint8_t, HeaderBlockSize>& headerBlockB);
std::int16_t parseCount(std::string_view field);

}  // namespace figconv
