/*
 * Checks that a state survives writing and reading, that altered text is refused, and which
 * differences make a figure out of date. The tests start from the one good state that converted()
 * gives and change a little at a time, so each result can be laid to that change. No files are
 * touched: the stamps are filled in by hand.
 */
#include "tree/state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace figconv::tree {
namespace {

FigureState converted() {
  FigureState state;
  state.listedPath = "sub/plan.fgz";
  state.figureSize = 1234;
  // Nanoseconds beyond what a double holds exactly, so a loss of the last digits on the way would
  // show.
  state.figureModified = 1700000000123456789;
  state.figureChanged = 1700000000223456789;
  state.figureInode = 77;
  state.status = 0;
  state.streamSize = 258;
  state.kind = FigureKind::ok;
  // Given as "-" because an empty reason would come back as "-" and not compare equal.
  state.reason = "-";
  return state;
}

TEST(TreeState, AStateReadsBackAsWritten) {
  FigureState other = converted();
  // Escaped already, with backslashes and letters in place of a tab and a newline; a real newline
  // would break the state's lines.
  other.listedPath = "t\\tx\\n.FGZ";
  other.status = 100;
  other.kind = FigureKind::runtimeError;
  other.reason = "cut_short,figconv_reads_other";
  FigureState failed = converted();
  failed.status = -1;
  failed.streamSize = -1;
  failed.kind = FigureKind::notRead;
  failed.reason = "EACCES";
  for (const FigureState& state : {converted(), other, failed}) {
    const std::optional<FigureState> back = decodeState(state.listedPath, encodeState(state));
    ASSERT_TRUE(back.has_value()) << state.listedPath;
    EXPECT_EQ(back->figureSize, state.figureSize);
    EXPECT_EQ(back->figureModified, state.figureModified);
    EXPECT_EQ(back->figureChanged, state.figureChanged);
    EXPECT_EQ(back->figureInode, state.figureInode);
    EXPECT_EQ(back->status, state.status);
    EXPECT_EQ(back->streamSize, state.streamSize);
    EXPECT_EQ(back->kind, state.kind);
    EXPECT_EQ(back->reason, state.reason);
  }
}

TEST(TreeState, AStateOfAnotherFigureAnotherVersionOrDamagedIsNoState) {
  const std::string good = encodeState(converted());
  ASSERT_TRUE(decodeState("sub/plan.fgz", good).has_value());
  // The path is compared byte for byte, so another case is another figure.
  EXPECT_FALSE(decodeState("sub/PLAN.FGZ", good).has_value());
  EXPECT_FALSE(decodeState("plan.fgz", good).has_value());
  // Every shorter beginning, from the empty text to the one that lacks only the last newline.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decodeState("sub/plan.fgz", good.substr(0, cut)).has_value()) << cut;
  }
  // The right first two lines, so that the entries built on them are refused for their last line
  // alone.
  const std::string version = "figtool batch state 2\n" + std::string(toolVersion()) + "\n";
  // The first entry does not end in a newline. The second does, but its reason reads as "-", a
  // newline and "1", which is not one word. The later ones have, in turn, another version, an
  // older format, a status above 255, an unknown kind, no reason, a reason of three words and a
  // letter for the inode.
  const std::string damaged[] = {
      good + "x",
      good + "1\n",
      "figtool batch state 2\n0.0.1\nsub/plan.fgz\n1 2 3 4 0 258 ok -\n",
      "figtool batch state 1\nplan.fgz\n1234 99 0 258 1\n",
      version + "sub/plan.fgz\n1 2 3 4 256 258 ok -\n",
      version + "sub/plan.fgz\n1 2 3 4 0 258 fine -\n",
      version + "sub/plan.fgz\n1 2 3 4 0 258 ok\n",
      version + "sub/plan.fgz\n1 2 3 4 0 258 ok a b\n",
      version + "sub/plan.fgz\n1 2 3 x 0 258 ok -\n",
  };
  for (const std::string& text : damaged) EXPECT_FALSE(decodeState("sub/plan.fgz", text)) << text;
}

TEST(TreeState, TheUpToDateCheck) {
  const FigureState state = converted();
  FileStamp figure;
  figure.type = EntryType::file;
  figure.size = state.figureSize;
  figure.modified = state.figureModified;
  figure.changed = state.figureChanged;
  figure.inode = state.figureInode;
  FileStamp output;
  output.type = EntryType::file;
  output.size = state.streamSize;

  struct Case {
    const char* what;
    // Gets the state, the figure's stamp and the output's stamp, in that order. The lambdas
    // capture nothing and so convert to this plain pointer.
    void (*change)(FigureState&, FileStamp&, FileStamp&);
    Freshness expected;
  };
  const Case cases[] = {
      {"nothing", [](FigureState&, FileStamp&, FileStamp&) {}, Freshness::upToDate},
      {"one nanosecond of modification time",
       [](FigureState&, FileStamp& f, FileStamp&) { f.modified += 1; }, Freshness::changed},
      {"the change time", [](FigureState&, FileStamp& f, FileStamp&) { f.changed += 1; },
       Freshness::changed},
      {"another file at the name", [](FigureState&, FileStamp& f, FileStamp&) { f.inode += 1; },
       Freshness::changed},
      {"the size", [](FigureState&, FileStamp& f, FileStamp&) { f.size -= 1; },
       Freshness::changed},
      {"bytes appended to the output", [](FigureState&, FileStamp&, FileStamp& o) { o.size += 1; },
       Freshness::changed},
      {"a folder at the output's name",
       [](FigureState&, FileStamp&, FileStamp& o) { o.type = EntryType::folder; },
       Freshness::changed},
      {"a failure the last time",
       [](FigureState& s, FileStamp&, FileStamp&) {
         // The figure's stamp still matches here, so the answer shows that a failure outranks an
         // unchanged file.
         s.kind = FigureKind::notRead;
         s.status = -1;
         s.streamSize = -1;
       },
       Freshness::failedBefore},
  };
  for (const Case& c : cases) {
    // Copies for each case, so that no change carries over to the next.
    FigureState s = state;
    FileStamp f = figure;
    FileStamp o = output;
    c.change(s, f, o);
    EXPECT_EQ(freshnessOf(s, f, o), c.expected) << c.what;
  }
  EXPECT_EQ(freshnessOf(std::nullopt, figure, output), Freshness::fresh);
  // A good state does not help when its output is gone.
  EXPECT_EQ(freshnessOf(state, figure, std::nullopt), Freshness::changed);
}

}  // namespace
}  // namespace figconv::tree
