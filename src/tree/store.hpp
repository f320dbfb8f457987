// The output store below OUT: files take their final names only by a
// rename from a temporary file that no other run or retry uses, created
// where nothing is, so that a link or a hard link planted at any name is
// never written through.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/tree_system.hpp"
#include "tree/folder.hpp"

namespace figconv::tree {

// A name for a new temporary file: TemporaryPrefix, this process's number,
// a count of its own and 16 random hexadecimal digits, TemporarySuffix.
std::string newTemporaryName();

// Creates a new temporary file in folder, under a name that no file has
// (one left by a killed run of the same process number is passed over).
int createTemporaryFile(FolderHandle folder, std::string& name, FileHandle& file);

// Writes the bytes to a new temporary file in folder and renames it to
// name, so that name is never found in part: it is the old file, the whole
// new file, or for a moment none (the old one is removed first when
// mayExist, which spares some file systems an immediate write-out of the
// new data; with mayExist false the caller knows there is none). After a
// failure no temporary file is left. 0 or the error.
int replaceFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                bool mayExist = true);
// The same, with beforeRename told the stamp of the new file once it is
// written, before it takes the name (a failure there, 0 or the error, ends
// it with the temporary file removed and the name left as it was).
int replaceFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                bool mayExist, const std::function<int(const FileStamp&)>& beforeRename);

// Writes a small file at name: what has the name is removed (a link itself,
// never what it points to; first when mayExist, otherwise only when the
// creation finds it), and the file is made anew where nothing is. A
// reader may find it in part, so only files that are checked when read (the
// states) are written so.
int writeNewFile(FolderHandle folder, const std::string& name, const char* data, std::size_t size,
                 bool mayExist = true);

// Removes the temporary files that a killed run left in folder and in the
// folders below it (never through a link); how many. With threads above 1,
// the folders of its top are shared out among that many threads, and one
// that a thread cannot open (descriptors may run short with every thread
// deep in its own folders) is gone through again once they are done.
std::size_t removeTemporariesBelow(const SharedFolder& folder, unsigned threads = 1);

}  // namespace figconv::tree
