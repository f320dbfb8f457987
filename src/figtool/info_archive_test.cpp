// figtool info over archives: the built program on LHA, ZIP and tar
// archives made by the tests, its reports set against those of the same
// figures in a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "archive_builder.hpp"
#include "archive_trees.hpp"
#include "e2e/run_program.hpp"
#include "figure_builder.hpp"
#include "hint_line.hpp"

namespace {

using figtest::LhaMember;
using figtest::ProgramResult;
using figtest::pythonArchive;
using figtest::ScratchDirectory;
using figtest::ZipMember;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Runs the program with directory as its place, so archives can be given by bare name and come
// back in the reports the same way.
ProgramResult figtool(const std::string& directory, std::vector<std::string> arguments) {
  return figtest::figtoolIn(directory, "info", std::move(arguments));
}

#ifdef FIGCONV_HAS_ARCHIVES

// A line that is not JSON makes parse throw, which fails the test; so a stray message on standard
// output does not go unnoticed.
std::vector<json> jsonLines(const std::string& output) {
  std::vector<json> objects;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) objects.push_back(json::parse(line));
  return objects;
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The last byte, 7b, is "{" in ASCII: the second byte of a character in this code page can look
// like plain text.
const std::string Nihon = "\x93\xfa\x96\x7b";  // 日本 in code page 932

// The report less the members that name where the figure is, and with
// the folder's name taken out of its hint.
json withoutPlace(json report, const std::string& folder = {}) {
  // Erasing a key that is absent does nothing, so this also serves the folder's reports, which
  // need no "archive". Asking for "hint" with [] adds a null when it is missing, and does so on
  // both sides of a comparison.
  report.erase("path");
  report.erase("archive");
  if (report["hint"].is_string()) {
    std::string hint = report["hint"];
    // Only the first occurrence of the folder is cut, and a hint without it stays as it is.
    if (const std::size_t at = hint.find(folder); !folder.empty() && at != std::string::npos) {
      hint.erase(at, folder.size());
    }
    report["hint"] = hint;
  }
  return report;
}

// The folder run sets the standard: each archive must give the same number of reports, in the same
// order and with the same status.
TEST(InfoArchives, TheFiguresOfAnArchiveAreReportedAsTheSameFiguresInAFolder) {
  // Members in byte order of their paths, as the folder's walk takes them.
  ScratchDirectory dir;
  const std::size_t n = figtest::writeSeedTree(dir);

  const ProgramResult folder = figtool(dir.path(), {"--json", "-r", "tree"});
  const std::vector<json> expected = jsonLines(folder.output);
  // Checked against the number of figures written, so that two runs that both report nothing
  // cannot pass as equal.
  ASSERT_EQ(expected.size(), n) << folder.errors;
  for (const char* archive : {"a.zip", "a.lzh", "a.tar.gz"}) {
    SCOPED_TRACE(archive);
    const ProgramResult run = figtool(dir.path(), {"--json", archive});
    EXPECT_EQ(run.status, folder.status) << run.errors;
    const std::vector<json> reports = jsonLines(run.output);
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i]["archive"], archive);
      // The folder's paths begin with the root as given, "tree/", while a member's path begins
      // inside the archive.
      EXPECT_EQ("tree/" + reports[i]["path"].get<std::string>(), expected[i]["path"]);
      EXPECT_EQ(withoutPlace(reports[i]), withoutPlace(expected[i], "tree/")) << i;
    }
  }
}

// The same two characters are stored in an LHA and a ZIP archive without a declared encoding, and
// the automatic choice has to read both as code page 932. Decoded paths and raw bytes are checked
// side by side.
TEST(InfoArchives, CodePage932NamesAreShownDecodedAndTheFigureKeepsItsBytes) {
  ScratchDirectory dir;
  const Bytes figure = figtest::buildFigure(figtest::HintFigure);
  LhaMember lhaMember("\x8e\x9e\x90\x7d\\" + Nihon + ".fgz", text(figure));  // 時図\日本.fgz
  dir.write("a.lzh", figtest::buildLha({lhaMember}));
  dir.write("a.zip", figtest::buildZip({ZipMember("zu/" + Nihon + ".fgz", text(figure))}));
  // In the hex, 7a752f is "zu/", 93fa967b the two characters and 2e66677a ".fgz". The LHA row has
  // 2f where 5c was written.
  for (const auto& [archive, path, bytes] :
       {std::tuple<std::string, std::string, std::string>{
            // libarchive gives the "\" between folders of a level 0 LHA
            // name as "/".
            "a.lzh", "時図/日本.fgz", "8e9e907d2f93fa967b2e66677a"},
        {"a.zip", "zu/日本.fgz", "7a752f93fa967b2e66677a"}}) {
    const ProgramResult run = figtool(dir.path(), {"--json", archive});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::vector<json> reports = jsonLines(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["path"], path);
    EXPECT_EQ(reports[0]["path_bytes"], bytes);
    // The name shown in the stream's "#" line is the archive's own bytes,
    // given exactly by name_bytes and path_bytes, and decoded with
    // --names cp932 as the report shows any name.
    EXPECT_EQ(reports[0]["name_bytes"], "93fa967b2e66677a");
    EXPECT_EQ(reports[0]["kind"], "ok");
    // --names changes how "name" is shown; "path" was decoded while reading the archive and stays
    // the same in both runs.
    const std::vector<json> decoded =
        jsonLines(figtool(dir.path(), {"--json", "--names", "cp932", archive}).output);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0]["name"], "日本.fgz");
    EXPECT_EQ(decoded[0]["path"], path);
  }
  // Read as UTF-8 only, the name does not decode.
  const ProgramResult utf8 = figtool(dir.path(), {"--json", "--archive-names", "utf8", "a.zip"});
  // 93 is a continuation byte in UTF-8 and cannot begin a character, so the member is skipped and
  // the status is 3 although the figure itself is sound.
  EXPECT_EQ(utf8.status, 3);
  const std::vector<json> rows = jsonLines(utf8.output);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["kind"], "skipped");
  EXPECT_EQ(rows[0]["reason"], "name_not_decoded");
}

// One tar holds a member for each reason to skip, among good figures. Python's tarfile writes it
// because it stores such names and types as they are given.
TEST(InfoArchives, MembersThatAreNotConvertedAreRowsWithTheirReasons) {
  ScratchDirectory dir;
  // The script reads the figure from this file, which spares putting its bytes into the Python
  // source.
  dir.write("figure", figtest::buildFigure(figtest::HintFigure));
  dir.write("a.tar",
            pythonArchive("import tarfile,sys,io\n"
                          "t=tarfile.open(sys.argv[1],'w',format=tarfile.GNU_FORMAT)\n"
                          "def add(n,k=tarfile.REGTYPE,d=b'',**f):\n"
                          "  i=tarfile.TarInfo(n); i.type=k; i.size=len(d)\n"
                          "  for a,v in f.items(): setattr(i,a,v)\n"
                          "  t.addfile(i,io.BytesIO(d))\n"
                          "add('first.fgz',d=b'replaced by the member of the same path below')\n"
                          "add('../up.fgz',d=b'x')\n"
                          "add('/abs.fgz',d=b'x')\n"
                          "add('a//b.fgz',d=b'x')\n"
                          "add('a/./dot.FGZ',d=b'x')\n"
                          "add('C:drive.fgz',d=b'x')\n"
                          "add('l.fgz',tarfile.SYMTYPE,linkname='first.fgz')\n"
                          "add('h.fgz',tarfile.LNKTYPE,linkname='first.fgz')\n"
                          "add('c.fgz',tarfile.CHRTYPE,devmajor=1,devminor=3)\n"
                          "add('p.fgz',tarfile.FIFOTYPE)\n"
                          "add('notes.txt',d=b'not a figure')\n"
                          "add('dir.fgz/',tarfile.DIRTYPE)\n"
                          "add('first.fgz',d=open('" +
                          dir.path() +
                          "/figure','rb').read())\n"
                          "add('./lead.fgz',d=open('" +
                          dir.path() +
                          "/figure','rb').read())\n"
                          "t.close()\n"));
  const ProgramResult run = figtool(dir.path(), {"--json", "a.tar"});
  // The skipped rows decide the status; the two figures that are ok do not lower it.
  EXPECT_EQ(run.status, 3) << run.errors;
  std::vector<std::string> rows;
  for (const json& row : jsonLines(run.output)) {
    EXPECT_EQ(row["archive"], "a.tar");
    rows.push_back(row["path"].get<std::string>() + " " + row["kind"].get<std::string>() + " " +
                   (row.contains("reason") ? row["reason"].get<std::string>() : "-"));
  }
  // The 14 members give 11 rows. notes.txt and the directory dir.fgz/ are not figures and give
  // none, and the first "first.fgz" gives way to the later member of the same path, so its row
  // stands where that one lies. A hard link is skipped as a symbolic one is, and ".FGZ" counts as
  // the ending too.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "../up.fgz skipped dot_component", "/abs.fgz skipped absolute_path",
                      "a//b.fgz skipped empty_component", "a/./dot.FGZ skipped dot_component",
                      "C:drive.fgz skipped drive_path", "l.fgz skipped link", "h.fgz skipped link",
                      "c.fgz skipped not_regular_file", "p.fgz skipped not_regular_file",
                      "first.fgz ok -",
                      // A tar made of "." names its members "./NAME".
                      "lead.fgz ok -"}));
}

// Each damaged member lies between good ones, so the rows show that reading goes on after it. Only
// the cut at the end of the LHA archive has nothing behind it.
TEST(InfoArchives, DamagedMembersAreRowsAndTheFiguresAroundThemAreConverted) {
  ScratchDirectory dir;
  const std::string figure = text(figtest::buildFigure(figtest::HintFigure));
  ZipMember crc("crc.fgz", figure);
  // The data is a whole figure; only the stored checksum disagrees, so the fault shows when the
  // member has been read to its end.
  crc.wrongCrc = true;
  ZipMember secret("secret.fgz", figure);
  secret.encrypted = true;
  dir.write("a.zip", figtest::buildZip({ZipMember("before.fgz", figure), crc, secret,
                                        ZipMember("after.fgz", figure)}));
  LhaMember method("lz5.fgz", figure);
  // The header names a method that is not supported, while the sizes stay right, so the reader can
  // step over the data to the next member.
  method.method = "-lz5-";
  const Bytes lha =
      figtest::buildLha({LhaMember("before.fgz", figure), method, LhaMember("after.fgz", figure),
                         LhaMember("cut.fgz", figure)});
  dir.write("a.lzh", Bytes(lha.begin(), lha.end() - 100));  // into the last member's data
  const auto rowsOf = [&dir](const std::string& archive) {
    const ProgramResult run = figtool(dir.path(), {"--json", archive});
    EXPECT_EQ(run.status, 3) << run.errors;
    std::vector<std::string> rows;
    for (const json& row : jsonLines(run.output)) {
      // A row without a path would be shown as "-", which keeps a null from throwing in get.
      rows.push_back((row["path"].is_null() ? "-" : row["path"].get<std::string>()) + " " +
                     row["kind"].get<std::string>() + " " +
                     (row.contains("reason") ? row["reason"].get<std::string>() : "-"));
    }
    return rows;
  };
  EXPECT_EQ(rowsOf("a.zip"),
            (std::vector<std::string>{"before.fgz ok -", "crc.fgz not_read damaged_data",
                                      "secret.fgz not_read encrypted", "after.fgz ok -"}));
  EXPECT_EQ(rowsOf("a.lzh"),
            (std::vector<std::string>{"before.fgz ok -", "lz5.fgz not_read unsupported_method",
                                      "after.fgz ok -", "cut.fgz not_read archive_ends_early"}));
}

// The limit counts decompressed bytes of the whole archive, not of its figures: big.txt alone has
// 3,000,000 against a limit of 1,000,000, though it is no figure and its zeros compress to very
// little.
TEST(InfoArchives, TheLimitOnDecompressedBytesEndsTheArchiveWithARow) {
  ScratchDirectory dir;
  dir.write("figure", figtest::buildFigure(figtest::HintFigure));
  dir.write("a.tgz",
            pythonArchive("import tarfile,sys,io\n"
                          "t=tarfile.open(sys.argv[1],'w:gz')\n"
                          "fig=open('" +
                          dir.path() +
                          "/figure','rb').read()\n"
                          "for n,d in [('a.fgz',fig),('big.txt',b'0'*3000000),('c.fgz',fig)]:\n"
                          "  i=tarfile.TarInfo(n); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
                          "t.close()\n"));
  const ProgramResult run = figtool(dir.path(), {"--json", "--archive-limit", "1000000", "a.tgz"});
  EXPECT_EQ(run.status, 3) << run.errors;
  const std::vector<json> rows = jsonLines(run.output);
  // a.fgz comes before the limit is reached and is reported; the second row stands for the rest of
  // the archive, so it has no path, and c.fgz gets no row of its own.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["path"], "a.fgz");
  EXPECT_EQ(rows[0]["kind"], "ok");
  EXPECT_TRUE(rows[1]["path"].is_null());
  EXPECT_EQ(rows[1]["kind"], "not_read");
  EXPECT_EQ(rows[1]["reason"], "archive_limit");
  // The same archive passes under the default limit, so the status 3 above comes from the limit
  // alone.
  EXPECT_EQ(figtool(dir.path(), {"--json", "a.tgz"}).status, 0);
}

// The content contradicts the ending, which is found while the arguments are classified; hence
// status 2 and nothing at all on standard output.
TEST(InfoArchives, AnArchivesEndingOnAFileThatIsNoArchiveIsAUsageError) {
  ScratchDirectory dir;
  dir.write("notes.zip", Bytes{'n', 'o', '\n'});
  const ProgramResult run = figtool(dir.path(), {"--json", "notes.zip"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("notes.zip: not an archive that figtool reads"), std::string::npos)
      << run.errors;
  // A path with a folder but no archive's ending is a figure file, as ever.
  dir.write("d/notes", Bytes{'n', 'o', '\n'});
  const ProgramResult file = figtool(dir.path(), {"--json", "d/notes"});
  // at(0) throws when there is no report, so an empty output fails here as well.
  EXPECT_EQ(jsonLines(file.output).at(0)["reading"], "file");
}

#else

// The ending and the file type settle this before any content is read, so the member "x" need not
// be a figure.
TEST(InfoArchives, ABuildWithoutArchivesSaysSoWhenGivenOne) {
  ScratchDirectory dir;
  dir.write("a.zip", figtest::buildZip({ZipMember("a.fgz", "x")}));
  const ProgramResult run = figtool(dir.path(), {"a.zip"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("figtool was built without archive support"), std::string::npos)
      << run.errors;
}

#endif

}  // namespace
