// The text command stream of a figure: the "#" line with the figure's name,
// then the line, circle, point and text groups. Inside a group, an attribute
// command stands before an entity only where its value differs from the one
// in force; the first entity of each group gets all of its group's commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

enum class AttributeCommand { ly, lc, lt, pn, cn };

// Where a group's lines are formatted, a run of records at a time (a
// chunk), before the channel takes them in one call. Kept from figure to
// figure by whoever converts many, so that each conversion allocates nothing.
struct FormattingStorage {
  // The chunk's bytes: as many records as fit at their longest.
  static constexpr std::size_t ChunkBytes = 64 * 1024;
  std::unique_ptr<std::uint8_t[]> chunk;
  // At most this many records in a chunk, 0 for as many as fit; smaller
  // chunks only serve the tests, which move the chunks' ends about.
  int chunkRecords = 0;
};

// Writes the whole stream; false when the run must end at an output check.
// To a file or a pipe the groups' lines go to the channel a chunk at a time:
// the channel then hands over the same pieces, and when a hand-over fails or
// the user's interrupt is seen, the line in progress is built again so that
// exactly the rest of its value follows, as it would line by line. The
// checks between lines find nothing to act on until a hand-over sets an
// error or the interrupt, so one check after the chunk ends the run at the
// same place. A destination in memory that lends room (see
// System::lendStandardOutputRoom) gets the chunks formatted straight into
// it. On a character device every line is handed over at its end, one at a
// time.
[[nodiscard]] bool writeFigure(OutputChannel& channel, const FigureTables& tables,
                               FormattingStorage& storage);

// The "#" line, which stands first when the counts, added as signed 16-bit
// numbers that wrap, give more than 0; false when the run must end at its
// check.
bool hasNameLine(const FigureTables& tables);
[[nodiscard]] bool writeNameLine(OutputChannel& channel, const FigureTables& tables);

// The most bytes that the lines of one record of the group take, line ends
// included: its commands, the marker line, the data line.
std::size_t maxRecordBytes(Group group);

// The lines of records `from` to `to` - 1 of the group (1 <= from < to <= its
// count + 1), each with its line end, as writeFigure puts them into the
// stream: record 1 gets all of the group's commands, a later record those
// whose value differs from the record before it. `out` has room for
// (to - from) * maxRecordBytes(group) bytes; returns how many it took, and
// writes nothing past them, not even for a moment.
std::size_t formatRecords(const FigureTables& tables, Group group, int from, int to,
                          std::uint8_t* out);

// The line of those that formatRecords gives for the same records that holds
// the byte at `offset`, and where that line begins.
StreamLine lineHolding(const FigureTables& tables, Group group, int from, int to,
                       std::size_t offset, std::size_t& lineStart);

// One command line: the keyword followed directly by the value. "ly" shows its
// value in lower-case hexadecimal without leading zeros (one digit for 0 to
// 15), the other commands in decimal.
[[nodiscard]] bool writeAttributeCommand(OutputChannel& channel, AttributeCommand command,
                                         std::uint8_t value);

}  // namespace figconv
