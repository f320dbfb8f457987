// The operating-system services that a tree of figures needs, behind one
// neutral interface: folders opened and made relative to a folder already
// open, never through a path built by joining names; files created only
// where nothing is; renames and removals within one folder; the lock that
// keeps two runs out of one tree; and the requests to end the run (SIGINT,
// SIGTERM, SIGHUP, or their counterparts).
//
// One implementation per platform (posix_tree.cpp, windows_tree.cpp); the
// build picks one. Every call that can fail returns the system's error
// number, 0 for success; errorName and errorWords turn it into words.
// Names are single path components: the bytes of one entry of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.hpp"

namespace figconv {

// An open folder; -1 when none.
using FolderHandle = std::intptr_t;
constexpr FolderHandle NoFolder = -1;

enum class EntryType { file, folder, link, other };

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::other;
  // The system's name has no bytes in the code page that names are taken
  // in (Windows): name is only what the code page shows of it, and the
  // entry is never opened.
  bool nameLost = false;
};

// What the system says of a file: enough to tell that it changed.
struct FileStamp {
  EntryType type = EntryType::other;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::int64_t changed = 0;   // the time of the last change of the file's data or attributes
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::uint64_t links = 1;  // hard links to the file
};

// What a failed call's error number means to the tree, whatever the system.
enum class ErrorClass {
  none,
  notFound,      // no entry of that name
  exists,        // an entry of that name is in the way
  link,          // the entry is a link, and links are not followed
  notFolder,     // the entry is no folder where one is needed
  isFolder,      // the entry is a folder where a file is needed
  noRoom,        // the disk is full, or a size limit is reached
  tooManyFiles,  // the process or the system holds too many open files
  other
};
ErrorClass classifyError(int error);
// The error number's symbolic name ("EACCES"), for the manifest; never
// words in the user's language.
std::string errorName(int error);
// The system's words for it, for a person.
std::string errorWords(int error);

// Opens the folder at path, a path as the user gave it (links followed: the
// user named it).
int openFolderPath(const std::string& path, FolderHandle& folder);
// Makes the folder at path and the folders above it that are missing; made
// tells whether the last one was made by this call.
int makeFolderPath(const std::string& path, bool& made);
// Opens the folder name of parent; a link there is refused (ErrorClass::link),
// and an entry that is no folder (ErrorClass::notFolder).
int openSubfolder(FolderHandle parent, const std::string& name, FolderHandle& folder);
// Opens the folder above folder (the folder itself at the top of its file
// system).
int openParentFolder(FolderHandle folder, FolderHandle& parent);
// Makes the folder name in parent; ErrorClass::exists when something has the name.
int makeSubfolder(FolderHandle parent, const std::string& name);
void closeFolder(FolderHandle folder);
// Every entry of the folder but "." and "..", in no particular order; links
// are reported as links, not as what they point to.
int listFolder(FolderHandle folder, std::vector<FolderEntry>& entries);
// The stamp of the entry name in folder, of the link itself unless followLinks.
int stampOfEntry(FolderHandle folder, const std::string& name, bool followLinks, FileStamp& stamp);
int stampOfFile(FileHandle file, FileStamp& stamp);

// Opens the entry name of folder for reading, only when it is a regular
// file (ErrorClass::other with notRegular set otherwise), never waiting for a
// device or a pipe; a link is refused (ErrorClass::link) unless followLinks.
// The handle reads as a HostSystem's handles do.
int openFileForReading(FolderHandle folder, const std::string& name, bool followLinks,
                       FileHandle& file, FileStamp& stamp, bool& notRegular);
// Opens the entry name of folder as figconv's loader takes a file, for a
// report on it: as openNamedFile (named_file.hpp) opens a path, with no link
// followed and the failure told by figconv's error number and the system's
// words.
OpenResult openFigureOfFolder(FolderHandle folder, const std::string& name);
// Creates the file name in folder for writing, only where no entry of that
// name is (a link there included): ErrorClass::exists otherwise.
int createFileExclusively(FolderHandle folder, const std::string& name, FileHandle& file);
// Writes all the bytes, or fails.
int writeWholly(FileHandle file, const char* data, std::size_t size);
int closeFile(FileHandle file);
// Reads the regular file name of folder (never through a link) up to limit
// bytes; ErrorClass::other when it is longer.
int readSmallFile(FolderHandle folder, const std::string& name, std::size_t limit,
                  std::string& text);
// Reads the open file from where it is up to limit bytes, growing text
// as the bytes come; an error (ErrorClass::noRoom) when it is longer.
int readOpenFile(FileHandle file, std::size_t limit, std::string& text);
// Renames within one folder, replacing what has the name to (a link is
// replaced itself, never what it points to).
int renameEntry(FolderHandle folder, const std::string& from, const std::string& to);
// Removes the entry name (a file or a link, never a folder) of folder.
int removeEntry(FolderHandle folder, const std::string& name);
// Removes the empty folder name of parent (never through a link).
int removeSubfolder(FolderHandle parent, const std::string& name);

// A lock on a tree, held until it is released or the process ends, in the
// file name of folder, which holds the process number of the holder.
struct TreeLock {
  FileHandle file = -1;
};
// 0 with the lock taken; otherwise the error, and heldBy (0 when unknown)
// when another process holds the lock.
int lockTree(FolderHandle folder, const std::string& name, TreeLock& lock, bool& heldElsewhere,
             long& heldBy);
void unlockTree(TreeLock& lock);

long currentProcessId();

// How many descriptors (handles) the process may hold open at once.
std::size_t descriptorsAllowed();

// Fills the bytes from the system's source of unpredictable numbers
// (getrandom, rand_s); 0 or the error.
int randomBytes(void* bytes, std::size_t count);

// Whether a component of a path that figconv's search builds can name
// something that is no entry of the folder it is looked up in (a drive, a
// stream of a file), beyond "..": never on POSIX; one holding ":" on Windows.
bool componentLeavesFolder(std::string_view component);

// From start until stop, SIGTERM and SIGHUP (and their counterparts) only
// set the flag that endRequested reads, as SIGINT does for a HostSystem
// that catches interrupts.
void startWatchingForEnd();
void stopWatchingForEnd();
bool endRequested();

// For a process about to read archives: while TZ is unset, the C library
// looks at the system's time zone file again at every local time it works
// out (libarchive works out one for each ZIP member's DOS time); naming that
// same file once (POSIX) spares it. Nothing on Windows. Called before any
// thread is started.
void settleLocalTimeZone();

}  // namespace figconv
