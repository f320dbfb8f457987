/*
 * Holds batch state entries to three things: they survive being written and read back, damaged
 * text yields no entry, and they tell rightly whether a figure must be converted again. Entries go
 * through entryLine into text and come back through entryOfLine, or parseStateText for a whole
 * file; entryOfOldState reads the older layouts. freshnessOf then weighs entries against stamps of
 * the figure and its output, which are filled by hand here. Apart from the older layouts, the
 * tests start from converted() and alter copies of it.
 */
#include "tree/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace figconv::tree {
namespace {

// The times are whole nanosecond counts that differ from each other, so a reader that swaps two of
// them is caught. One that goes through a double is caught too, since doubles of this size lie 256
// apart.
StateEntry converted() {
  StateEntry entry;
  entry.name = "plan.fgz";
  // Has to be the running tool's version: the up-to-date check expects this entry to pass, and
  // "0.0.1" in its place to count as changed.
  entry.version = std::string(toolVersion());
  entry.figureSize = 1234;
  entry.figureModified = 1700000000123456789;
  entry.figureChanged = 1700000000223456789;
  entry.figureInode = 77;
  entry.status = 0;
  entry.bytes = 258;
  entry.kind = FigureKind::ok;
  entry.reason = "-";
  entry.output = OutputIdentity{258, 91, 1700000001000000007};
  entry.written = 1700000001000000009;
  return entry;
}

TEST(TreeState, AnEntryReadsBackAsItWasWritten) {
  StateEntry tabbed = converted();
  // In memory the name holds one tab and one backslash, and both must come back as those single
  // bytes.
  tabbed.name = "a\tb\\c.fgz";
  tabbed.kind = FigureKind::damaged;
  tabbed.reason = "bad_record,figconv_reads_other";
  StateEntry failed = converted();
  failed.status = -1;
  failed.bytes = -1;
  failed.kind = FigureKind::notRead;
  failed.reason = "EACCES";
  failed.output = OutputIdentity{};
  StateEntry member = converted();
  member.memberSize = 4000;
  member.memberTime = 1600000000;
  // 3735928559 in decimal, above the signed 32-bit maximum of 2147483647, so a reader that narrows
  // to that type fails.
  member.memberCrc = 0xdeadbeef;
  for (const StateEntry& entry : {converted(), tabbed, failed, member}) {
    const std::string line = entryLine(entry);
    // entryLine ends its text with a newline that entryOfLine is not given; were it absent, the
    // substr below would cut off a byte of the entry itself.
    ASSERT_EQ(line.back(), '\n');
    const std::optional<StateEntry> back = entryOfLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back.has_value()) << line;
    EXPECT_EQ(back->name, entry.name);
    EXPECT_EQ(back->version, entry.version);
    EXPECT_EQ(back->figureSize, entry.figureSize);
    EXPECT_EQ(back->figureModified, entry.figureModified);
    EXPECT_EQ(back->figureChanged, entry.figureChanged);
    EXPECT_EQ(back->figureInode, entry.figureInode);
    EXPECT_EQ(back->memberSize, entry.memberSize);
    EXPECT_EQ(back->memberTime, entry.memberTime);
    EXPECT_EQ(back->memberCrc, entry.memberCrc);
    EXPECT_EQ(back->status, entry.status);
    EXPECT_EQ(back->bytes, entry.bytes);
    EXPECT_EQ(back->kind, entry.kind);
    EXPECT_EQ(back->reason, entry.reason);
    EXPECT_EQ(back->output.size, entry.output.size);
    EXPECT_EQ(back->output.inode, entry.output.inode);
    EXPECT_EQ(back->output.modified, entry.output.modified);
    EXPECT_EQ(back->written, entry.written);
  }
}

TEST(TreeState, ALineCutShortOrChangedIsNoEntry) {
  const std::string line = entryLine(converted());
  const std::string good = line.substr(0, line.size() - 1);
  // Without this, the loops below would also pass for a reader that refuses everything.
  ASSERT_TRUE(entryOfLine(good).has_value());
  // Starts at 0, so the empty line is tried, and stops one byte short of the whole line, which is
  // valid.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(entryOfLine(good.substr(0, cut)).has_value()) << cut;
  }
  // One byte changed anywhere: the check no longer holds.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    // The new byte must differ from the old: a '7' becomes '8', anything else becomes '7'.
    changed[at] = changed[at] == '7' ? '8' : '7';
    EXPECT_FALSE(entryOfLine(changed).has_value()) << at;
  }
  // A file: the header, lines; a last line without its end is cut short.
  const std::string text = std::string(FolderStateHeader) + line + "garbage\n" + line + good;
  std::vector<StateEntry> entries;
  ASSERT_TRUE(parseStateText(text, entries));
  // The two ended lines count although they are equal, as duplicates are kept; the garbage between
  // them is passed over without failing the file, and the unended copy is dropped.
  EXPECT_EQ(entries.size(), 2u);
  // Emptied so that the last check shows that a refused header adds no entry, even with a valid
  // line after it.
  entries.clear();
  EXPECT_FALSE(parseStateText("figtool batch folder state 2\n" + line, entries));
  EXPECT_FALSE(parseStateText("figtool batch state 2\n" + line, entries));
  EXPECT_TRUE(entries.empty());
}

TEST(TreeState, TheStatesOfTheOlderLayoutAreRead) {
  const std::optional<StateEntry> second = entryOfOldState(
      "figtool batch state 2\n0.0.1\nsub/plan.fgz\n1234 99 98 77 0 258 damaged bad_record\n");
  ASSERT_TRUE(second.has_value());
  // Only the part after the last slash of "sub/plan.fgz" is kept.
  EXPECT_EQ(second->name, "plan.fgz");
  EXPECT_EQ(second->version, "0.0.1");
  EXPECT_EQ(second->figureSize, 1234);
  EXPECT_EQ(second->figureModified, 99);
  EXPECT_EQ(second->figureChanged, 98);
  EXPECT_EQ(second->figureInode, 77u);
  EXPECT_EQ(second->bytes, 258);
  EXPECT_EQ(second->kind, FigureKind::damaged);
  EXPECT_EQ(second->reason, "bad_record");
  EXPECT_EQ(second->output.size, -1);  // the reader takes it from the output in place
  // Layout 1 has no version line. The text holds two backslashes, read as one escaped backslash,
  // which is part of the name and does not end a folder as a slash would.
  const std::optional<StateEntry> first =
      entryOfOldState("figtool batch state 1\nsub\\\\x.fgz\n1234 99 0 258 1\n");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "sub\\x.fgz");
  // A version unlike the running one makes freshnessOf answer changed, so such an entry cannot
  // pass as up to date.
  EXPECT_NE(first->version, toolVersion());
  // In turn: no reason after the kind, an unknown kind, an unknown layout number, foreign text,
  // and a last line without its newline.
  for (const char* text : {"figtool batch state 2\n0.0.1\nplan.fgz\n1 2 3 4 0 258 ok\n",
                           "figtool batch state 2\n0.0.1\nplan.fgz\n1 2 3 4 0 258 fine -\n",
                           "figtool batch state 3\nplan.fgz\n", "the user's notes\n",
                           "figtool batch state 2\n0.0.1\nplan.fgz\n1 2 3 4 0 258 ok -"}) {
    EXPECT_FALSE(entryOfOldState(text).has_value()) << text;
  }
}

TEST(TreeState, TheUpToDateCheck) {
  const StateEntry entry = converted();
  FileStamp figure;
  figure.type = EntryType::file;
  figure.size = entry.figureSize;
  figure.modified = entry.figureModified;
  figure.changed = entry.figureChanged;
  figure.inode = entry.figureInode;
  FileStamp output;
  output.type = EntryType::file;
  output.size = entry.output.size;
  output.inode = entry.output.inode;
  output.modified = entry.output.modified;

  struct Case {
    const char* what;
    void (*change)(StateEntry&, FileStamp&, FileStamp&);
    Freshness expected;
  };
  // Apart from the failure, each case alters at most one field, so the answer can be put down to
  // that field.
  const Case cases[] = {
      {"nothing", [](StateEntry&, FileStamp&, FileStamp&) {}, Freshness::upToDate},
      {"one nanosecond of modification time",
       [](StateEntry&, FileStamp& f, FileStamp&) { f.modified += 1; }, Freshness::changed},
      {"the change time", [](StateEntry&, FileStamp& f, FileStamp&) { f.changed += 1; },
       Freshness::changed},
      {"another file at the name", [](StateEntry&, FileStamp& f, FileStamp&) { f.inode += 1; },
       Freshness::changed},
      {"the size", [](StateEntry&, FileStamp& f, FileStamp&) { f.size -= 1; }, Freshness::changed},
      {"bytes appended to the output", [](StateEntry&, FileStamp&, FileStamp& o) { o.size += 1; },
       Freshness::changed},
      {"another output of the same size",
       [](StateEntry&, FileStamp&, FileStamp& o) { o.inode += 1; }, Freshness::changed},
      {"the output touched", [](StateEntry&, FileStamp&, FileStamp& o) { o.modified += 1; },
       Freshness::changed},
      {"a folder at the output's name",
       [](StateEntry&, FileStamp&, FileStamp& o) { o.type = EntryType::folder; },
       Freshness::changed},
      {"another version", [](StateEntry& e, FileStamp&, FileStamp&) { e.version = "0.0.1"; },
       Freshness::changed},
      {"a failure the last time",
       [](StateEntry& e, FileStamp&, FileStamp&) {
         // The output no longer matches either, yet the answer is failedBefore and not changed: a
         // recorded failure comes first.
         e.kind = FigureKind::notRead;
         e.status = -1;
         e.bytes = -1;
         e.output = OutputIdentity{};
       },
       Freshness::failedBefore},
  };
  for (const Case& c : cases) {
    StateEntry e = entry;
    FileStamp f = figure;
    FileStamp o = output;
    c.change(e, f, o);
    const StateEntry* recorded = nullptr;
    EXPECT_EQ(freshnessOf({&e}, f, o, &recorded), c.expected) << c.what;
    // recorded depends on the output alone: an entry is handed back when it describes the output
    // in place, even if the figure has changed since.
    EXPECT_EQ(recorded != nullptr, outputMatches(e, o)) << c.what;
  }
  EXPECT_EQ(freshnessOf({}, figure, output), Freshness::fresh);
  // The figure still matches here; a missing output is enough for changed.
  EXPECT_EQ(freshnessOf({&entry}, figure, std::nullopt), Freshness::changed);

  // A newer entry whose output never took the name (a run stopped before
  // the rename) leaves the older one, which records the output in place.
  StateEntry pending = entry;
  pending.output.inode += 1;
  pending.written += 1;
  const StateEntry* recorded = nullptr;
  // pending is newer by one nanosecond but names inode 92 while the output has 91, so entry
  // decides.
  EXPECT_EQ(freshnessOf({&entry, &pending}, figure, output, &recorded), Freshness::upToDate);
  EXPECT_EQ(recorded, &entry);
  // Stays 1235 for the rest of the test, so the failed entry below, which records 1234, does not
  // match the figure either and still gives failedBefore.
  figure.size += 1;
  EXPECT_EQ(freshnessOf({&entry, &pending}, figure, output, &recorded), Freshness::changed);
  EXPECT_EQ(recorded, &entry);
  // The newest failed: tried again as a failure, the output still batch's.
  StateEntry failed = entry;
  failed.kind = FigureKind::notRead;
  failed.output = OutputIdentity{};
  failed.written += 2;
  // The two results come from different entries: the answer from failed, the newest, and recorded
  // from entry, whose output is in place.
  EXPECT_EQ(freshnessOf({&entry, &failed}, figure, output, &recorded), Freshness::failedBefore);
  EXPECT_EQ(recorded, &entry);
}

}  // namespace
}  // namespace figconv::tree
