// Ordering and formatting ahead of the hand-over, on helper threads.
//
// Handing a large figure's stream over in 128-byte pieces keeps the run's
// thread busy on its own, so helper threads order the tables and format the
// groups' lines, a run of records at a time (a chunk), into a ring of
// buffers that the run's thread takes in stream order. The stream, every
// hand-over and every check are those of ordering the tables and writing the
// figure on the run's own thread: the run's thread hands over the same bytes
// in the same pieces, and when a hand-over fails or the user's interrupt is
// seen, it builds the line in progress again and finishes it as writeLine
// would, so that exactly the rest of its value follows.
#pragma once

#include <cstddef>

#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// Who may help a conversion: how many helper threads at most, from how many
// records in all (the positive counts added) a figure is worth their start,
// and how many records a chunk holds. With no helpers every conversion runs
// on its own thread.
struct WritingAhead {
  unsigned helpers = 0;
  long fromRecords = 4096;
  int chunkRecords = 256;
};

// The helpers that suit this machine for one conversion at a time: one core
// is the run's own; three helpers format faster than the pieces leave.
WritingAhead writingAheadForThisMachine();

// Whether the figure is written ahead: helpers are allowed, the figure has
// enough records, standard output is a file or a pipe, and no error is
// pending.
bool writesAhead(const WritingAhead& ahead, const FigureTables& tables,
                 const OutputChannel& channel);

// Orders the tables and writes the whole stream, as orderTables followed by
// writeFigure; false when the run must end at an output check. The tables
// are fully ordered when it returns, however the writing ended.
[[nodiscard]] bool orderAndWriteAhead(OutputChannel& channel, FigureTables& tables,
                                      const WritingAhead& ahead);

}  // namespace figconv
