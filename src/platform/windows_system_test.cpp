// The Windows operating-system layer: its error numbers, the command line
// behind the program's name, and the file and standard-output operations on
// real files in a private temporary directory.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "platform/windows_api.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_system.hpp"
#include "platform/windows_error.hpp"

namespace {

using figconv::AttributeDirectory;
using figconv::commandTail;
using figconv::FileHandle;
using figconv::hostErrorNumber;
using figconv::HostSystem;

TEST(WindowsErrorNumber, SuccessIsZero) { EXPECT_EQ(hostErrorNumber(0), 0); }

// The bare numbers stand next to the codes that are translated in the tests below: 18 comes just
// before the run 19 to 31, 38 and 40 surround 39, and 111 and 113 surround 112. A range set one
// too wide shows up here. 255 is the last code that passes unchanged.
TEST(WindowsErrorNumber, OwnCodesUpTo255AreReportedAsTheyAre) {
  EXPECT_EQ(hostErrorNumber(ERROR_INVALID_FUNCTION), 1);
  EXPECT_EQ(hostErrorNumber(ERROR_FILE_NOT_FOUND), 2);
  EXPECT_EQ(hostErrorNumber(ERROR_PATH_NOT_FOUND), 3);
  EXPECT_EQ(hostErrorNumber(ERROR_TOO_MANY_OPEN_FILES), 4);
  EXPECT_EQ(hostErrorNumber(ERROR_ACCESS_DENIED), 5);
  EXPECT_EQ(hostErrorNumber(ERROR_INVALID_HANDLE), 6);
  EXPECT_EQ(hostErrorNumber(ERROR_NOT_ENOUGH_MEMORY), 8);
  EXPECT_EQ(hostErrorNumber(ERROR_INVALID_ACCESS), 12);
  EXPECT_EQ(hostErrorNumber(18), 18);
  EXPECT_EQ(hostErrorNumber(ERROR_SHARING_VIOLATION), 32);
  EXPECT_EQ(hostErrorNumber(ERROR_LOCK_VIOLATION), 33);
  EXPECT_EQ(hostErrorNumber(38), 38);
  EXPECT_EQ(hostErrorNumber(40), 40);
  EXPECT_EQ(hostErrorNumber(ERROR_BROKEN_PIPE), 109);
  EXPECT_EQ(hostErrorNumber(111), 111);
  EXPECT_EQ(hostErrorNumber(113), 113);
  EXPECT_EQ(hostErrorNumber(ERROR_NO_DATA), 232);
  EXPECT_EQ(hostErrorNumber(255), 255);
}

// Codes 19 to 31 are moved up by 131 as one block, so 19 becomes 150 and 31 becomes 162. The named
// lines fix the mapping by constant.
TEST(WindowsErrorNumber, DeviceErrorsAre150To162) {
  EXPECT_EQ(hostErrorNumber(ERROR_WRITE_PROTECT), 150);  // 19
  EXPECT_EQ(hostErrorNumber(ERROR_BAD_UNIT), 151);       // 20
  EXPECT_EQ(hostErrorNumber(ERROR_NOT_READY), 152);      // 21
  EXPECT_EQ(hostErrorNumber(ERROR_CRC), 154);            // 23
  EXPECT_EQ(hostErrorNumber(ERROR_WRITE_FAULT), 160);    // 29
  EXPECT_EQ(hostErrorNumber(ERROR_READ_FAULT), 161);     // 30
  EXPECT_EQ(hostErrorNumber(ERROR_GEN_FAILURE), 162);    // 31
  // Covers the codes of the block that have no line above, such as 22 and 24 to 28.
  for (DWORD code = 19; code <= 31; ++code) {
    EXPECT_EQ(hostErrorNumber(code), static_cast<std::uint16_t>(code + 131)) << code;
  }
}

// Both codes are below 256 and would otherwise pass through as 112 and 39, so they need a case of
// their own.
TEST(WindowsErrorNumber, AFullDiskIsAShortWrite) {
  EXPECT_EQ(hostErrorNumber(ERROR_DISK_FULL), 101);         // 112
  EXPECT_EQ(hostErrorNumber(ERROR_HANDLE_DISK_FULL), 101);  // 39
}

// 256 is the first code past the limit and 0xFFFFFFFF the largest DWORD. They must give 162, the
// number of ERROR_GEN_FAILURE, and not their low bits: 256 cut to a byte would be 0 and read as
// success.
TEST(WindowsErrorNumber, CodesAbove255AreAGeneralFailure) {
  EXPECT_EQ(hostErrorNumber(256), 162);
  EXPECT_EQ(hostErrorNumber(ERROR_OPERATION_ABORTED), 162);    // 995
  EXPECT_EQ(hostErrorNumber(ERROR_NO_SYSTEM_RESOURCES), 162);  // 1450
  EXPECT_EQ(hostErrorNumber(0xFFFFFFFFu), 162);
}

// A failure must never be reported as 0, which means success. The loop runs past 65536 because
// that code, cut to 16 bits, would become 0.
TEST(WindowsErrorNumber, EveryCodeGivesANumberFrom1To255) {
  for (DWORD code = 1; code < 70000; ++code) {
    const std::uint16_t number = hostErrorNumber(code);
    // ASSERT rather than EXPECT ends the loop at the first bad code, so a broken mapping doesn't
    // print tens of thousands of failures.
    ASSERT_GE(number, 1) << code;
    ASSERT_LE(number, 255) << code;
  }
}

// The separator belongs to the tail, and repeated blanks are kept: two blanks after the name give
// a tail that starts with two. A line with nothing after the name gives an empty tail.
TEST(WindowsCommandTail, APlainNameEndsAtTheFirstBlankOrTab) {
  EXPECT_EQ(commandTail("figconv plan"), " plan");
  EXPECT_EQ(commandTail("figconv\tplan"), "\tplan");
  EXPECT_EQ(commandTail("C:\\bin\\figconv.exe  plan  more"), "  plan  more");
  EXPECT_EQ(commandTail("figconv"), "");
  EXPECT_EQ(commandTail(""), "");
}

// Blanks inside the quotes are part of the name. The tail starts right after the closing quote
// even when no blank follows, as in "figconv"plan, and a quote that is never closed takes the
// whole line as the name.
TEST(WindowsCommandTail, AQuotedNameEndsAtItsClosingQuote) {
  EXPECT_EQ(commandTail("\"C:\\Program Files\\figconv.exe\" plan"), " plan");
  EXPECT_EQ(commandTail("\"figconv\"plan"), "plan");
  EXPECT_EQ(commandTail("\"figconv"), "");
  EXPECT_EQ(commandTail("\"\" plan"), " plan");
}

// The same tail is tried after a plain and a quoted name because the two end by different rules.
// Its own unpaired quote must not be taken for one around the name.
TEST(WindowsCommandTail, TheTailIsPassedByteForByte) {
  // A quote, a Shift-JIS pair whose second byte is 0x5C, and a byte above 0xFC.
  const std::string tail = " \"AB \x95\x5C\xFD";
  EXPECT_EQ(commandTail("figconv" + tail), tail);
  EXPECT_EQ(commandTail("\"figconv\"" + tail), tail);
}

// A drive path gets the prefix put in front, while a share trades its two leading backslashes for
// the UNC form. The last four cases must come back as they are, since a second prefix would make a
// different path.
TEST(WindowsExtendedLengthPath, PrefixesLocalPathsAndShares) {
  const struct {
    const wchar_t* full;
    const wchar_t* extended;
  } cases[] = {
      {L"C:\\figures\\plan.fgz", L"\\\\?\\C:\\figures\\plan.fgz"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"\\\\server\\share\\ZUKEI_10\\plan.fgz", L"\\\\?\\UNC\\server\\share\\ZUKEI_10\\plan.fgz"},
      // Already prefixed, or a device: unchanged.
      {L"\\\\?\\C:\\plan.fgz", L"\\\\?\\C:\\plan.fgz"},
      {L"\\\\?\\UNC\\server\\share\\plan.fgz", L"\\\\?\\UNC\\server\\share\\plan.fgz"},
      {L"\\??\\C:\\plan.fgz", L"\\??\\C:\\plan.fgz"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(figconv::extendedLengthPath(c.full), std::wstring(c.extended));
  }
}

// The arguments passed are 0 and null, so the result can only come from the process's own command
// line. Comparing with commandTail of that line makes the test hold whatever options the test
// program was started with.
TEST(WindowsCommandLine, IsTheTailOfTheProcessCommandLine) {
  const char* line = ::GetCommandLineA();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(figconv::hostCommandLine(0, nullptr), std::string(commandTail(line)));
}

// A fresh directory under the temporary directory, removed with its files.
// Entries are made with the wide functions and the \\?\ prefix, so their
// full paths may exceed MAX_PATH; names are ASCII, relative to the directory,
// with "\\" between their parts.
class TemporaryDirectory {
 public:
  // CreateDirectoryA fails when the name exists, so the first success is a directory that nobody
  // else has filled. The process number keeps parallel runs apart, and the attempt number steps
  // past leftovers. After 1000 failures path_ stays empty, which SetUp turns into a failed test.
  TemporaryDirectory() {
    char base[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(MAX_PATH, base);
    std::string prefix = length > 0 ? std::string(base, length) : std::string(".\\");
    for (unsigned attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      const std::string candidate = prefix + "figconv_" + std::to_string(::GetCurrentProcessId()) +
                                    "_" + std::to_string(attempt);
      if (::CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
    }
  }
  // Goes backwards through the entries because a folder can be removed only once it is empty, and
  // what it holds was registered after it. DeleteFileW fails on a folder, which then falls to
  // RemoveDirectoryW. Failures are ignored, so a file whose handle a test left open may stay
  // behind along with its folders.
  ~TemporaryDirectory() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (!::DeleteFileW(it->c_str())) ::RemoveDirectoryW(it->c_str());
    }
    if (!path_.empty()) ::RemoveDirectoryA(path_.c_str());
  }
  // A copy would remove the same entries when it was destroyed, while the first object still used
  // them.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

  // Each returns the entry's full path, without the prefix.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string full = path_ + "\\" + name;
    // No sharing is allowed while the bytes are written, and the handle is closed before the path
    // is returned, so it can't get in the way of the opens under test. The path is returned even
    // if the file could not be made.
    const HANDLE handle = ::CreateFileW(extended(full).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      DWORD put = 0;
      ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
      ::CloseHandle(handle);
      forget(full);
    }
    return full;
  }

  std::string directory(const std::string& name) {
    const std::string full = path_ + "\\" + name;
    // Makes one level only, so a parent must be made by an earlier call. That order is also what
    // the destructor relies on. A folder that already exists is not registered a second time.
    if (::CreateDirectoryW(extended(full).c_str(), nullptr)) forget(full);
    return full;
  }

  // An entry that the test made itself, to be removed with the rest.
  void forget(const std::string& full) { entries_.push_back(extended(full)); }

 private:
  // Widens each char by itself, which is right for ASCII only. Windows takes a prefixed path
  // literally, so separators must be backslashes.
  static std::wstring extended(const std::string& asciiPath) {
    return L"\\\\?\\" + std::wstring(asciiPath.begin(), asciiPath.end());
  }

  std::string path_;
  std::vector<std::wstring> entries_;  // in the order made
};

// Returns an empty string both for an empty file and for one that can't be opened, so compare the
// result with content that isn't empty.
std::string readWholeFile(const std::string& path) {
  std::string bytes;
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return bytes;
  char chunk[256];
  DWORD got = 0;
  // At the end of a file ReadFile succeeds with a count of 0, so the count has to be tested as
  // well as the result.
  while (::ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0)
    bytes.append(chunk, got);
  ::CloseHandle(handle);
  return bytes;
}

// Standard output sent to another handle for the life of the value.
class StandardOutputRedirect {
 public:
  // Saves the old handle before replacing it. The target is not owned: the caller closes it, and
  // only after this object is gone, or standard output would name a closed handle. The fixture's
  // HostSystem already exists by then, so it must look up the handle at each call to be redirected
  // at all.
  explicit StandardOutputRedirect(HANDLE target) : previous_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, target);
  }
  // Runs on an early return from a failed ASSERT too, so later tests get their standard output
  // back.
  ~StandardOutputRedirect() { ::SetStdHandle(STD_OUTPUT_HANDLE, previous_); }
  StandardOutputRedirect(const StandardOutputRedirect&) = delete;
  StandardOutputRedirect& operator=(const StandardOutputRedirect&) = delete;

 private:
  HANDLE previous_;
};

class WindowsSystemTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with paths built on an
  // empty directory name.
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  // Each test has its own fixture object, and so its own directory, which is removed when that
  // test is over.
  TemporaryDirectory dir;
  HostSystem system;
};

TEST_F(WindowsSystemTest, AttributesOfAFileADirectoryAndNothing) {
  const std::string file = dir.file("plan.fgz", "x");
  const std::string sub = dir.directory("ZUKEI_1_");

  const auto ofFile = system.queryAttributes(file);
  EXPECT_TRUE(ofFile.found);
  // Only the directory bit is looked at, because the file may carry other attributes. The
  // directory below is compared whole.
  EXPECT_EQ(ofFile.attributes & AttributeDirectory, 0);

  const auto ofDirectory = system.queryAttributes(sub);
  EXPECT_TRUE(ofDirectory.found);
  EXPECT_EQ(ofDirectory.attributes, AttributeDirectory);

  EXPECT_FALSE(system.queryAttributes(dir.path() + "\\missing.fgz").found);
  // A missing parent folder counts as not found, just like a missing file.
  EXPECT_FALSE(system.queryAttributes(dir.path() + "\\nowhere\\plan.fgz").found);
}

TEST_F(WindowsSystemTest, PathsWithBackslashesAndAnyCaseAreFound) {
  dir.directory("ZUKEI_1_");
  const std::string nested = dir.path() + "\\ZUKEI_1_\\Plan.FGZ";
  const HANDLE handle = ::CreateFileA(nested.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ::CloseHandle(handle);
  // Registered after its folder, so that it is removed before it.
  dir.forget(nested);

  EXPECT_TRUE(system.queryAttributes(dir.path() + "\\zukei_1_\\plan.fgz").found);
  const auto opened = system.openForReading(dir.path() + "\\ZUKEI_1_\\PLAN.fgz");
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(system.close(opened.handle), 0);
}

// Paths of about 300 characters, beyond MAX_PATH (260): a deep folder, and a
// 255-byte figure name in a numbered directory, given relative to the current
// directory as the search gives it.
TEST_F(WindowsSystemTest, PathsLongerThanMaxPathAreFoundAndRead) {
  // The part below the directory is 120 + 1 + 120 + 1 + 8 = 250 characters. The directory's path
  // and one more separator carry it past 260, while each single name stays within the 255 that a
  // file system usually allows.
  const std::string outer(120, 'd');
  const std::string inner(120, 'e');
  dir.directory(outer);
  dir.directory(outer + "\\" + inner);
  const std::string deep = dir.file(outer + "\\" + inner + "\\plan.fgz", "deep");
  ASSERT_GT(deep.size(), 260u);
  const auto deepAttributes = system.queryAttributes(deep);
  EXPECT_TRUE(deepAttributes.found);
  EXPECT_EQ(deepAttributes.attributes & AttributeDirectory, 0);
  EXPECT_EQ(system.queryAttributes(dir.path() + "\\" + outer).attributes, AttributeDirectory);
  // Matched without regard to case, as any other path.
  auto opened = system.openForReading(dir.path() + "\\" + outer + "\\" + inner + "\\PLAN.FGZ");
  ASSERT_EQ(opened.error, 0);
  std::uint8_t target[8] = {};
  EXPECT_EQ(system.read(opened.handle, target, sizeof target).count, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 4), "deep");
  EXPECT_EQ(system.close(opened.handle), 0);
  EXPECT_FALSE(system.queryAttributes(deep + ".missing").found);
  EXPECT_EQ(system.openForReading(deep + ".missing").error, 2);

  dir.directory("ZUKEI_10");
  // 251 + 4 gives a name of 255 characters. With the 9 of "ZUKEI_10\" the relative path alone has
  // 264, so it is too long even before it is made absolute.
  const std::string figureName = std::string(251, 'n') + ".fgz";
  const std::string named = dir.file("ZUKEI_10\\" + figureName, "named");
  ASSERT_GT(named.size(), 260u);
  char previous[MAX_PATH + 1] = {};
  ASSERT_GT(::GetCurrentDirectoryA(sizeof previous, previous), 0u);
  // The current directory belongs to the whole process and a directory in use as such can't be
  // removed. From here on the checks are EXPECT, not ASSERT, so that the test always reaches the
  // line that sets it back.
  ASSERT_TRUE(::SetCurrentDirectoryA(dir.path().c_str()));
  const std::string relative = "ZUKEI_10\\" + figureName;
  EXPECT_TRUE(system.queryAttributes(relative).found);
  opened = system.openForReading(relative);
  EXPECT_EQ(opened.error, 0);
  if (opened.error == 0) {
    EXPECT_EQ(system.read(opened.handle, target, sizeof target).count, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 5), "named");
    EXPECT_EQ(system.close(opened.handle), 0);
  }
  ::SetCurrentDirectoryA(previous);
}

TEST_F(WindowsSystemTest, ReadsDeliverTheFileAndStopShortAtItsEnd) {
  // The length is given because the zero byte would otherwise end the string. 0x1A and the line
  // end are there because a text-mode read would stop at the one and shorten the other.
  const std::string file = dir.file("plan.fgz", std::string("AB\r\n\x1A\x00Z", 7));
  const auto opened = system.openForReading(file);
  ASSERT_EQ(opened.error, 0);

  std::uint8_t target[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
  auto eof = system.endOfFile(opened.handle);
  EXPECT_EQ(eof.error, 0);
  EXPECT_FALSE(eof.atEnd);

  auto got = system.read(opened.handle, target, 4);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.count, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 4), "AB\r\n");
  EXPECT_FALSE(system.endOfFile(opened.handle).atEnd);

  // Fewer bytes than asked at the end; the rest of the target is unchanged.
  got = system.read(opened.handle, target, 5);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.count, 3u);
  // After the first read the target holds A, B, CR, LF and dashes. The three new bytes replace A,
  // B and CR, which leaves the LF and the first dash in places four and five.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 5), std::string("\x1A\x00Z\n-", 5));

  eof = system.endOfFile(opened.handle);
  EXPECT_EQ(eof.error, 0);
  EXPECT_TRUE(eof.atEnd);
  // The test leaves the position where it was: still nothing to read.
  got = system.read(opened.handle, target, 1);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.count, 0u);
  EXPECT_TRUE(system.endOfFile(opened.handle).atEnd);

  EXPECT_EQ(system.close(opened.handle), 0);
}

TEST_F(WindowsSystemTest, TheEndOfFileTestLeavesThePosition) {
  const std::string file = dir.file("plan.fgz", "0123456789");
  const auto opened = system.openForReading(file);
  ASSERT_EQ(opened.error, 0);
  std::uint8_t byte = 0;
  ASSERT_EQ(system.read(opened.handle, &byte, 1).count, 1u);
  // One byte has been read, so the next is '1'. If any of the three calls moved the position, the
  // read after them would give a later digit.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(system.endOfFile(opened.handle).atEnd);
  ASSERT_EQ(system.read(opened.handle, &byte, 1).count, 1u);
  EXPECT_EQ(byte, '1');
  EXPECT_EQ(system.close(opened.handle), 0);
}

TEST_F(WindowsSystemTest, AnEmptyFileIsAtItsEndAtOnce) {
  const auto opened = system.openForReading(dir.file("empty.fgz", ""));
  ASSERT_EQ(opened.error, 0);
  EXPECT_TRUE(system.endOfFile(opened.handle).atEnd);
  EXPECT_EQ(system.close(opened.handle), 0);
}

// The two numbers tell the cases apart: 2 when only the file is missing, 3 when the folder on its
// path is.
TEST_F(WindowsSystemTest, AMissingFileIsNotOpened) {
  const auto opened = system.openForReading(dir.path() + "\\missing.fgz");
  EXPECT_EQ(opened.error, 2);
  const auto inMissingDirectory = system.openForReading(dir.path() + "\\nowhere\\plan.fgz");
  EXPECT_EQ(inMissingDirectory.error, 3);
}

TEST_F(WindowsSystemTest, ADirectoryIsNotOpened) {
  const auto opened = system.openForReading(dir.directory("plan.fgz"));
  EXPECT_EQ(opened.error, 5);
}

// CreateFileA itself can open NUL, as a test below does, so the refusal has to come from
// openForReading. It uses the same number as for a directory.
TEST_F(WindowsSystemTest, ADeviceIsNotOpened) {
  const auto opened = system.openForReading("NUL");
  EXPECT_EQ(opened.error, 5);
}

TEST_F(WindowsSystemTest, AFileOpenForWritingElsewhereCanStillBeRead) {
  const std::string file = dir.file("plan.fgz", "abc");
  // The writer shares both reading and writing, so success depends on the reader: if it did not
  // share writing, its open would fail with a sharing violation, 32.
  const HANDLE writer =
      ::CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const auto opened = system.openForReading(file);
  EXPECT_EQ(opened.error, 0);
  if (opened.error == 0) {
    EXPECT_EQ(system.close(opened.handle), 0);
  }
  ::CloseHandle(writer);
}

TEST_F(WindowsSystemTest, StandardOutputGetsTheBytesWithoutTranslation) {
  const std::string path = dir.path() + "\\stdout.txt";
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  dir.forget(path);
  // Holds a CR LF pair, a lone LF, 0x1A and a zero, which a text-mode or string-based write would
  // change or cut short. The length is explicit because of the zero.
  const std::string bytes("z1\r\nly 1\n\x1A\x00\x95\x5C\xFF\r", 14);
  {
    // The inner block puts standard output back before the file is closed and read again.
    StandardOutputRedirect redirect(file);
    EXPECT_FALSE(system.standardOutputIsCharacterDevice());
    const auto result = system.writeStandardOutput(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(result.stored, bytes.size());
    EXPECT_EQ(result.error, 0);
    EXPECT_FALSE(result.full);
    EXPECT_FALSE(result.interrupted);
  }
  ::CloseHandle(file);
  EXPECT_EQ(readWholeFile(path), bytes);
}

// NUL is a character device without being a console, so the query must go by the kind of handle.
// Writes to it still report every byte as stored.
TEST_F(WindowsSystemTest, TheNullDeviceIsACharacterDevice) {
  const HANDLE null = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  {
    StandardOutputRedirect redirect(null);
    EXPECT_TRUE(system.standardOutputIsCharacterDevice());
    const std::uint8_t bytes[] = {'a', '\r', '\n'};
    const auto result = system.writeStandardOutput(bytes, sizeof bytes);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.stored, sizeof bytes);
  }
  ::CloseHandle(null);
}

TEST_F(WindowsSystemTest, APipeIsNotACharacterDevice) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // The same thread writes and then reads, so the bytes must fit the pipe's buffer or the write
  // would wait for ever. Four bytes against 4096 leave ample room.
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  {
    StandardOutputRedirect redirect(writeEnd);
    EXPECT_FALSE(system.standardOutputIsCharacterDevice());
    const std::uint8_t bytes[] = {'z', '2', '\r', '\n'};
    const auto result = system.writeStandardOutput(bytes, sizeof bytes);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.stored, sizeof bytes);
  }
  char got[8] = {};
  DWORD count = 0;
  // Returns with the four bytes at hand although eight are asked for. The write end is still open,
  // so an empty pipe would make this call wait.
  ASSERT_TRUE(::ReadFile(readEnd, got, sizeof got, &count, nullptr));
  EXPECT_EQ(std::string(got, count), "z2\r\n");
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);
}

TEST_F(WindowsSystemTest, APipeWithoutReaderRefusesTheWrite) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  ::CloseHandle(readEnd);
  {
    StandardOutputRedirect redirect(writeEnd);
    const std::uint8_t bytes[] = {'z', '3', '\r', '\n'};
    const auto result = system.writeStandardOutput(bytes, sizeof bytes);
    // Windows may report either code for a pipe whose reader is gone. Both are below 256 and pass
    // through hostErrorNumber unchanged, 232 and 109, so the constants can be compared directly.
    EXPECT_TRUE(result.error == ERROR_NO_DATA || result.error == ERROR_BROKEN_PIPE) << result.error;
    EXPECT_FALSE(result.full);
    EXPECT_EQ(result.stored, 0u);
  }
  ::CloseHandle(writeEnd);
}

// The query must answer false rather than fail, and the write must report 6, ERROR_INVALID_HANDLE,
// with nothing stored. There is no handle to close, so the redirect can last until the test ends.
TEST_F(WindowsSystemTest, AnInvalidStandardOutputIsAnInvalidHandle) {
  StandardOutputRedirect redirect(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(system.standardOutputIsCharacterDevice());
  const std::uint8_t bytes[] = {'x'};
  const auto result = system.writeStandardOutput(bytes, sizeof bytes);
  EXPECT_EQ(result.error, 6);
  EXPECT_EQ(result.stored, 0u);
}

TEST_F(WindowsSystemTest, NoInterruptAtTheStart) { EXPECT_FALSE(system.interruptRequested()); }

}  // namespace

#endif  // _WIN32
