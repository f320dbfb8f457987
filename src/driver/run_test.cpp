/*
 * Checks whole conversions, from the command line to the last byte written. A test builds a figure
 * from a text description, stores it in a FakeSystem under a file name, and then compares the
 * status, output, write sizes or open files after the run. A fault has to be set on the FakeSystem
 * before the run, because it is tied to the number of a coming call. The small cases share one
 * figure and its expected stream, while the full-table case derives its expected stream by
 * loading, sorting and writing in separate steps. Conversions from an open handle or from memory
 * are held against the run that searches for its file.
 */
#include "driver/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#endif

#include "fake_system.hpp"
#include "figure_builder.hpp"
#include "platform/captured_output.hpp"
#include "reference/selection_sort.hpp"

namespace figconv {
namespace {

using figtest::buildFigure;
using figtest::FakeSystem;
using figtest::Operation;

// Control characters, NUL and space are skipped in front of the word and also end it, so ab, NUL,
// cd gives ab. A quote is an ordinary character and does not hold two words together. Bytes such
// as 0x95 and 0xFF belong to the word; compared as negative characters they would pass for blanks.
// The inputs with a NUL are built with an explicit length, since a plain literal would end there.
TEST(FirstArgument, TakesTheFirstWord) {
  const struct {
    std::string commandLine;
    std::string word;
  } cases[] = {
      {"", ""},
      {" \t  ", ""},
      {std::string("\0\x01\x1f\x20", 4), ""},
      {"\tABC DEF", "ABC"},
      {"\"AB CD", "\"AB"},
      {"plan", "plan"},
      {"  -x/y\\z  more", "-x/y\\z"},
      {"\x95\x5c\xff\x21 rest", "\x95\x5c\xff\x21"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstArgument(c.commandLine), c.word) << c.commandLine;
}

// The number is shown in three digits, padded with zeros, and from its low byte: 300 - 256 = 44
// gives 044. Segment and offset take four upper-case hex digits each, so the report is 33 bytes
// long in every case here.
TEST(RuntimeErrorReport, ShowsTheNumberAndPlace) {
  const struct {
    std::uint16_t number;
    ErrorLocation location;
    std::string text;
  } cases[] = {
      {100, {0, 0}, "Runtime error 100 at 0000:0000.\r\n"},
      {6, {0x12AB, 0x00FF}, "Runtime error 006 at 12AB:00FF.\r\n"},
      {101, {0xFFFF, 0xA0B1}, "Runtime error 101 at FFFF:A0B1.\r\n"},
      {300, {0, 1}, "Runtime error 044 at 0000:0001.\r\n"},
  };
  for (const auto& c : cases) {
    const RuntimeErrorReport report = runtimeErrorReport(c.number, c.location);
    EXPECT_EQ(std::string(report.data(), report.size()), c.text);
  }
}

// The counts stand for lines, circles, points and texts, in that order. The truncation offsets and
// the 128-byte boundaries used further down depend on this figure, so a change here means working
// them out again.
const char* const workedExample = R"(
  countline "2,0,0,1,"
  line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
  line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1 flagsA=0x20
  text x1=10 y1=20 x2=40 y2=25 cn=3
  string "ABC"
)";

// The stream has 13 lines and 258 bytes, which makes pieces of 128, 128 and 2 bytes. Attributes
// that stay the same are not repeated within a group, so the second line has no lt1, but the text
// starts with ly0 again. The text's last two numbers are differences: 40 - 10 = 30 and 25 - 20 =
// 5. The string has an opening quote and no closing one.
const std::string workedExampleStream =
    "#plan.fgz\r\nly0\r\nlc1\r\nlt1\r\nz2\r\n"
    "  0.000000E+0000  0.000000E+0000  1.000000E+0002  0.000000E+0000\r\n"
    "lc2\r\nz1\r\n"
    "  1.000000E+0002  0.000000E+0000  1.000000E+0002  5.000000E+0001\r\n"
    "ly0\r\ncn3\r\nz2\r\n"
    "ch  1.000000E+0001  2.000000E+0001  3.000000E+0001  5.000000E+0000 \"ABC\r\n";

TEST(RunConversion, WritesTheWorkedExample) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(system, "plan"), 0);
  EXPECT_EQ(system.output(), workedExampleStream);
  EXPECT_EQ(system.openFiles, 0);
}

// A command line of blanks ends with status 0 before the file system is asked anything.
TEST(RunConversion, WithoutAnArgumentLooksForNothing) {
  FakeSystem system;
  EXPECT_EQ(runConversion(system, " \t"), 0);
  EXPECT_TRUE(system.queries.empty());
  EXPECT_EQ(system.output(), "");
}

// The first run leaves counts of 2 lines and 1 text in the storage. The second finds no file to
// overwrite them, so counts that were not reset would write the first figure again.
TEST(RunConversion, ReusedTablesStartFromZeroCounts) {
  auto storage = std::make_unique<ConversionStorage>();
  FakeSystem first;
  first.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(first, "plan", *storage), 0);
  FakeSystem second;  // no figure here
  EXPECT_EQ(runConversion(second, "plan", *storage), 0);
  EXPECT_EQ(second.output(), "");
}

// Loading has to succeed before the stream begins: not even the name line comes out ahead of the
// report.
TEST(RunConversion, AFigureCutShortGivesOnlyTheReport) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(std::string(workedExample) + "truncate 430\n"));
  EXPECT_EQ(runConversion(system, "plan"), 100);
  EXPECT_EQ(system.output(), "Runtime error 100 at 0000:0000.\r\n");
}

TEST(RunConversion, AFailedWriteEndsWithTheReportLast) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  // The second write is refused with error 6, which becomes both the exit status and the number in
  // the report.
  system.failAt(Operation::write, 2, 6);
  EXPECT_EQ(runConversion(system, "plan"), 6);
  // Piece 1 arrived, piece 2 was lost, the rest of the value that filled it
  // went out at the end, and then the report.
  const std::string out = system.output();
  EXPECT_EQ(out.substr(0, 128), workedExampleStream.substr(0, 128));
  const std::string report = "Runtime error 006 at 0000:0000.\r\n";
  // Guards the subtraction below: with a shorter output the unsigned length would wrap around.
  ASSERT_GE(out.size(), 128 + report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  const std::string rest = out.substr(128, out.size() - 128 - report.size());
  // The lost piece covers bytes 128 to 255, so whatever follows must continue at byte 256. The
  // length of the rest is left open and may be zero, but more than the 2 bytes that remain of the
  // stream would not match.
  EXPECT_EQ(rest, workedExampleStream.substr(256, rest.size()));
}

TEST(RunConversion, AnInterruptEndsWith255AndNoReport) {
  FakeSystem system;
  system.addFile("plan.fgz", buildFigure(workedExample));
  system.interruptAt(Operation::write, 1, 128);  // arrives as the first piece is stored
  EXPECT_EQ(runConversion(system, "plan"), 255);
  EXPECT_EQ(system.output(), workedExampleStream.substr(0, 128));
}

// The interrupt comes with the first query and is noticed before a file is opened, so the run ends
// with 255 although a figure exists.
TEST(RunConversion, AnInterruptDuringTheSearchWritesNothing) {
  FakeSystem system;
  system.addFile("ZUKEI_2_\\plan.fgz", buildFigure(workedExample));
  system.interruptAt(Operation::query, 1);
  EXPECT_EQ(runConversion(system, "plan"), 255);
  EXPECT_EQ(system.output(), "");
  EXPECT_TRUE(system.opened.empty());
}

TEST(RunConversion, OnACharacterDeviceEachLineIsHandedOver) {
  FakeSystem system;
  system.characterDevice = true;
  system.addFile("plan.fgz", buildFigure(workedExample));
  EXPECT_EQ(runConversion(system, "plan"), 0);
  EXPECT_EQ(system.output(), workedExampleStream);
  // One write for each of the 13 lines, where a file would receive the same 258 bytes in three
  // pieces.
  EXPECT_EQ(system.writeSizes.size(), 13u);
  EXPECT_EQ(system.writeSizes.front(), 11u);  // "#plan.fgz" and CR LF
}

// What a run says about itself, for whoever explains it.
TEST(ConversionOutcome, TellsHowTheRunEnded) {
  const struct {
    const char* what;
    std::string commandLine;
    std::string figure;  // a description; empty: no figure file
    // A nullptr in the table makes an empty function, which tests as false and is skipped in the
    // loop.
    std::function<void(FakeSystem&)> fault;
    RunEnd end;
    int status;
    // Differs from the status for an interrupt, which ends with 255 but is no runtime error and
    // leaves 0 here.
    std::uint16_t errorNumber;
    bool moreWords;
    LoadResult load;
  } cases[] = {
      {"no argument", " \t", "", nullptr, RunEnd::noArgument, 0, 0, false, LoadResult::notFound},
      {"converted", "plan", workedExample, nullptr, RunEnd::normal, 0, 0, false, LoadResult::read},
      {"further words", "plan *.fgz", workedExample, nullptr, RunEnd::normal, 0, 0, true,
       LoadResult::read},
      {"not found", "plan.fgz", "", nullptr, RunEnd::normal, 0, 0, false, LoadResult::notFound},
      {"cut short", "plan", std::string(workedExample) + "truncate 430\n", nullptr,
       RunEnd::runtimeError, 100, 100, false, LoadResult::read},
      {"a write refused", "plan", workedExample,
       [](FakeSystem& s) { s.failAt(Operation::write, 1, 6); }, RunEnd::runtimeError, 6, 6, false,
       LoadResult::read},
      {"interrupted", "plan", workedExample,
       [](FakeSystem& s) { s.interruptAt(Operation::write, 1, 128); }, RunEnd::interrupted, 255, 0,
       false, LoadResult::read},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    if (!c.figure.empty()) system.addFile("plan.fgz", buildFigure(c.figure));
    if (c.fault) c.fault(system);
    ConversionStorage storage;
    const ConversionOutcome outcome = convertFigure(system, c.commandLine, storage);
    EXPECT_EQ(outcome.end, c.end) << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.errorNumber, c.errorNumber) << c.what;
    EXPECT_EQ(outcome.moreWords, c.moreWords) << c.what;
    EXPECT_EQ(outcome.load.result, c.load) << c.what;
    // The count covers what arrived, the report included: the figure cut short gives 33 bytes, and
    // a refused piece adds nothing.
    EXPECT_EQ(outcome.bytesWritten, system.output().size()) << c.what;
  }
}

// Standard output captured in memory is what a file receives, and a run
// through it reads the same files.
// A figure with all four tables full, 32,767 records each, on few layers
// and attribute values so that equal keys abound and keys of different
// layers interleave (layers from 128 up sort first), whose last records
// hold some of the least keys: converted whole, its stream must be the one
// written after ordering every table by the literal selection sort, every
// record and string in its place up to the last.
TEST(RunConversion, FullTablesComeInTheSelectionSortsOrder) {
  // The largest value of a signed 16-bit count.
  constexpr int Records = 32767;
  // The fixed seed makes a failure repeatable with the same build. Both sides of the comparison
  // read the same figure bytes, so the check does not depend on which values are drawn.
  std::mt19937 random(32767);
  const auto attribute = [&random](unsigned values) { return std::to_string(random() % values); };
  const auto layer = [&random] {
    static const char* const Layers[] = {"0", "1", "2", "15", "128", "255"};
    return std::string(Layers[random() % 6]);
  };
  std::string description = "countline \"32767,32767,32767,32767,\"\n";
  // x1 carries the record's number, so two records with equal keys can still be told apart in the
  // stream. Their order matters too: a selection sort need not leave equal keys in file order.
  for (int i = 1; i <= Records; ++i) {
    // Records 32718 to 32767, the last 50, are put on layer 128, so that the sort has to bring
    // records forward from the very end of the table.
    description += "line x1=" + std::to_string(i) + " ly=" + (i > Records - 50 ? "128" : layer()) +
                   " lc=" + attribute(20) + " lt=" + attribute(3) + "\n";
  }
  for (int i = 1; i <= Records; ++i) {
    // The largest product, 32767 * 65535 = 2147385345, still fits into a 32-bit int; a larger
    // factor could overflow it.
    description += "circle real1=" + std::to_string(i) + " fixed1=" + std::to_string(i * 65535) +
                   " scaled=" + std::to_string(i - 16000) + " ly=" + layer() +
                   " lc=" + attribute(17) + " lt=" + attribute(2) + "\n";
  }
  for (int i = 1; i <= Records; ++i) {
    description += "point x=" + std::to_string(i) + " ly=" + (i == Records ? "255" : layer()) +
                   " pn=" + attribute(20) + "\n";
  }
  for (int i = 1; i <= Records; ++i) {
    description += "text x1=" + std::to_string(i) + " x2=" + std::to_string(2 * i) +
                   " ly=" + layer() + " cn=" + attribute(18) + "\n";
  }
  // String i belongs to text i and carries its number, so a string that did not move with its
  // record would show.
  for (int i = 1; i <= Records; ++i) description += "string \"s" + std::to_string(i) + "\"\n";
  const std::vector<std::uint8_t> figure = buildFigure(description);

  FakeSystem converting;
  converting.addFile("full.fgz", figure);
  auto storage = std::make_unique<ConversionStorage>();
  ASSERT_EQ(runConversion(converting, "full", *storage), 0);

  // The same figure loaded, each table ordered by the literal selection
  // sort, then written.
  FakeSystem reading;
  reading.addFile("full.fgz", figure);
  // The loader and the output channel share this state, so an error left by the load would carry
  // over into the writing. That is why it is checked to be 0 first.
  IoState io;
  auto tables = std::make_unique<FigureTables>();
  ASSERT_EQ(loadFigure(reading, io, "full", *tables).result, LoadResult::read);
  ASSERT_EQ(io.pendingIoError, 0);
  // Records are numbered from 1, hence one extra entry; entry 0 stays unused.
  std::vector<AttributeKey> key(Records + 1);
  // The keys are computed for the whole table before the sort starts. The strings are passed for
  // the texts alone, because they must change places together with their records.
  const auto sortTable = [&key](auto& records, std::vector<TextString>* strings) {
    for (std::size_t i = 1; i <= Records; ++i) key[i] = attributeKey(records[i]);
    reference::selectionSort(records, key, Records, strings);
  };
  sortTable(tables->lines, nullptr);
  sortTable(tables->circles, nullptr);
  sortTable(tables->points, nullptr);
  sortTable(tables->texts, &tables->textStrings);
  FakeSystem writing;
  OutputChannel channel;
  openOutput(channel, writing, io);
  FormattingStorage formatting;
  ASSERT_TRUE(writeFigure(channel, *tables, formatting));
  closeOutput(channel);

  const std::string stream = converting.output();
  const std::string expected = writing.output();
  // Must stop the test on a difference: the mismatch below walks the expected stream for as many
  // bytes as the converted one has and would run past the end of a shorter one.
  ASSERT_EQ(stream.size(), expected.size());
  const auto differs = std::mismatch(stream.begin(), stream.end(), expected.begin());
  // Reports the first differing byte and at most 80 bytes from there, instead of printing two very
  // large streams.
  EXPECT_TRUE(differs.first == stream.end())
      << "the streams differ from byte " << (differs.first - stream.begin()) << ": \""
      << std::string(differs.first, differs.first + std::min<std::ptrdiff_t>(80, stream.end() - differs.first))
      << "\"";
  EXPECT_EQ(converting.writeSizes, writing.writeSizes);
}

#ifdef __linux__
// The threads of this process, from /proc/self/task.
int threadsNow() {
  DIR* const tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

// A fake system that counts the process's threads at every read and write.
class ThreadCountingSystem : public FakeSystem {
 public:
  ReadResult read(FileHandle file, std::uint8_t* target, std::size_t count) override {
    note();
    return FakeSystem::read(file, target, count);
  }
  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override {
    note();
    return FakeSystem::writeStandardOutput(data, count);
  }
  int most = 0;

 private:
  // Keeps the highest count seen. A thread is noticed if it is alive during one of the calls, so
  // the test needs many of them.
  void note() { most = std::max(most, threadsNow()); }
};

// A conversion of a large figure runs on its caller's thread alone, from
// the first read to the last write.
TEST(RunConversion, ALargeFigureIsConvertedOnOneThread) {
  // The test process may already have threads of its own, so the run is compared with this count
  // and not with 1. The check that follows also catches the -1 of a failed count.
  const int before = threadsNow();
  ASSERT_GE(before, 1);
  // 18,000 records in all, well above the 8192 from which the program's own settings consider
  // helper threads.
  std::string description = "countline \"9000,9000,0,0,\"\n";
  for (int i = 0; i < 9000; ++i) description += "line x1=" + std::to_string(i) + "\n";
  for (int i = 0; i < 9000; ++i) description += "circle ly=" + std::to_string(i % 7) + "\n";
  ThreadCountingSystem system;
  system.addFile("large.fgz", buildFigure(description));
  ASSERT_EQ(runConversion(system, "large"), 0);
  EXPECT_GT(system.writeSizes.size(), 1000u);
  EXPECT_EQ(system.most, before);
}
#endif

TEST(CapturedOutput, HoldsWhatAFileWouldReceive) {
  FakeSystem files;
  files.addFile("plan.fgz", buildFigure(workedExample));
  // Reads go through to the wrapped system while the output stays in the wrapper, so the wrapped
  // system's own output must remain empty.
  CapturedOutputSystem captured(files);
  ConversionStorage storage;
  EXPECT_EQ(convertFigure(captured, "plan", storage).status, 0);
  EXPECT_EQ(captured.output(), workedExampleStream);
  EXPECT_EQ(captured.bytes(), workedExampleStream.size());
  EXPECT_EQ(captured.lines(), 13u);
  EXPECT_TRUE(files.output().empty());
  EXPECT_EQ(files.opened, std::vector<std::string>{"plan.fgz"});

  // With false the text is not kept, but bytes and lines are still counted.
  CapturedOutputSystem counted(files, false);
  files.addFile("cut.fgz", buildFigure(std::string(workedExample) + "truncate 430\n"));
  EXPECT_EQ(convertFigure(counted, "cut", storage).status, 100);
  EXPECT_TRUE(counted.output().empty());
  EXPECT_EQ(counted.bytes(), 33u);  // the report alone
  EXPECT_EQ(counted.lines(), 1u);
}

// A figure converted from a file already open, or from its bytes in memory,
// gives what figconv gives when its search finds that file: the same pieces
// of the same stream, the same status and the same outcome, with the name
// that the caller gave.
TEST(ConvertOpenFigure, GivesWhatTheSearchedRunGives) {
  // Each case runs up to three times with the same fault: by search, from an open handle and from
  // memory. The searched run supplies the expected values.
  const struct {
    const char* what;
    std::string figure;
    std::function<void(FakeSystem&)> fault;
    bool ofTheFile = false;  // a fault of reading the file, which memory cannot have
  } cases[] = {
      {"the worked example", workedExample, nullptr},
      {"cut in the header", std::string(workedExample) + "truncate 250\n", nullptr},
      {"cut in a record", std::string(workedExample) + "truncate 430\n", nullptr},
      {"cut in the strings", std::string(workedExample) + "truncate 491\n", nullptr},
      {"empty", "countline \"0,0,0,0,\"\n", nullptr},
      {"no bytes at all", "truncate 0\n", nullptr},
      {"a write refused", workedExample, [](FakeSystem& s) { s.failAt(Operation::write, 2, 6); }},
      {"a full disk", workedExample, [](FakeSystem& s) { s.outputCapacity = 200; }},
      {"a read refused", workedExample, [](FakeSystem& s) { s.failAt(Operation::read, 1, 5); },
       true},
      {"interrupted", workedExample,
       [](FakeSystem& s) { s.interruptAt(Operation::write, 1, 128); }},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = buildFigure(c.figure);
    FakeSystem searched;
    searched.addFile("plan.fgz", bytes);
    if (c.fault) c.fault(searched);
    ConversionStorage storage;
    const ConversionOutcome expected = convertFigure(searched, "plan", storage);

    FakeSystem direct;
    // The path differs from the name passed below, so equal streams prove that the name line comes
    // from the name, while the path appears in the outcome alone.
    direct.addFile("dir\\has space.FGZ", bytes);
    if (c.fault) c.fault(direct);
    const OpenResult opened = direct.openForReading("dir\\has space.FGZ");
    ASSERT_EQ(opened.error, 0) << c.what;
    const ConversionOutcome outcome =
        convertOpenFigure(direct, opened.handle, "plan", storage, "dir\\has space.FGZ");
    EXPECT_EQ(direct.output(), searched.output()) << c.what;
    EXPECT_EQ(direct.writeSizes, searched.writeSizes) << c.what;
    // The conversion closes the handle it was given, also when a read or a write fails or the user
    // interrupts.
    EXPECT_EQ(direct.openFiles, 0) << c.what;
    EXPECT_EQ(outcome.status, expected.status) << c.what;
    EXPECT_EQ(outcome.end, expected.end) << c.what;
    EXPECT_EQ(outcome.errorNumber, expected.errorNumber) << c.what;
    EXPECT_EQ(outcome.bytesWritten, expected.bytesWritten) << c.what;
    EXPECT_EQ(outcome.load.result, expected.load.result) << c.what;
    EXPECT_EQ(outcome.load.bytesRead, expected.load.bytesRead) << c.what;
    EXPECT_EQ(outcome.load.stoppedIn, expected.load.stoppedIn) << c.what;
    EXPECT_EQ(outcome.load.path, "dir\\has space.FGZ") << c.what;
    EXPECT_TRUE(direct.queries.empty()) << c.what;

    if (c.ofTheFile) continue;
    FakeSystem output;
    if (c.fault) c.fault(output);
    // In the case without bytes the size is 0 and data() may be null, so the pointer must not be
    // relied on there.
    const ConversionOutcome fromBytes =
        convertFigureBytes(output, bytes.data(), bytes.size(), "plan", storage);
    EXPECT_EQ(output.output(), searched.output()) << c.what;
    EXPECT_EQ(output.writeSizes, searched.writeSizes) << c.what;
    EXPECT_EQ(fromBytes.status, expected.status) << c.what;
    EXPECT_EQ(fromBytes.end, expected.end) << c.what;
    EXPECT_TRUE(output.queries.empty() && output.opened.empty()) << c.what;
  }
}

TEST(ConvertOpenFigure, ShowsTheNameGivenAndClosesATooLongOne) {
  const std::vector<std::uint8_t> bytes = buildFigure(workedExample);
  ConversionStorage storage;
  FakeSystem output;
  // The name is taken as it stands: its space does not end it, as it would on a command line.
  EXPECT_EQ(convertFigureBytes(output, bytes.data(), bytes.size(), "has space", storage).status, 0);
  EXPECT_EQ(output.output().substr(0, 17), "#has space.fgz\r\nl");

  // 251 bytes and ".fgz" is the longest name; one more and nothing is read.
  for (const std::size_t length : {std::size_t{251}, std::size_t{252}}) {
    FakeSystem direct;
    direct.addFile("f.fgz", bytes);
    const OpenResult opened = direct.openForReading("f.fgz");
    const ConversionOutcome outcome =
        convertOpenFigure(direct, opened.handle, std::string(length, 'n'), storage);
    // The handle is closed even when the name is refused and nothing is read.
    EXPECT_EQ(direct.openFiles, 0);
    EXPECT_EQ(outcome.status, 0);
    if (length == 251) {
      // 251 characters and the 4 of the extension make 255, and the # in front brings the compared
      // part to 256.
      EXPECT_EQ(direct.output().substr(0, 1 + 255), "#" + std::string(251, 'n') + ".fgz");
    } else {
      EXPECT_EQ(outcome.load.result, LoadResult::nameTooLong);
      EXPECT_EQ(direct.output(), "");
    }
  }
}

}  // namespace
}  // namespace figconv
