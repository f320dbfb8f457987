// The tree services on Windows, on the real file system (under Wine in a
// cross build): the names they refuse, exclusive creation against what is
// planted at a name, the rename, the lock, long paths and names that the
// ANSI code page cannot write.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tree_system.hpp"
#include "platform/windows_api.hpp"

namespace figconv {
namespace {

namespace fs = std::filesystem;

// Removes the folder at the \\?\ path and all below it, however deep.
void removeTree(const std::wstring& path) {
  // Works depth first, because RemoveDirectoryW takes only an empty folder: entries go first, then
  // the folder itself. Errors are not reported, and a folder that cannot be searched still gets
  // the attempt at removal.
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // The search also yields the folder itself and its parent under these names; following them
      // would lead the recursion out of the entries below.
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(entry);
      } else {
        ::DeleteFileW(entry.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

// A new folder in the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  // GetTempPathA ends its path with a backslash, so the name is appended directly, as in
  // figconv-tree-4120-98765-1 for process 4120 at tick 98765.
  ScratchFolder() {
    char temporary[MAX_PATH + 1] = {};
    ::GetTempPathA(sizeof temporary, temporary);
    // Shared by all scratch folders of the process, so a test that makes two within one tick still
    // gets two names.
    static int count = 0;
    path_ = std::string(temporary) + "figconv-tree-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(::GetTickCount64()) + "-" + std::to_string(++count);
    ::CreateDirectoryA(path_.c_str(), nullptr);
    // An ASSERT_ macro returns from its function and cannot stand in a constructor, so a failure
    // here is recorded and the test runs on.
    EXPECT_EQ(openFolderPath(path_, folder_), 0);
  }
  ~ScratchFolder() {
    // Closed before the removal, since an open handle can keep the folder from disappearing.
    closeFolder(folder_);
    // The prefix lifts the MAX_PATH limit, which the deep tree of FoldersArePathsOfAnyLength needs
    // in order to be removed.
    removeTree(L"\\\\?\\" + fs::path(path_).wstring());
  }
  const std::string& path() const { return path_; }
  // The handle stays owned by this object, which closes it in the destructor; callers must not
  // close it.
  FolderHandle folder() const { return folder_; }

  // A file of the folder with the text, made by the test's own means.
  void write(const std::string& name, const std::string& text) const {
    const HANDLE file = ::CreateFileA((path_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failure leaves only this function, not the calling test, which goes on without the file.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD put = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    ::CloseHandle(file);
  }
  std::string read(const std::string& name) const {
    std::string text;
    // Unlike write, this goes through the service under test, so a failure here can also come from
    // readSmallFile.
    EXPECT_EQ(readSmallFile(folder_, name, 4096, text), 0) << name;
    return text;
  }

 private:
  std::string path_;
  FolderHandle folder_ = NoFolder;
};

TEST(WindowsTree, NamesThatAreNoSingleEntryAreRefusedByEveryCall) {
  ScratchFolder scratch;
  scratch.write("a", "x");
  // Besides the empty name and the dot names, these hold both separators and the colon. "a:stream"
  // would mean a second data stream of the existing file "a", and "C:a" a path relative to the
  // current folder of drive C.
  for (const std::string name : {"", ".", "..", "..\\a", "sub/a", "a:stream", "C:a"}) {
    FolderHandle folder = NoFolder;
    FileHandle file = -1;
    FileStamp stamp;
    bool notRegular = false;
    EXPECT_EQ(openSubfolder(scratch.folder(), name, folder), ERROR_INVALID_NAME) << name;
    EXPECT_EQ(stampOfEntry(scratch.folder(), name, false, stamp), ERROR_INVALID_NAME) << name;
    EXPECT_EQ(openFileForReading(scratch.folder(), name, false, file, stamp, notRegular),
              ERROR_INVALID_NAME)
        << name;
    EXPECT_EQ(createFileExclusively(scratch.folder(), name, file), ERROR_INVALID_NAME) << name;
    EXPECT_EQ(removeEntry(scratch.folder(), name), ERROR_INVALID_NAME) << name;
  }
  // "a" exists throughout, so a removal or creation that resolved one of the names to it would
  // show here.
  EXPECT_EQ(scratch.read("a"), "x");
}

TEST(WindowsTree, ACreationNeverWritesThroughWhatHasTheName) {
  ScratchFolder scratch;
  ScratchFolder outside;
  outside.write("victim", "unmodified");
  scratch.write("file", "old");
  // A hard link needs both names on one volume, which holds as both scratch folders lie in the
  // temporary folder. Opening the link for writing would change the victim's data, which is
  // checked through its other name.
  ASSERT_TRUE(::CreateHardLinkA((scratch.path() + "\\hardlink").c_str(),
                                (outside.path() + "\\victim").c_str(), nullptr));
  ASSERT_EQ(makeSubfolder(scratch.folder(), "folder"), 0);
  for (const std::string name : {"file", "hardlink", "folder"}) {
    FileHandle file = -1;
    const int error = createFileExclusively(scratch.folder(), name, file);
    EXPECT_NE(error, 0) << name;
    // Only reached when the creation wrongly succeeds; the handle must not outlive the folder's
    // removal.
    if (error == 0) closeFile(file);
  }
  EXPECT_EQ(classifyError(ERROR_FILE_EXISTS), ErrorClass::exists);
  EXPECT_EQ(outside.read("victim"), "unmodified");
  EXPECT_EQ(scratch.read("file"), "old");

  FileHandle file = -1;
  // The counterpart to the refusals: a free name does succeed, so the loop cannot pass merely
  // because every creation fails.
  ASSERT_EQ(createFileExclusively(scratch.folder(), "new", file), 0);
  EXPECT_EQ(writeWholly(file, "fresh", 5), 0);
  EXPECT_EQ(closeFile(file), 0);
  EXPECT_EQ(scratch.read("new"), "fresh");
}

TEST(WindowsTree, ARenameReplacesAFileOrALinkButNeverAFolder) {
  ScratchFolder scratch;
  ScratchFolder outside;
  outside.write("victim", "unmodified");
  ASSERT_TRUE(::CreateHardLinkA((scratch.path() + "\\linked").c_str(),
                                (outside.path() + "\\victim").c_str(), nullptr));
  scratch.write("old", "old");
  scratch.write("one", "1");
  scratch.write("two", "2");
  EXPECT_EQ(renameEntry(scratch.folder(), "one", "old"), 0);
  EXPECT_EQ(scratch.read("old"), "1");
  // The rename replaces the name, not the data behind it: "linked" now leads to the file holding
  // "2", while the victim keeps its text under its own name.
  EXPECT_EQ(renameEntry(scratch.folder(), "two", "linked"), 0);
  EXPECT_EQ(scratch.read("linked"), "2");
  EXPECT_EQ(outside.read("victim"), "unmodified");

  scratch.write("three", "3");
  ASSERT_EQ(makeSubfolder(scratch.folder(), "folder"), 0);
  EXPECT_EQ(classifyError(renameEntry(scratch.folder(), "three", "folder")), ErrorClass::isFolder);
  EXPECT_EQ(classifyError(removeEntry(scratch.folder(), "folder")), ErrorClass::other);
  EXPECT_EQ(classifyError(makeSubfolder(scratch.folder(), "folder")), ErrorClass::exists);
}

TEST(WindowsTree, ASecondLockIsRefusedAndNamesTheHolder) {
  ScratchFolder scratch;
  TreeLock first;
  // Starts as the opposite of the expected answer, so the check passes only if lockTree sets it.
  bool heldElsewhere = true;
  long heldBy = -1;
  ASSERT_EQ(lockTree(scratch.folder(), "lock", first, heldElsewhere, heldBy), 0);
  EXPECT_FALSE(heldElsewhere);

  TreeLock second;
  // Both locks are asked for by the same process, so being the same process gives no way past the
  // first, and the holder reported is this process.
  EXPECT_NE(lockTree(scratch.folder(), "lock", second, heldElsewhere, heldBy), 0);
  EXPECT_TRUE(heldElsewhere);
  EXPECT_EQ(heldBy, currentProcessId());

  unlockTree(first);
  // The same name can be locked again after the release, whatever the first lock left in the
  // folder.
  EXPECT_EQ(lockTree(scratch.folder(), "lock", second, heldElsewhere, heldBy), 0);
  unlockTree(second);
}

TEST(WindowsTree, ALockFileWithOtherLinksIsNeverWritten) {
  ScratchFolder scratch;
  ScratchFolder outside;
  outside.write("victim", "unmodified");
  ASSERT_TRUE(::CreateHardLinkA((scratch.path() + "\\lock").c_str(),
                                (outside.path() + "\\victim").c_str(), nullptr));
  TreeLock lock;
  bool heldElsewhere = true;
  long heldBy = -1;
  EXPECT_NE(lockTree(scratch.folder(), "lock", lock, heldElsewhere, heldBy), 0);
  // Tells this refusal from a lock that is held: no other holder exists, the file itself is what
  // is not accepted.
  EXPECT_FALSE(heldElsewhere);
  EXPECT_EQ(outside.read("victim"), "unmodified");
}

TEST(WindowsTree, FoldersArePathsOfAnyLength) {
  ScratchFolder scratch;
  const std::string name(120, 'n');
  // The first element is the scratch folder's own handle; the ones added after it belong to this
  // test.
  std::vector<FolderHandle> levels{scratch.folder()};
  // Each level adds 121 characters with its separator, so 30 levels give 3,630, far beyond
  // MAX_PATH (260), while each single name stays under the 255 that a file system allows.
  for (int depth = 0; depth < 30; ++depth) {  // some 3,600 characters
    ASSERT_EQ(makeSubfolder(levels.back(), name), 0) << depth;
    FolderHandle below = NoFolder;
    ASSERT_EQ(openSubfolder(levels.back(), name, below), 0) << depth;
    levels.push_back(below);
  }
  FileHandle file = -1;
  ASSERT_EQ(createFileExclusively(levels.back(), "deep.fgz", file), 0);
  EXPECT_EQ(writeWholly(file, "deep", 4), 0);
  EXPECT_EQ(closeFile(file), 0);
  std::string text;
  EXPECT_EQ(readSmallFile(levels.back(), "deep.fgz", 100, text), 0);
  EXPECT_EQ(text, "deep");
  std::vector<FolderEntry> entries;
  EXPECT_EQ(listFolder(levels.back(), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "deep.fgz");
  EXPECT_EQ(entries[0].type, EntryType::file);
  // Closes the deepest first and stops before index 0, which ScratchFolder closes itself.
  for (std::size_t i = levels.size() - 1; i > 0; --i) closeFolder(levels[i]);
}

TEST(WindowsTree, AListingTellsTypesAndNamesThatTheCodePageCannotWrite) {
  if (::GetACP() == CP_UTF8) GTEST_SKIP() << "every name has bytes in UTF-8";
  ScratchFolder scratch;
  scratch.write("plain.fgz", "x");
  ASSERT_EQ(makeSubfolder(scratch.folder(), "sub"), 0);
  // A character outside the Basic Multilingual Plane: in no ANSI code page.
  const std::wstring lost = fs::path(scratch.path()).wstring() + L"\\\U0001F600.fgz";
  // Made with the wide call, because no ANSI call could be given this name.
  const HANDLE file = ::CreateFileW(lost.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);

  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolder(scratch.folder(), entries), 0);
  // The order of a listing is not relied on. Sorted by bytes, "?" (0x3F) comes before "p" (0x70)
  // and "s" (0x73), which fixes the indexes used below.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].nameLost);  // what the code page shows, "?" or "??"
  EXPECT_EQ(entries[0].type, EntryType::file);
  // Only the ending is compared, since the character takes two UTF-16 units and may be shown as
  // one or two marks.
  EXPECT_EQ(entries[0].name.substr(entries[0].name.size() - 4), ".fgz");
  EXPECT_EQ(entries[1].name, "plain.fgz");
  EXPECT_FALSE(entries[1].nameLost);
  EXPECT_EQ(entries[1].type, EntryType::file);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(entries[2].type, EntryType::folder);
  // The stand-in names no entry.
  FileStamp stamp;
  EXPECT_NE(stampOfEntry(scratch.folder(), entries[0].name, false, stamp), 0);
}

TEST(WindowsTree, StampsTellFilesApartAndAFolderIsNoFileToRead) {
  ScratchFolder scratch;
  scratch.write("a", "12345");
  scratch.write("b", "123");
  FileStamp a;
  FileStamp again;
  FileStamp b;
  ASSERT_EQ(stampOfEntry(scratch.folder(), "a", false, a), 0);
  // The same file is stamped twice: equal inodes for "a" and a different one for "b" show that the
  // number is stable as well as distinct.
  ASSERT_EQ(stampOfEntry(scratch.folder(), "a", false, again), 0);
  ASSERT_EQ(stampOfEntry(scratch.folder(), "b", false, b), 0);
  EXPECT_EQ(a.type, EntryType::file);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(b.size, 3);
  EXPECT_EQ(a.inode, again.inode);
  EXPECT_NE(a.inode, b.inode);
  EXPECT_EQ(a.links, 1u);
  // The limit is 1.6e18 nanoseconds since 1970. A raw FILETIME, counted in 100 ns steps from 1601,
  // is about 1.3e17 and would fail, as would plain seconds.
  EXPECT_GT(a.modified, std::int64_t{1600000000} * 1000000000);  // after 2020

  ASSERT_EQ(makeSubfolder(scratch.folder(), "sub"), 0);
  FileHandle file = -1;
  FileStamp stamp;
  bool notRegular = false;
  EXPECT_NE(openFileForReading(scratch.folder(), "sub", false, file, stamp, notRegular), 0);
  // Separates an entry of the wrong kind from other failures to open.
  EXPECT_TRUE(notRegular);
  FolderHandle folder = NoFolder;
  EXPECT_EQ(classifyError(openSubfolder(scratch.folder(), "a", folder)), ErrorClass::notFolder);
  EXPECT_EQ(classifyError(openSubfolder(scratch.folder(), "none", folder)), ErrorClass::notFound);
}

TEST(WindowsTree, MakeFolderPathMakesTheMissingLevels) {
  ScratchFolder scratch;
  bool made = false;
  EXPECT_EQ(makeFolderPath(scratch.path() + "\\a\\b\\c", made), 0);
  EXPECT_TRUE(made);
  // Existing levels are no error; the call succeeds and has to turn the flag, still true from the
  // first call, back to false.
  EXPECT_EQ(makeFolderPath(scratch.path() + "\\a\\b\\c", made), 0);
  EXPECT_FALSE(made);
  scratch.write("file", "x");
  EXPECT_EQ(classifyError(makeFolderPath(scratch.path() + "\\file", made)), ErrorClass::notFolder);
  FolderHandle folder = NoFolder;
  ASSERT_EQ(openFolderPath(scratch.path() + "\\a\\b\\c", folder), 0);
  closeFolder(folder);
}

}  // namespace
}  // namespace figconv
#endif  // _WIN32

namespace figconv {
namespace {

TEST(WindowsTree, TheFolderAboveASubfolderIsTheOneItWasOpenedIn) {
  ScratchFolder scratch;
  ASSERT_EQ(makeSubfolder(scratch.folder(), "below"), 0);
  FolderHandle below = NoFolder;
  ASSERT_EQ(openSubfolder(scratch.folder(), "below", below), 0);
  FolderHandle above = NoFolder;
  ASSERT_EQ(openParentFolder(below, above), 0);
  FileStamp expected;
  FileStamp got;
  ASSERT_EQ(stampOfFile(scratch.folder(), expected), 0);
  ASSERT_EQ(stampOfFile(above, got), 0);
  // The two handles differ in value, so identity is judged by the stamps. An inode number is
  // unique only within its volume, hence the device is compared too.
  EXPECT_EQ(got.inode, expected.inode);
  EXPECT_EQ(got.device, expected.device);
  // This is a handle separate from the scratch folder's own, so both need closing.
  closeFolder(above);
  closeFolder(below);
}

TEST(WindowsTree, RandomBytesDifferFromCallToCall) {
  unsigned char first[16] = {};
  unsigned char second[16] = {};
  ASSERT_EQ(randomBytes(first, sizeof first), 0);
  ASSERT_EQ(randomBytes(second, sizeof second), 0);
  // Two honest draws of 16 bytes agree with a chance of 1 in 2^128. Buffers left at zero would be
  // equal and fail; building from a range keeps zero bytes in the comparison.
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
}

}  // namespace
}  // namespace figconv
