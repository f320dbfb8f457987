// Ordering and formatting ahead of the hand-over, on helper threads.
//
// Handing a large figure's stream over in 128-byte pieces keeps the run's
// thread busy on its own, so helper threads order the tables and format the
// groups' lines, a run of records at a time (a chunk), into a ring of
// buffers that the run's thread takes in stream order. Each table is ordered
// as soon as the loader has read it, while the loader reads on. The stream, every
// hand-over and every check are those of ordering the tables and writing the
// figure on the run's own thread: the run's thread hands over the same bytes
// in the same pieces, and when a hand-over fails or the user's interrupt is
// seen, it builds the line in progress again and finishes it as writeLine
// would, so that exactly the rest of its value follows.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "figure/figure_loader.hpp"
#include "figure/figure_tables.hpp"
#include "output/output_channel.hpp"

namespace figconv {

// Who may help a conversion: how many helper threads at most, from how many
// records in all (the positive counts added) a figure is worth their start,
// and how many records a chunk holds at most (fewer where the records would
// not fit into a chunk's 64 KiB at their longest). With no helpers every
// conversion runs on its own thread. When fitToCores is set, the helpers are
// also at most the processors the process may run on (System::processorCount)
// less the run's own, counted only when a figure is worth them, so that a
// small run does not pay for asking.
struct WritingAhead {
  unsigned helpers = 0;
  long fromRecords = 8192;
  int chunkRecords = 32767;
  bool fitToCores = false;
};

// The program's helpers: three keep well ahead of the pieces.
constexpr WritingAhead ProgramWritingAhead{3, 8192, 32767, true};

class Ahead;

// One conversion's helpers. They start when the loader has read the first
// table of a figure that is worth them, and order each table as soon as it
// is read and then format chunks, while the loader reads on. Only once the
// load has gone well does the run's thread take the chunks (write); after a
// failed load the helpers are stopped and the figure is written on the run's
// own thread, which then writes nothing but the report. A table whose part
// was read may then already be ordered, which nothing of the run looks at.
class AheadWriter final : public TableObserver {
 public:
  // Helpers are wanted at all: some are allowed and standard output is a
  // file or a pipe.
  AheadWriter(const WritingAhead& settings, FigureTables& tables, const OutputChannel& channel);
  ~AheadWriter() override;  // stops the helpers and waits for them
  AheadWriter(const AheadWriter&) = delete;
  AheadWriter& operator=(const AheadWriter&) = delete;

  // Before the first table only: whether the loader need tell of tables.
  bool wanted() const { return wanted_; }
  // Starts the helpers at the first table of a figure with at least
  // fromRecords records, as far as the system gives threads.
  void tableRead(Group group) override;
  bool started() const { return ahead_ != nullptr; }

  // Writes the whole stream, as writeFigure after orderTables would; false
  // when the run must end at an output check. Only after a load that left no
  // error pending and was not interrupted. The tables are all ordered once
  // it returns.
  [[nodiscard]] bool write(OutputChannel& channel);

  // Lets the helpers finish the task in hand (an ordering of a table that
  // was read is always finished) and waits for them.
  void stop();

 private:
  void start();

  WritingAhead settings_;
  System& system_;
  FigureTables& tables_;
  bool wanted_;
  std::unique_ptr<Ahead> ahead_;
  std::vector<std::thread> threads_;
};

}  // namespace figconv
