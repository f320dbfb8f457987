// Finding the figure file and reading it into the FigureTables.
//
// The loader reports nothing itself. A figure that is not found or cannot be
// opened leaves the counts at 0; a read that comes up short leaves
// ShortReadError (100) pending, a refused operation the system's number, and
// the first output line of the run then ends it with that error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "figure/figure_tables.hpp"
#include "platform/io_state.hpp"
#include "platform/system.hpp"

namespace figconv {

// Longest FigureName (the stem and ".fgz") that the figure files' own system
// can name; a longer one is never looked for, since cutting it could name
// another file.
constexpr std::size_t MaxFigureNameLength = 255;

struct Counts {
  std::int16_t lines = 0;
  std::int16_t circles = 0;
  std::int16_t points = 0;
  std::int16_t texts = 0;
};

// How a load went, as far as the loader knows it. The conversion itself
// looks at none of this; it is there for whoever has to explain a run (the
// hints of the program, the inspection tool).
enum class LoadResult {
  nameTooLong,  // the FigureName is longer than 255 bytes: nothing is looked for
  notFound,     // no candidate passed the search
  notOpened,    // the file was found, but the open failed
  interrupted,  // the user's interrupt stopped the search, the open or the reads
  read,         // the file was opened and read, wholly or up to a short read
};

// The part of the figure file that a read was taking when it came up short
// or failed, or the close.
enum class FilePart {
  none,
  headerBlockA,
  headerBlockB,
  lines,
  circles,
  points,
  texts,
  strings,
  close
};

// What the count line held where a count belongs: a number, something else
// (read as 0), or nothing, because the commas ran out first (read as 0).
enum class CountField { number, notANumber, missing };

struct StringStatistics {
  std::size_t read = 0;            // strings taken from the file, the last one included
  std::size_t cut = 0;             // strings longer than MaxTextLength, kept in part
  std::size_t notIncreasing = 0;   // offsets less than 2 above the one before: an empty string
  std::uint64_t droppedBytes = 0;  // bytes read past MaxTextLength and not kept
};

struct LoadOutcome {
  LoadResult result = LoadResult::notFound;
  std::string figureName;            // the argument with ".fgz", as the loader formed it
  std::string path;                  // the candidate that passed the search, empty if none
  std::uint16_t openError = 0;       // the number of a failed open
  const char* openReason = nullptr;  // the system's own words for it, when it has them
  bool notRegularFile = false;       // the open failed because the path is no regular file
  std::int64_t fileSize = -1;        // of the opened file; -1 when unknown
  std::array<std::uint8_t, CountLineSize> countLine{};  // the count line's bytes as read
  Counts counts;                                        // as parsed from the count line
  std::array<CountField, 4> countFields{CountField::missing, CountField::missing,
                                        CountField::missing, CountField::missing};
  Counts present;                       // records of each table wholly read
  std::uint64_t bytesRead = 0;          // every byte that the reads delivered
  FilePart stoppedIn = FilePart::none;  // where a short or failed read, or the close, left an error
  std::size_t stoppedAt = 0;            // the record or string (from 1) that it was reading then
  std::uint16_t error = 0;              // the number that the load left pending, 0 if none
  StringStatistics strings;
};

// Why the search passed over a candidate path, or that it took it.
enum class CandidateVerdict { accepted, missing, directory, volumeLabel };

// Told of every candidate that the search tests, in order.
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  virtual void candidateTested(const std::string& path, CandidateVerdict verdict) = 0;
};

// Sets tables.figureName to argument + ".fgz" and, when the file is found and
// opened, the counts, the records and the strings. The tables grow to the
// records that the file holds. Stops early, with io.interrupted set, when the
// user's interrupt is seen at a system call.
LoadOutcome loadFigure(System& system, IoState& io, std::string_view argument, FigureTables& tables,
                       SearchObserver* observer = nullptr);

// How much of the file a load reads: all of it, as figconv does, or only
// what the stream and the kinds of its problems depend on: of the last
// string, whose bytes run to the end of the file, no more than
// MaxTextLength + 2 bytes (enough to tell that it is cut). A load that stops
// there keeps the tables, the stream and the error figconv would have,
// barring a failure of the file further on; only the statistics of the
// last string (bytesRead, droppedBytes) stop there too.
enum class ReadExtent { wholeFile, whatTheStreamNeeds };

// Reads the figure from a file that the caller has opened for reading (its
// position at the start), as loadFigure reads the file that it finds, and
// closes it in every case; there is no search. The FigureName is stem +
// ".fgz"; a stem that makes it longer than 255 bytes gives nameTooLong and
// nothing is read. path names the file in the outcome, for whoever explains
// the run; it is never opened.
LoadOutcome loadOpenFigure(System& system, IoState& io, FileHandle file, std::string_view stem,
                           std::string_view path, FigureTables& tables,
                           ReadExtent extent = ReadExtent::wholeFile);

// "ZUKEI_1_" to "ZUKEI_9_", "ZUKEI_10" to "ZUKEI_99" for 1 to 99.
std::string searchDirName(int number);

// The first candidate among figureName itself and each numbered directory
// followed by "\" and figureName that exists and is not a directory; empty
// when there is none.
std::string locateFigure(System& system, IoState& io, const std::string& figureName,
                         SearchObserver* observer = nullptr);

// path itself, then each ";"-separated entry of the list followed by "\" and
// path; the first that passes the test, exactly as built, or empty.
std::string searchFile(System& system, IoState& io, const std::string& path,
                       std::string_view directoryList, SearchObserver* observer = nullptr);

// The four counts of the count line (the first CountLineSize bytes of the
// block); fields, when given, learns what stood where each count belongs.
Counts parseCountLine(const std::array<std::uint8_t, HeaderBlockSize>& headerBlockB,
                      std::array<CountField, 4>* fields = nullptr);

// One field of the count line: blanks, an optional sign, then decimal digits
// or "$" and hexadecimal digits, taken modulo 2^16. Anything else, or a value
// out of range, is not a number and reads as 0.
struct CountReading {
  std::int16_t value = 0;
  bool number = false;
};
CountReading readCount(std::string_view field);
std::int16_t parseCount(std::string_view field);

}  // namespace figconv
