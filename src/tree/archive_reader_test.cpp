/*
 * Reads small archives, made by the builders, by Python or by libarchive's writer, through
 * ArchiveReader and compares the outcome as rows of text. membersOf() is the shared path: it
 * writes the bytes to a scratch file, opens the reader on its descriptor, walks the members in
 * order, reads the data of regular files and closes with a row for how the archive ended. Since a
 * failure shows up in the rows like any other result, one list states which members survive it and
 * whether the archive goes on.
 */
#include "tree/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "e2e/run_program.hpp"

namespace figconv::tree {
namespace {

using figtest::LhaMember;
using figtest::ZipMember;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Every member of the archive as "PATH type size [reason] = DATA" (or the
// reason its path is refused in place of PATH), then "end REASON".
std::vector<std::string> membersOf(const std::vector<std::uint8_t>& archive,
                                   ArchiveOptions options = {}) {
  figtest::ScratchDirectory scratch;
  scratch.write("a", archive);
  const int fd = ::open((scratch.path() + "/a").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  std::string why;
  std::vector<std::string> rows;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(fd, options, why);
  if (!reader) {
    ::close(fd);
    return {"not an archive: " + why};
  }
  while (std::optional<ArchiveMember> member = reader->next()) {
    // A refused path does not stop the reading: the member's type and data are still told, with
    // the reason standing where the path would.
    std::string row =
        member->path.reason.empty() ? member->path.path : "(" + member->path.reason + ")";
    // Indexed by the value of MemberType, so the words must keep the order in which the
    // enumerators are declared.
    static const char* const Types[] = {"file", "folder", "link", "hardlink", "device", "other"};
    row += std::string(" ") + Types[static_cast<int>(member->type)];
    if (member->encrypted) row += " encrypted";
    // Other members are left unread, which leaves their data for next() to skip.
    if (member->type == MemberType::file) {
      const MemberData data = reader->read();
      // Bytes got before a failure are shown after its reason. An encrypted member says so twice,
      // once from its header and once from its failed read: "secret.fgz file encrypted encrypted =
      // ".
      row += " " + (data.reason.empty() ? "=" : data.reason + " =") + " " +
             std::string(data.bytes.begin(), data.bytes.end());
      if (data.cut) row += " (cut)";
    }
    rows.push_back(row);
  }
  // end() tells the outcome only once next() has given nothing. The message is added whenever
  // there is one, so a row expected to be just "end -" also asserts that there were no words from
  // libarchive.
  rows.push_back("end " + (reader->end().reason.empty() ? "-" : reader->end().reason) +
                 (reader->end().message.empty() ? "" : " (" + reader->end().message + ")"));
  ::close(fd);
  return rows;
}

// An archive written by Python's zipfile or tarfile: script makes it at
// the path in sys.argv[1].
std::vector<std::uint8_t> pythonArchive(const std::string& script) {
  figtest::ScratchDirectory scratch;
  scratch.write("make.py", bytesOf(script));
  const std::string command =
      "/usr/bin/python3 " + scratch.path() + "/make.py " + scratch.path() + "/out";
  // An expectation rather than an assertion, since gtest's ASSERT macros need a function that
  // returns void; a failing script is reported with its text.
  EXPECT_EQ(std::system(command.c_str()), 0) << script;
  return figtest::readBinary(scratch.path() + "/out");
}

const std::string Nihon = "\x93\xfa\x96\x7b";  // 日本 in code page 932
const std::string So = "\x83\x5c";             // ソ: its second byte is 0x5C, "\"

TEST(ArchiveReader, ReadsLhaHeadersOfEveryLevelWithTheirNamesInCodePage932) {
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    // At level 0 libarchive turns 5C into "/" even inside ソ, so 83 5C becomes 83 2F; the reader
    // finds the lead byte 83 before "/" and puts the 5C back. The separator after "dir" follows an
    // ASCII letter and stays "/".
    LhaMember inFolder{"dir\\" + So + ".fgz", "CCC", level};
    // A level 2 member gives its folder apart from its name, with FF as the separator; the path
    // expected is the same as at the other levels.
    if (level == 2) {
      inFolder.name = So + ".fgz";
      inFolder.folder = "dir\xff";
    }
    EXPECT_EQ(membersOf(figtest::buildLha({LhaMember{"a.fgz", "AAA", level},
                                           LhaMember{Nihon + ".fgz", "BBB", level}, inFolder})),
              (std::vector<std::string>{"a.fgz file = AAA", "日本.fgz file = BBB",
                                        "dir/ソ.fgz file = CCC", "end -"}));
  }
}

TEST(ArchiveReader, ReadsZipNamesWithAndWithoutTheUtf8Flag) {
  // The third name mixes both separators with the 5C inside ソ: 64 5C 83 5C 2F 65 must split into
  // d, ソ and e.fgz.
  EXPECT_EQ(membersOf(figtest::buildZip({ZipMember{Nihon + ".fgz", "1"},
                                         ZipMember{"\xe6\x97\xa5.fgz", "2", true},
                                         ZipMember{"d\\" + So + "/e.fgz", "3"}})),
            (std::vector<std::string>{"日本.fgz file = 1", "日.fgz file = 2", "d/ソ/e.fgz file = 3",
                                      "end -"}));
}

TEST(ArchiveReader, NamesAreReadAsTheOptionSays) {
  const std::vector<std::uint8_t> zip =
      figtest::buildZip({ZipMember{Nihon + ".fgz", "1"}, ZipMember{"\xe6\x97\xa5.fgz", "2"}});
  ArchiveOptions options;
  // The byte 93 cannot begin a UTF-8 character, so the first name is refused, while its data are
  // still read.
  options.names = MemberNames::utf8;
  EXPECT_EQ(membersOf(zip, options),
            (std::vector<std::string>{"(name_not_decoded) file = 1", "日.fgz file = 2", "end -"}));
  options.names = MemberNames::cp932;
  // The three bytes of 日 in UTF-8 are 譌 and the half-width ･ there.
  EXPECT_EQ(membersOf(zip, options),
            (std::vector<std::string>{"日本.fgz file = 1", "譌･.fgz file = 2", "end -"}));
  EXPECT_EQ(membersOf(figtest::buildZip({ZipMember{"\x80.fgz", "3"}}), options),
            (std::vector<std::string>{"(name_not_decoded) file = 3", "end -"}));
}

TEST(ArchiveReader, MembersWhoseDataCannotBeHadGiveTheirReasonsAndTheRestIsRead) {
  ZipMember wrongCrc{"crc.fgz", "data"};
  wrongCrc.wrongCrc = true;
  ZipMember encrypted{"secret.fgz", "0123456789abcdef"};
  encrypted.encrypted = true;
  // A failure ends the archive only when it is ARCHIVE_FATAL. These must come as lesser ones, so
  // that read() gives the reason and next() goes on to after.fgz.
  EXPECT_EQ(membersOf(figtest::buildZip(
                {ZipMember{"before.fgz", "B"}, wrongCrc, encrypted, ZipMember{"after.fgz", "A"}})),
            (std::vector<std::string>{
                "before.fgz file = B", "crc.fgz file damaged_data = ",
                "secret.fgz file encrypted encrypted = ", "after.fgz file = A", "end -"}));
  LhaMember lhaCrc{"crc.fgz", "data", 1};
  lhaCrc.wrongCrc = true;
  LhaMember method{"lz5.fgz", "data"};
  method.method = "-lz5-";
  EXPECT_EQ(membersOf(figtest::buildLha({lhaCrc, method, LhaMember{"after.fgz", "A", 2}})),
            (std::vector<std::string>{"crc.fgz file damaged_data = ",
                                      "lz5.fgz file unsupported_method = ", "after.fgz file = A",
                                      "end -"}));
}

TEST(ArchiveReader, AnArchiveThatEndsEarlyEndsWithItsReasonAfterTheMembersBefore) {
  std::vector<std::uint8_t> tar = pythonArchive(
      "import tarfile,sys,io\n"
      "t=tarfile.open(sys.argv[1],'w',format=tarfile.USTAR_FORMAT)\n"
      "for n,d in [('a.fgz',b'A'*600),('b.fgz',b'B'*5000)]:\n"
      "  i=tarfile.TarInfo(n); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
      "t.close()\n");
  // a.fgz takes 512 bytes of header and 600 of data padded to 1024; b.fgz then keeps its header of
  // 512 and the first 1000 of its 5000 bytes.
  tar.resize(512 + 1024 + 512 + 1000);  // into b.fgz's data
  const std::vector<std::string> rows = membersOf(tar);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "a.fgz file = " + std::string(600, 'A'));
  // Only the first 32 characters here and 22 below are compared, up to the reason: how much of
  // b.fgz was delivered and how libarchive words the failure stay open. The failure is fatal, so
  // both the member and the archive report it.
  EXPECT_EQ(rows[1].substr(0, 32), "b.fgz file archive_ends_early = ");
  EXPECT_EQ(rows[2].substr(0, 22), "end archive_ends_early");

  const std::vector<std::uint8_t> lha =
      figtest::buildLha({LhaMember{"a.fgz", "A"}, LhaMember{"b.fgz", "BBBB"}});
  const std::vector<std::uint8_t> cut(lha.begin(), lha.end() - 8);  // into b.fgz's header
  const std::vector<std::string> lhaRows = membersOf(cut);
  // A header cut short yields no member, so b.fgz has no row and the reason appears at the
  // archive's end alone.
  ASSERT_EQ(lhaRows.size(), 2u);
  EXPECT_EQ(lhaRows[0], "a.fgz file = A");
  EXPECT_EQ(lhaRows[1].substr(0, 22), "end archive_ends_early");
}

TEST(ArchiveReader, ReadsTheBuildersUstar) {
  using figtest::TarMember;
  TarMember link("l.fgz", "", '2');
  link.link = "a.fgz";
  // The folder's path loses its trailing slash because next() tells memberPath() that the member
  // is a folder. The 600 bytes run past one 512-byte block, so the padding after them must be
  // passed to reach the link's header.
  EXPECT_EQ(
      membersOf(figtest::buildTar({TarMember("a.fgz", "AAA"), TarMember("d/", "", '5'),
                                   TarMember("d/" + Nihon + ".fgz", std::string(600, 'x')), link})),
      (std::vector<std::string>{"a.fgz file = AAA", "d folder",
                                "d/日本.fgz file = " + std::string(600, 'x'), "l.fgz link",
                                "end -"}));
}

TEST(ArchiveReader, TellsLinksDevicesAndFoldersFromFiles) {
  const std::vector<std::uint8_t> tar = pythonArchive(
      "import tarfile,sys,io\n"
      "t=tarfile.open(sys.argv[1],'w',format=tarfile.GNU_FORMAT)\n"
      "def add(n,k,**f):\n"
      "  i=tarfile.TarInfo(n); i.type=k\n"
      "  for a,v in f.items(): setattr(i,a,v)\n"
      "  t.addfile(i)\n"
      "add('f.fgz',tarfile.REGTYPE)\n"
      "add('d/',tarfile.DIRTYPE)\n"
      "add('l.fgz',tarfile.SYMTYPE,linkname='f.fgz')\n"
      "add('h.fgz',tarfile.LNKTYPE,linkname='f.fgz')\n"
      "add('c.fgz',tarfile.CHRTYPE,devmajor=1,devminor=3)\n"
      "add('p.fgz',tarfile.FIFOTYPE)\n"
      "t.close()\n");
  // typeOf() asks for a hard link before it looks at the file type; a FIFO has no case of its own
  // there and falls to "other".
  EXPECT_EQ(membersOf(tar),
            (std::vector<std::string>{"f.fgz file = ", "d folder", "l.fgz link", "h.fgz hardlink",
                                      "c.fgz device", "p.fgz other", "end -"}));
}

TEST(ArchiveReader, ReadsTarsPlainAndCompressedWithEveryFilter) {
  // Four modes by three formats make twelve archives that must all give the same rows, so neither
  // the filter nor the header format may show in the outcome.
  for (const char* mode : {"w", "w:gz", "w:bz2", "w:xz"}) {
    for (const char* format : {"USTAR", "PAX", "GNU"}) {
      SCOPED_TRACE(std::string(mode) + " " + format);
      const std::vector<std::uint8_t> tar = pythonArchive(
          std::string("import tarfile,sys,io\n"
                      "t=tarfile.open(sys.argv[1],'") +
          mode + "',format=tarfile." + format +
          "_FORMAT)\n"
          "for n,d in [('x/a.fgz',b'A'),('b.fgz',b'BB'),('x/a.fgz',b'again')]:\n"
          "  i=tarfile.TarInfo(n); i.size=len(d); i.mtime=1000; t.addfile(i,io.BytesIO(d))\n"
          "t.close()\n");
      // A path that comes again is the caller's to resolve: every member is told.
      EXPECT_EQ(membersOf(tar), (std::vector<std::string>{"x/a.fgz file = A", "b.fgz file = BB",
                                                          "x/a.fgz file = again", "end -"}));
    }
  }
}

TEST(ArchiveReader, ReadsZstandardTars) {
  // Python's tarfile has no zstd: libarchive's writer makes this one.
  std::vector<std::uint8_t> bytes(4096);
  // The writer keeps here the number of bytes it has put out; a write that would run past the
  // fixed 4096 bytes fails.
  std::size_t used = 0;
  struct archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_pax_restricted(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_add_filter_zstd(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_memory(writer, bytes.data(), bytes.size(), &used), ARCHIVE_OK);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "z.fgz");
  archive_entry_set_filetype(entry, AE_IFREG);
  // A tar header states the size ahead of the data, so it has to be set before the header is
  // written.
  archive_entry_set_size(entry, 1);
  ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
  ASSERT_EQ(archive_write_data(writer, "Z", 1), 1);
  archive_entry_free(entry);
  // Closing writes the archive's end and flushes the filter, so the count in used is final only
  // after it.
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
  bytes.resize(used);
  EXPECT_EQ(membersOf(bytes), (std::vector<std::string>{"z.fgz file = Z", "end -"}));
}

TEST(ArchiveReader, RefusesWhatIsNoArchiveOfItsFormats) {
  // These are libarchive's words from a failed open. A file that opens but has another format
  // would get the reader's own sentence, "not an LHA, ZIP or tar archive".
  EXPECT_EQ(membersOf(bytesOf("plain text, no archive\n")),
            (std::vector<std::string>{"not an archive: Unrecognized archive format"}));
  // mtree names files to open by their paths: never read.
  EXPECT_EQ(
      membersOf(bytesOf("#mtree\n./a.fgz type=file contents=/etc/hostname\n"))[0].substr(0, 15),
      "not an archive:");
  // Raw compressed data, and a ZIP inside gzip, are not archives of the formats.
  const std::vector<std::uint8_t> gzip = pythonArchive(
      "import gzip,sys\n"
      "open(sys.argv[1],'wb').write(gzip.compress(b'just text\\n'*100))\n");
  EXPECT_EQ(membersOf(gzip)[0].substr(0, 15), "not an archive:");
  figtest::ScratchDirectory scratch;
  scratch.write("z.zip", figtest::buildZip({ZipMember{"a.fgz", "A"}}));
  const std::vector<std::uint8_t> zipped = pythonArchive(
      "import gzip,sys\n"
      "open(sys.argv[1],'wb').write(gzip.compress(open('" +
      scratch.path() + "/z.zip','rb').read()))\n");
  // The gzip filter is enabled, so libarchive gets as far as recognizing the ZIP inside; the
  // refusal is the reader's own, which accepts a filter only around a tar.
  EXPECT_EQ(
      membersOf(zipped),
      (std::vector<std::string>{"not an archive: a compressed LHA or ZIP archive is not read"}));
}

// MemberReadCap comes to 2150335029, more than a signed 32-bit int can hold, which is why the
// factors compared with it are unsigned.
TEST(ArchiveReader, AMemberIsReadUpToTheCapAndTheRestSkipped) {
  ArchiveOptions options;
  // Of the ten bytes of big.fgz five are kept; the room left is then 0, so the member is marked
  // cut and the other five are skipped before next.fgz.
  options.memberCap = 5;
  EXPECT_EQ(
      membersOf(figtest::buildZip({ZipMember{"big.fgz", "0123456789"}, ZipMember{"next.fgz", "N"}}),
                options),
      (std::vector<std::string>{"big.fgz file = 01234 (cut)", "next.fgz file = N", "end -"}));
  // The figure format's largest file and one byte more.
  EXPECT_EQ(MemberReadCap, 400u + 90u * 32767u + 32766u * 65537u + 256u + 1u);
}

TEST(ArchiveReader, TheLimitOnDecompressedBytesEndsTheArchive) {
  const std::vector<std::uint8_t> tar = pythonArchive(
      "import tarfile,sys,io\n"
      "t=tarfile.open(sys.argv[1],'w:gz')\n"
      "for n,d in [('a.fgz',b'A'*100),('big.fgz',b'0'*300000),('c.fgz',b'C')]:\n"
      "  i=tarfile.TarInfo(n); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
      "t.close()\n");
  ArchiveOptions options;
  // The limit counts everything the gzip filter puts out, tar headers and padding included, and
  // not just the few bytes that the member cap lets through to the caller.
  options.limit = 200000;
  options.memberCap = 10;
  const std::vector<std::string> rows = membersOf(tar, options);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "a.fgz file = " + std::string(10, 'A') + " (cut)");
  // Ten bytes are read, then skipping the rest of the 300000 block by block passes 200000 and ends
  // the archive inside this member. So the row has data, a cut and a reason at once, and c.fgz is
  // never reached.
  EXPECT_EQ(rows[1], "big.fgz file archive_limit = 0000000000 (cut)");
  EXPECT_EQ(rows[2], "end archive_limit");
  // With the cap still at 10, the same archive now runs to its end, which shows that the limit
  // alone stopped it.
  options.limit = DefaultArchiveLimit;
  EXPECT_EQ(membersOf(tar, options).back(), "end -");
}

}  // namespace
}  // namespace figconv::tree
