// Every system call of a conversion made to fail in turn, on the in-memory
// system: each attribute query, the open, each read, each end-of-file test
// and the close of the figure loader; each hand-over of the output channel,
// to a file and to a character device; and the user's interrupt arriving at
// each call. Every run must end exactly as the failure rules say, with the
// stream intact up to the failing piece, the report last and no file left
// open. What each run should give is worked out here from the fault-free
// run of the same figure and the rules of the loader and the channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "figure_builder.hpp"
#include "robustness_support.hpp"

namespace figtest::robust {
namespace {

constexpr std::size_t PieceSize = 128;

struct Fixture {
  std::string name;
  Bytes figure;
};

std::string manyLines(int count) {
  std::string description = "countline \"" + std::to_string(count) + ",0,0,2,\"\n";
  for (int i = 0; i < count; ++i) {
    description += "line x1=" + std::to_string(i) + " y2=" + std::to_string(i % 13) +
                   " lc=" + std::to_string(i % 5) + " flagsB=" + std::to_string((i % 3) * 0x20) +
                   "\n";
  }
  description += "text x1=1 y1=2 x2=3 y2=5 cn=4 kind=0x41\ntext cn=9 kind=0x80\n";
  description += "string \"first\"\nstring \"the last one\"\n";
  return description;
}

// The figures: the samples, strings longer than a piece (so that a value
// runs on past a failed hand-over), a stream of exactly two pieces, an empty
// figure, a figure cut short, and a figure too large for one read.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = [] {
    std::vector<Fixture> list;
    list.push_back({"plan", buildFigure(sampleDescription("plan"))});
    list.push_back({"site", buildFigure(sampleDescription("site"))});
    list.push_back({"longStrings", buildFigure("countline \"1,1,1,3,\"\n"
                                               "line x1=1 lc=3\n"
                                               "circle real1=2 fixed1=65536 scaled=5 flags=0x40\n"
                                               "point x=-4 pn=7 flags=0x80\n"
                                               "text x1=1 x2=2 cn=1 kind=0x40\n"
                                               "text x1=3 x2=1 cn=2 kind=0x00 sub=0x22\n"
                                               "text cn=3 kind=0x20\n"
                                               "string \"" +
                                               std::string(300, 'L') +
                                               "\"\n"
                                               "string \"\\x82\\xa0\\x95\\x5c\"\n"
                                               "string \"" +
                                               std::string(200, 'T') + "\"\n")});
    // 11 + 5 + 5 + 4 + (68 + 161 + 2) = 256 bytes: every hand-over is a full
    // piece, the last one made when the buffer fills at the final line end.
    list.push_back({"exactPieces", buildFigure("countline \"0,0,0,1,\"\ntext\nstring \"" +
                                               std::string(161, 'x') + "\"\n")});
    list.push_back({"empty", buildFigure("countline \"0,0,0,0,\"\nline\n")});
    list.push_back({"cutShort", buildFigure(sampleDescription("plan") + "\ntruncate 430\n")});
    list.push_back({"large", buildFigure(manyLines(1500))});
    return list;
  }();
  return all;
}

const Fixture& fixture(const std::string& name) {
  for (const auto& f : fixtures()) {
    if (f.name == name) return f;
  }
  throw std::runtime_error("no fixture " + name);
}

// The figure in the current directory, and in a numbered directory found
// after eleven others have been tried.
const char* const placements[] = {"plan.fgz", "ZUKEI_12\\plan.fgz"};

RunSetup placedAt(const std::string& path, bool characterDevice = false) {
  RunSetup setup;
  setup.path = path;
  setup.characterDevice = characterDevice;
  return setup;
}

RunSetup withFault(RunSetup setup, std::function<void(FakeSystem&)> fault) {
  setup.fault = std::move(fault);
  return setup;
}

void expectRun(const Outcome& run, int status, const std::string& output,
               const std::string& context) {
  EXPECT_EQ(run.status, status) << context;
  EXPECT_TRUE(run.output == output) << context << "\n" << describeDifference(output, run.output);
  EXPECT_EQ(run.openFiles, 0) << context << ": a file was left open";
}

bool hasPositiveCount(const Outcome& clean) { return !clean.output.empty(); }

std::string contextOf(const Fixture& f, const RunSetup& setup, const std::string& what) {
  return f.name + " at " + setup.path + (setup.characterDevice ? " (device)" : " (file)") + ": " +
         what;
}

// The stream written before the report, when the fault-free run writes one.
std::string streamOf(const Outcome& clean) {
  return clean.status == 100 ? std::string() : clean.output;
}

TEST(FaultFree, TheFixturesAreWhatTheyShouldBe) {
  const Outcome plan = convert(fixture("plan").figure);
  EXPECT_EQ(plan.output,
            "#plan.fgz\r\nly0\r\nlc1\r\nlt1\r\nz2\r\n"
            "  0.000000E+0000  0.000000E+0000  1.000000E+0002  0.000000E+0000\r\n"
            "lc2\r\nz1\r\n"
            "  1.000000E+0002  0.000000E+0000  1.000000E+0002  5.000000E+0001\r\n"
            "ly0\r\ncn3\r\nz2\r\n"
            "ch  1.000000E+0001  2.000000E+0001  3.000000E+0001  5.000000E+0000 \"ABC\r\n");
  EXPECT_EQ(plan.writeSizes, (std::vector<std::size_t>{128, 128, 2}));
  const Outcome exact = convert(fixture("exactPieces").figure);
  EXPECT_EQ(exact.output.size(), 256u);
  EXPECT_EQ(exact.writeSizes, (std::vector<std::size_t>{128, 128}));
  EXPECT_EQ(convert(fixture("empty").figure).output, "");
  const Outcome cut = convert(fixture("cutShort").figure);
  EXPECT_EQ(cut.status, 100);
  EXPECT_EQ(cut.output, report(100));
  const Outcome large = convert(fixture("large").figure);
  EXPECT_GT(fixture("large").figure.size(), 32768u);
  EXPECT_GE(large.reads, 2) << "the large figure should need more than one read";
  for (const auto& f : fixtures()) {
    const Outcome clean = convert(f.figure);
    EXPECT_EQ(clean.openFiles, 0) << f.name;
    if (clean.status == 0) {
      EXPECT_NO_THROW(valueEnds(clean.output)) << f.name;
    }
  }
}

// A failed query is an absent entry. The bare name is tested again before
// every numbered directory, so a figure in the current directory is found at
// the next attempt; one in a numbered directory is then not found at all,
// after the full 198 queries.
TEST(LoaderFaults, EachQueryFails) {
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      for (int nth = 1; nth <= clean.queries; ++nth) {
        const RunSetup setup =
            withFault(placedAt(path), [nth](FakeSystem& s) { s.failAt(Operation::query, nth, 2); });
        const Outcome run = convert(f.figure, setup);
        const std::string context = contextOf(f, setup, "query " + std::to_string(nth) + " fails");
        if (nth < clean.queries || std::string(path) == "plan.fgz") {
          expectRun(run, clean.status, clean.output, context);
        } else {
          expectRun(run, 0, "", context);
          EXPECT_EQ(run.queries, 198) << context;
          EXPECT_EQ(run.opens, 0) << context;
        }
      }
    }
  }
}

// A refused open: nothing is written, the run ends normally, and no
// directory after the one where the file was found is tried.
TEST(LoaderFaults, TheOpenFails) {
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      ASSERT_EQ(clean.opens, 1) << f.name;
      const RunSetup setup =
          withFault(placedAt(path), [](FakeSystem& s) { s.failAt(Operation::open, 1, 5); });
      const Outcome run = convert(f.figure, setup);
      const std::string context = contextOf(f, setup, "the open fails");
      expectRun(run, 0, "", context);
      EXPECT_EQ(run.queries, clean.queries) << context;
      EXPECT_EQ(run.reads + run.closes, 0) << context;
    }
  }
}

// A refused read leaves the system's number pending and ends the loading.
// The first read brings the count line: when it is refused no count is
// known, and nothing is written. After it, a positive count makes the
// writer's first line end the run with only the report.
TEST(LoaderFaults, EachReadIsRefused) {
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      for (int nth = 1; nth <= clean.reads; ++nth) {
        const RunSetup setup =
            withFault(placedAt(path), [nth](FakeSystem& s) { s.failAt(Operation::read, nth, 5); });
        const Outcome run = convert(f.figure, setup);
        const std::string context =
            contextOf(f, setup, "read " + std::to_string(nth) + " is refused");
        if (nth == 1 || !(hasPositiveCount(clean) || clean.status == 100)) {
          expectRun(run, 0, "", context);
        } else {
          expectRun(run, 5, report(5), context);
        }
        EXPECT_EQ(run.closes, 1) << context << ": the file is closed after a failed read";
      }
    }
  }
}

// A read that delivers nothing is the end of the file: after the first read,
// with a positive count, only the report 100.
TEST(LoaderFaults, EachReadDeliversNothing) {
  for (const auto& f : fixtures()) {
    const Outcome clean = convert(f.figure);
    for (int nth = 1; nth <= clean.reads; ++nth) {
      const RunSetup setup = withFault(
          placedAt("plan.fgz"), [nth](FakeSystem& s) { s.shortenAt(Operation::read, nth, 0); });
      const Outcome run = convert(f.figure, setup);
      const std::string context =
          contextOf(f, setup, "read " + std::to_string(nth) + " delivers nothing");
      if (nth == 1 || !(hasPositiveCount(clean) || clean.status == 100)) {
        expectRun(run, 0, "", context);
      } else {
        expectRun(run, 100, report(100), context);
      }
    }
  }
}

// A read that delivers some bytes but fewer than asked, before the end of
// the file, breaks what the system promises; the run must still end with
// the whole stream or with only the report, never with part of a stream.
TEST(LoaderFaults, EachReadDeliversLessThanAsked) {
  for (const auto& f : fixtures()) {
    const Outcome clean = convert(f.figure);
    for (int nth = 1; nth <= clean.reads; ++nth) {
      for (std::size_t count :
           {std::size_t{1}, std::size_t{199}, std::size_t{401}, std::size_t{5000}}) {
        const RunSetup setup = withFault(placedAt("plan.fgz"), [nth, count](FakeSystem& s) {
          s.shortenAt(Operation::read, nth, count);
        });
        const Outcome run = convert(f.figure, setup);
        const std::string context = contextOf(
            f, setup, "read " + std::to_string(nth) + " delivers " + std::to_string(count));
        const bool whole = run.status == clean.status && run.output == clean.output;
        const bool reportOnly = run.status == 100 && run.output == report(100);
        EXPECT_TRUE(whole || reportOnly) << context << "\n"
                                         << describeDifference(clean.output, run.output);
        EXPECT_EQ(run.openFiles, 0) << context;
      }
    }
  }
}

// The file ends during a read, as if it were cut short while open: a cut
// inside the records gives only the report 100.
TEST(LoaderFaults, TheFileEndsDuringARead) {
  const Fixture& large = fixture("large");
  const Outcome clean = convert(large.figure);
  ASSERT_GE(clean.reads, 2);
  // The second read starts at 32768, inside the line records (which run
  // from 400 to 33400).
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{631}}) {
    const RunSetup setup =
        withFault(placedAt("plan.fgz"), [count](FakeSystem& s) { s.endFileAtRead(2, count); });
    const Outcome run = convert(large.figure, setup);
    expectRun(
        run, 100, report(100),
        contextOf(large, setup, "the file ends " + std::to_string(count) + " bytes into read 2"));
  }
  // Cut during the first read: the count line as far as it arrived decides.
  const Fixture& plan = fixture("plan");
  const struct {
    std::size_t at;
    int status;
  } cuts[] = {{0, 0}, {150, 0}, {201, 0}, {202, 100}, {430, 100}};
  for (const auto& cut : cuts) {
    const std::size_t at = cut.at;
    const RunSetup setup =
        withFault(placedAt("plan.fgz"), [at](FakeSystem& s) { s.endFileAtRead(1, at); });
    const Outcome run = convert(plan.figure, setup);
    expectRun(run, cut.status, cut.status == 0 ? "" : report(100),
              contextOf(plan, setup, "the file ends after " + std::to_string(at) + " bytes"));
  }
}

// The end-of-file test is made only while the last string is read, so a
// text is there and its count is positive: only the report.
TEST(LoaderFaults, EachEndOfFileTestFails) {
  int tested = 0;
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      for (int nth = 1; nth <= clean.endOfFileTests; ++nth) {
        const RunSetup setup = withFault(
            placedAt(path), [nth](FakeSystem& s) { s.failAt(Operation::endOfFile, nth, 12); });
        expectRun(convert(f.figure, setup), 12, report(12),
                  contextOf(f, setup, "end-of-file test " + std::to_string(nth) + " fails"));
        ++tested;
      }
    }
  }
  EXPECT_GT(tested, 0);
}

// A refused close overwrites any pending number; with a positive count only
// its report is written.
TEST(LoaderFaults, TheCloseFails) {
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      ASSERT_EQ(clean.closes, 1) << f.name;
      const RunSetup setup =
          withFault(placedAt(path), [](FakeSystem& s) { s.failAt(Operation::close, 1, 162); });
      const Outcome run = convert(f.figure, setup);
      const std::string context = contextOf(f, setup, "the close fails");
      if (hasPositiveCount(clean) || clean.status == 100) {
        expectRun(run, 162, report(162), context);
      } else {
        expectRun(run, 0, "", context);
      }
    }
  }
}

// The hand-overs to try: all of them, except for the large figure, where a
// sample of its several hundred is enough.
std::vector<std::size_t> handOversToTry(const Fixture& f, const Outcome& clean) {
  std::vector<std::size_t> indexes;
  const std::size_t count = clean.writeSizes.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (f.name != "large" || i < 3 || i + 3 >= count || i % 53 == 0) indexes.push_back(i);
  }
  return indexes;
}

struct Piece {
  std::size_t offset;  // where the hand-over's bytes start in the stream
  std::size_t size;
};

Piece pieceOf(const Outcome& clean, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t k = 0; k < index; ++k) offset += clean.writeSizes[k];
  return {offset, clean.writeSizes[index]};
}

// Hand-over `index` of the fault-free run keeps only its first `kept`
// bytes, and the channel fails there with `number`. Everything before the
// piece arrived. Of the piece, `kept` bytes arrived. The value whose byte
// filled the buffer still goes on into the emptied buffer, so its rest
// arrives (with another hand-over on the way if it is that long), and then
// nothing more of the stream: the check after the current line ends the
// run, closing hands over what the buffer holds and the report follows. A
// piece handed over at a line end leaves no rest. On a file, the last
// hand-over of the run (made by closing, when the stream is not a whole
// number of pieces) fails without a report and the status stays 0.
void expectLostPiece(bool device, std::size_t index, const Outcome& clean, const Outcome& run,
                     std::size_t kept, int number, const std::string& context) {
  const std::string stream = streamOf(clean);
  const std::size_t streamWrites = clean.writeSizes.size() - (clean.status == 100 ? 1 : 0);
  if (index >= streamWrites) {
    // The report's own write: the status stays, the report keeps what it stored.
    expectRun(run, clean.status, stream + report(clean.status).substr(0, kept), context);
    return;
  }
  const Piece piece = pieceOf(clean, index);
  const bool closing = !device && index + 1 == streamWrites && stream.size() % PieceSize != 0;
  if (closing) {
    expectRun(run, 0, stream.substr(0, piece.offset + kept), context);
    return;
  }
  const std::size_t lastByte = piece.offset + piece.size - 1;
  const std::size_t restEnd = endOfValueHolding(valueEnds(stream), lastByte);
  const std::string expected =
      stream.substr(0, piece.offset + kept) +
      stream.substr(piece.offset + piece.size, restEnd - piece.offset - piece.size) +
      report(number);
  expectRun(run, number, expected, context);
}

TEST(OutputFaults, EachHandOverIsRefused) {
  for (const auto& f : fixtures()) {
    for (bool device : {false, true}) {
      const Outcome clean = convert(f.figure, placedAt("plan.fgz", device));
      for (std::size_t index : handOversToTry(f, clean)) {
        const int nth = static_cast<int>(index) + 1;
        const RunSetup setup = withFault(placedAt("plan.fgz", device), [nth](FakeSystem& s) {
          s.failAt(Operation::write, nth, 6);
        });
        const Outcome run = convert(f.figure, setup);
        expectLostPiece(device, index, clean, run, 0, 6,
                        contextOf(f, setup, "hand-over " + std::to_string(nth) + " is refused"));
      }
    }
  }
}

// A hand-over that stores fewer bytes than it was given: on a file, a full
// disk (101); on a device the number stored is not looked at, so the lost
// bytes are simply missing and the run goes on.
TEST(OutputFaults, EachHandOverIsCutShort) {
  for (const auto& f : fixtures()) {
    for (bool device : {false, true}) {
      const Outcome clean = convert(f.figure, placedAt("plan.fgz", device));
      const std::string stream = streamOf(clean);
      const std::size_t streamWrites = clean.writeSizes.size() - (clean.status == 100 ? 1 : 0);
      for (std::size_t index : handOversToTry(f, clean)) {
        const int nth = static_cast<int>(index) + 1;
        const std::size_t size = clean.writeSizes[index];
        for (std::size_t kept : {std::size_t{0}, size / 2, size - 1}) {
          const RunSetup setup =
              withFault(placedAt("plan.fgz", device),
                        [nth, kept](FakeSystem& s) { s.shortenAt(Operation::write, nth, kept); });
          const Outcome run = convert(f.figure, setup);
          const std::string context = contextOf(
              f, setup, "hand-over " + std::to_string(nth) + " stores " + std::to_string(kept));
          if (device && index < streamWrites) {
            const Piece piece = pieceOf(clean, index);
            expectRun(
                run, clean.status,
                stream.substr(0, piece.offset + kept) + stream.substr(piece.offset + piece.size),
                context);
          } else {
            expectLostPiece(device, index, clean, run, kept, 101, context);
          }
        }
      }
    }
  }
}

// A full disk, or a device without room: the bytes that fitted, then 101
// (the write was refused for want of room), unless on a file what did not
// fit was only the last piece, handed over when the run ends.
TEST(OutputFaults, TheDestinationFillsUp) {
  for (const auto& f : fixtures()) {
    for (bool device : {false, true}) {
      const Outcome clean = convert(f.figure, placedAt("plan.fgz", device));
      const std::string stream = streamOf(clean);
      for (std::size_t capacity :
           {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{200},
            std::size_t{256}, stream.size() - std::min<std::size_t>(stream.size(), 1)}) {
        const RunSetup setup = withFault(placedAt("plan.fgz", device), [capacity](FakeSystem& s) {
          s.outputCapacity = capacity;
        });
        const Outcome run = convert(f.figure, setup);
        const std::string context =
            contextOf(f, setup, "room for " + std::to_string(capacity) + " bytes");
        const std::string fitted = clean.output.substr(0, std::min(capacity, clean.output.size()));
        if (stream.size() <= capacity) {
          expectRun(run, clean.status, fitted, context);
        } else {
          const bool onlyTheLastPiece = !device && stream.size() % PieceSize != 0 &&
                                        capacity >= stream.size() / PieceSize * PieceSize;
          expectRun(run, onlyTheLastPiece ? 0 : 101, fitted, context);
        }
      }
    }
  }
}

// The user's interrupt at each call of the loader: the run ends at once
// with 255, before anything is written.
TEST(Interrupts, AtEachCallOfTheLoader) {
  const Operation operations[] = {Operation::query, Operation::open, Operation::read,
                                  Operation::endOfFile, Operation::close};
  for (const auto& f : fixtures()) {
    for (const char* path : placements) {
      const Outcome clean = convert(f.figure, placedAt(path));
      for (Operation operation : operations) {
        for (int nth = 1; nth <= clean.callsOf(operation); ++nth) {
          const RunSetup setup = withFault(
              placedAt(path), [operation, nth](FakeSystem& s) { s.interruptAt(operation, nth); });
          const Outcome run = convert(f.figure, setup);
          expectRun(run, 255, "",
                    contextOf(f, setup,
                              "interrupt at call " + std::to_string(nth) + " of operation " +
                                  std::to_string(static_cast<int>(operation))));
        }
      }
    }
  }
}

// The user's interrupt during a hand-over, however much of the piece was
// stored by then: the piece is finished, nothing after it is written, no
// report, 255.
TEST(Interrupts, AtEachHandOver) {
  for (const auto& f : fixtures()) {
    for (bool device : {false, true}) {
      const Outcome clean = convert(f.figure, placedAt("plan.fgz", device));
      const std::string stream = streamOf(clean);
      const std::size_t streamWrites = clean.writeSizes.size() - (clean.status == 100 ? 1 : 0);
      for (std::size_t index : handOversToTry(f, clean)) {
        if (index >= streamWrites) continue;  // the report's own write: see below
        const int nth = static_cast<int>(index) + 1;
        const Piece piece = pieceOf(clean, index);
        for (std::size_t cut : {std::size_t{0}, piece.size / 2, piece.size}) {
          const RunSetup setup = withFault(placedAt("plan.fgz", device), [nth, cut](FakeSystem& s) {
            s.interruptAt(Operation::write, nth, cut);
          });
          const Outcome run = convert(f.figure, setup);
          expectRun(run, 255, stream.substr(0, piece.offset + piece.size),
                    contextOf(f, setup,
                              "interrupt at hand-over " + std::to_string(nth) + " after " +
                                  std::to_string(cut) + " bytes"));
        }
      }
    }
  }
}

// Refused or cut short, the report's own write keeps the status; what it
// stored is the end of the output.
TEST(OutputFaults, TheReportsOwnWriteFails) {
  const Fixture& cut = fixture("cutShort");
  for (bool device : {false, true}) {
    RunSetup setup = withFault(placedAt("plan.fgz", device),
                               [](FakeSystem& s) { s.failAt(Operation::write, 1, 6); });
    expectRun(convert(cut.figure, setup), 100, "",
              contextOf(cut, setup, "the report's write is refused"));
    setup = withFault(placedAt("plan.fgz", device),
                      [](FakeSystem& s) { s.shortenAt(Operation::write, 1, 14); });
    expectRun(convert(cut.figure, setup), 100, "Runtime error ",
              contextOf(cut, setup, "the report's write is cut"));
  }
}

// The run's end is decided before the report is written, and the report is
// not a point where the interrupt is honoured: interrupted while it is being
// written, the report still arrives whole, and the status is its number.
TEST(Interrupts, DuringTheReportsWrite) {
  const Fixture& cut = fixture("cutShort");
  for (bool device : {false, true}) {
    for (std::size_t stored : {std::size_t{0}, std::size_t{10}, std::size_t{32}}) {
      const RunSetup setup = withFault(placedAt("plan.fgz", device), [stored](FakeSystem& s) {
        s.interruptAt(Operation::write, 1, stored);
      });
      expectRun(convert(cut.figure, setup), 100, report(100),
                contextOf(cut, setup,
                          "interrupt after " + std::to_string(stored) + " bytes of the report"));
    }
  }
  // The same after a refused hand-over of a stream.
  const Fixture& plan = fixture("plan");
  const Outcome clean = convert(plan.figure);
  const std::size_t restEnd = endOfValueHolding(valueEnds(clean.output), 255);
  // Pieces 1 and 2, the rest of the value at the end if there is one, then the report.
  const int reportWrite = restEnd > 256 ? 4 : 3;
  const RunSetup setup = withFault(placedAt("plan.fgz"), [reportWrite](FakeSystem& s) {
    s.failAt(Operation::write, 2, 6);
    s.interruptAt(Operation::write, reportWrite, 5);
  });
  expectRun(convert(plan.figure, setup), 6,
            clean.output.substr(0, 128) + clean.output.substr(256, restEnd - 256) + report(6),
            contextOf(plan, setup, "hand-over 2 refused, interrupt during the report"));
}

}  // namespace
}  // namespace figtest::robust
