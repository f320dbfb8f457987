// figtool batch over trees that someone set out to break: links and hard
// links planted in SRC and OUT, names that clash or lead out of SRC, paths
// longer than the system takes, two runs at once, kill -9. Each case asserts
// what became of the figures, and that nothing outside OUT changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_support.hpp"
#include "e2e/run_program.hpp"
#include "figure_builder.hpp"
#include "tree/names.hpp"
#include "tree/state.hpp"

namespace {

namespace fs = std::filesystem;
using figtest::ProgramOptions;
using figtest::ProgramResult;
using figtest::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;
using figtest::example;
using figtest::ownStream;

ProgramResult batch(std::vector<std::string> arguments) {
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = std::move(arguments);
  options.arguments.insert(options.arguments.begin(), "batch");
  options.standardError = figtest::ErrorDestination::pipe;
  return figtest::runToFile(options);
}

// Everything below root, links not followed, less what lies below skip:
// each entry's type, bytes or link target, mode, inode and modification
// time, so that a file written, replaced or touched shows.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skip) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    // Deeper than a path can reach: the case of long paths looks there itself.
    if (path == skip || path.size() > 3000) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) {
      what += " -> " + fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      what += " " + figtest::readFile(path);
    }
    entries[fs::relative(it->path(), root).string()] = what;
  }
  return entries;
}

// SRC, OUT and the rest of the world beside them, with something worth
// protecting in it.
struct World {
  ScratchDirectory root;
  std::string src = root.path() + "/src";
  std::string out = root.path() + "/out";
  std::string victim = root.path() + "/victim";
  World() {
    root.write("victim/file", {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'});
    root.write("victim/secret.fgz", example("site"));
    root.write("src/plan.fgz", example("plan"));
    fs::create_directory(out);
  }
  void write(const std::string& relative, const Bytes& bytes) {
    root.write("src/" + relative, bytes);
  }
};

using Rows = figtest::ManifestRows;
const std::vector<std::string> Converted = {"0", "258", "ok", "-"};  // plan.fgz's row

struct Attack {
  const char* name;
  std::function<void(World&)> plant;  // before the run that is checked
  bool runBefore;                     // a clean run first, then plant, then the run
  int status;
  std::function<void(World&, const Rows&)> check;
};

class BatchAttack : public testing::TestWithParam<Attack> {};

TEST_P(BatchAttack, NothingOutsideOutChanges) {
  const Attack& attack = GetParam();
  World world;
  if (attack.runBefore) {
    world.write("sub/x.fgz", example("plan"));
    ASSERT_EQ(batch({world.src, world.out}).status, 0);
  }
  attack.plant(world);
  const auto before = snapshot(world.root.path(), world.out);
  const ProgramResult run = batch({world.src, world.out, "--jobs", "2"});
  EXPECT_EQ(run.status, attack.status) << run.errors;
  EXPECT_EQ(snapshot(world.root.path(), world.out), before) << "outside OUT";
  if (run.status == 4) return;
  const Rows rows = figtest::manifestRows(world.out);
  EXPECT_EQ(rows.at("plan.fgz"), Converted);
  attack.check(world, rows);
  // No temporary file or journal stays; batch's only other files are its
  // lock and the folders' states.
  for (const auto& entry : fs::recursive_directory_iterator(world.out)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, 9, ".figtool-") == 0 && name != ".figtool-batch.state") {
      EXPECT_EQ(name, ".figtool-batch.lock");
    }
  }
}

void link(const std::string& target, const std::string& at) { fs::create_symlink(target, at); }

// Removes the folder name of parent and everything below it, by descriptor:
// paths of any length.
void removeByDescriptor(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  ASSERT_GE(fd, 0) << name;
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd/" + std::to_string(fd))) {
    entries.emplace_back(entry.path().filename().string(), entry.is_directory());
  }
  for (const auto& [entry, folder] : entries) {
    if (folder) {
      removeByDescriptor(fd, entry);
    } else {
      ::unlinkat(fd, entry.c_str(), 0);
    }
  }
  ::close(fd);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

const Attack Attacks[] = {
    {"AFolderLinkInOutBeforeTheRun",
     [](World& w) {
       w.write("sub/x.fgz", example("plan"));
       link("../victim", w.out + "/sub");
     },
     false, 3,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("sub/x.fgz"),
                 (std::vector<std::string>{"-", "-", "skipped", "output_link"}));
       EXPECT_TRUE(fs::is_symlink(w.out + "/sub"));
     }},
    {"AFolderLinkInOutBetweenRuns",
     [](World& w) {
       fs::remove_all(w.out + "/sub");
       link("../victim", w.out + "/sub");
     },
     true, 3, [](World&, const Rows& rows) { EXPECT_EQ(rows.at("sub/x.fgz")[3], "output_link"); }},
    {"ALinkAtTheManifest", [](World& w) { link("../victim/file", w.out + "/manifest.tsv"); }, false,
     0, [](World& w, const Rows&) { EXPECT_FALSE(fs::is_symlink(w.out + "/manifest.tsv")); }},
    {"AHardLinkAtTheManifest",
     [](World& w) { fs::create_hard_link(w.victim + "/file", w.out + "/manifest.tsv"); }, false, 0,
     [](World&, const Rows&) {}},
    {"LinksAtTheManifestsTemporaryNames",
     [](World& w) {
       link("../victim/file", w.out + "/.manifest.tsv.tmp");
       for (int i = 0; i < 4; ++i) {
         link("../victim/file", w.out + "/.figtool-" + std::to_string(i) + "-0.tmp");
       }
       fs::create_hard_link(w.victim + "/file", w.out + "/.figtool-7-7.tmp");
     },
     false, 0,
     [](World& w, const Rows&) {
       // Those of batch's own names are removed under the lock; the rest is left.
       EXPECT_FALSE(fs::exists(w.out + "/.figtool-7-7.tmp"));
       EXPECT_TRUE(fs::is_symlink(w.out + "/.manifest.tsv.tmp"));
     }},
    {"ALinkAtAnOutput", [](World& w) { link("../victim/file", w.out + "/plan.txt"); }, false, 0,
     [](World& w, const Rows&) {
       EXPECT_FALSE(fs::is_symlink(w.out + "/plan.txt"));
       EXPECT_EQ(figtest::readFile(w.out + "/plan.txt"), ownStream(w.src + "/plan.fgz"));
     }},
    {"AHardLinkAtAState",
     [](World& w) { fs::create_hard_link(w.victim + "/file", w.out + "/.plan.fgz.state"); }, false,
     0, [](World&, const Rows&) {}},
    {"AHardLinkAtAFoldersState",
     [](World& w) { fs::create_hard_link(w.victim + "/file", w.out + "/.figtool-batch.state"); },
     false, 0, [](World&, const Rows&) {}},
    {"ALinkAtAFoldersStateBetweenRuns",
     [](World& w) {
       fs::remove(w.out + "/sub/.figtool-batch.state");
       link("../../victim/file", w.out + "/sub/.figtool-batch.state");
       w.write("sub/x.fgz", example("site"));
     },
     true, 0,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("sub/x.fgz")[2], "ok");
       EXPECT_FALSE(fs::is_symlink(w.out + "/sub/.figtool-batch.state"));
     }},
    {"ALinkAtAStateBetweenRuns",
     [](World& w) {
       fs::remove(w.out + "/sub/.x.fgz.state");
       link("../../victim/file", w.out + "/sub/.x.fgz.state");
       w.write("sub/x.fgz", example("site"));
     },
     true, 0, [](World&, const Rows& rows) { EXPECT_EQ(rows.at("sub/x.fgz")[2], "ok"); }},
    {"ALinkInSrcToAFileOutside", [](World& w) { link("../victim/secret.fgz", w.src + "/pw.fgz"); },
     false, 0,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("pw.fgz"), (std::vector<std::string>{"-", "-", "skipped", "link"}));
       EXPECT_FALSE(fs::exists(w.out + "/pw.txt"));
     }},
    {"ALinkInSrcToAFolderOutside", [](World& w) { link("../victim", w.src + "/d"); }, false, 0,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("d/"), (std::vector<std::string>{"-", "-", "skipped", "link"}));
       EXPECT_FALSE(fs::exists(w.out + "/d"));
     }},
    {"ANameThatIsAPathOutOfSrc",
     [](World& w) { w.write("d/..\\..\\victim\\secret.fgz", example("plan")); }, false, 0,
     [](World& w, const Rows& rows) {
       const auto& row = rows.at("d/..\\\\..\\\\victim\\\\secret.fgz");
       EXPECT_EQ(row[2], "ok");
       EXPECT_NE(row[3].find("figconv_reads_"), std::string::npos) << row[3];
       // The file itself, not the real figure outside SRC that its name leads to.
       EXPECT_EQ(figtest::readFile(w.out + "/d/..\\..\\victim\\secret.txt"),
                 ownStream(w.src + "/d/..\\..\\victim\\secret.fgz"));
     }},
    {"AFolderOfOutAtAnOutputsName",
     [](World& w) {
       w.write("q.fgz", example("plan"));
       fs::create_directories(w.out + "/q.txt/in");
     },
     false, 3,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("q.fgz"),
                 (std::vector<std::string>{"-", "-", "skipped", "output_not_file"}));
       EXPECT_TRUE(fs::is_directory(w.out + "/q.txt/in"));
     }},
    {"ASrcFolderNamedLikeTheManifest",
     [](World& w) { w.write("manifest.tsv/m.fgz", example("plan")); }, false, 3,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("manifest.tsv/"),
                 (std::vector<std::string>{"-", "-", "skipped", "clash"}));
       EXPECT_TRUE(fs::is_regular_file(w.out + "/manifest.tsv"));
     }},
    {"AFigureBesideAFolderOfItsOutputsName",
     [](World& w) {
       w.write("d.fgz", example("plan"));
       w.write("d.txt/e.fgz", example("plan"));
     },
     false, 3,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("d.fgz")[3], "clash");
       EXPECT_EQ(rows.at("d.txt/e.fgz")[2], "ok");
       EXPECT_TRUE(fs::is_regular_file(w.out + "/d.txt/e.txt"));
     }},
    {"NamesThatDifferInTheCaseOfTheirEnding",
     [](World& w) {
       w.write("x.Fgz", example("plan"));
       w.write("x.fgz", example("site"));
     },
     false, 3,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("x.Fgz")[3], "clash");
       EXPECT_EQ(rows.at("x.fgz")[2], "ok");
       EXPECT_EQ(figtest::readFile(w.out + "/x.txt"), ownStream(w.src + "/x.fgz"));
     }},
    {"ANameWithABlankBesideItsFirstWord",
     [](World& w) {
       w.write("has space.fgz", example("site"));
       w.write("has.fgz", example("plan"));
     },
     false, 0,
     [](World& w, const Rows& rows) {
       EXPECT_EQ(rows.at("has space.fgz")[3], "figconv_reads_other");
       EXPECT_EQ(figtest::readFile(w.out + "/has space.txt"), ownStream(w.src + "/has space.fgz"));
       EXPECT_EQ(figtest::readFile(w.out + "/has space.txt").compare(0, 16, "#has space.fgz\r\n"),
                 0);
     }},
    {"APathLongerThanTheSystemTakes",
     [](World& w) {
       // Made by descriptor: mkdir with the whole path stops at 4,096 bytes.
       int fd = ::open(w.src.c_str(), O_RDONLY | O_DIRECTORY);
       const std::string part(250, 'p');
       for (int i = 0; i < 20; ++i) {
         ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
         const int below = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
         ::close(fd);
         fd = below;
       }
       const Bytes plan = example("plan");
       const int file = ::openat(fd, "deep.fgz", O_WRONLY | O_CREAT | O_EXCL, 0644);
       ASSERT_EQ(::write(file, plan.data(), plan.size()), static_cast<ssize_t>(plan.size()));
       ::close(file);
       ::close(fd);
     },
     false, 0,
     [](World& w, const Rows& rows) {
       std::string path;
       for (int i = 0; i < 20; ++i) path += std::string(250, 'p') + "/";
       EXPECT_EQ(rows.at(path + "deep.fgz"), (std::vector<std::string>{"0", "258", "ok", "-"}));
       EXPECT_GT(w.out.size() + path.size(), 4096u);
       // Its output is the figure's own, found by descriptor as well.
       int fd = ::open(w.out.c_str(), O_RDONLY | O_DIRECTORY);
       for (int i = 0; i < 20; ++i) {
         const int below = ::openat(fd, std::string(250, 'p').c_str(), O_RDONLY | O_DIRECTORY);
         ::close(fd);
         fd = below;
       }
       ASSERT_GE(fd, 0);
       EXPECT_EQ(figtest::readFile("/proc/self/fd/" + std::to_string(fd) + "/deep.txt"),
                 figtest::readFile(w.out + "/plan.txt").replace(0, 5, "#deep"));
       ::close(fd);
       for (const std::string& root : {w.src, w.out}) {
         const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
         removeByDescriptor(top, std::string(250, 'p'));
         ::close(top);
       }
     }},
    {"ALinkAtTheLockFile", [](World& w) { link("../victim/file", w.out + "/.figtool-batch.lock"); },
     false, 4, [](World&, const Rows&) {}},
    {"AHardLinkAtTheLockFile",
     [](World& w) { fs::create_hard_link(w.victim + "/file", w.out + "/.figtool-batch.lock"); },
     false, 4, [](World&, const Rows&) {}},
    {"FiguresCutShortEmptyAndFailing",
     [](World& w) {
       Bytes cut = example("site");
       cut.resize(300);
       w.write("cut.fgz", cut);  // ends in the records: run-time error 100
       w.write("empty.fgz", {});
       w.write("header.fgz", Bytes(100, ' '));
     },
     false, 0,
     [](World&, const Rows& rows) {
       EXPECT_EQ(rows.at("cut.fgz")[0], "100");
       EXPECT_EQ(rows.at("cut.fgz")[2], "runtime_error");
       EXPECT_EQ(rows.at("empty.fgz"),
                 (std::vector<std::string>{"0", "0", "damaged", "cut_short"}));
       EXPECT_EQ(rows.at("header.fgz")[2], "damaged");
     }},
    // figconv's search with these names would look outside SRC; whether a
    // file is there must not show, and nothing there is looked at.
    {"NamesWhoseSearchWouldLeaveSrc",
     [](World& w) {
       w.root.write("secretdir/hidden.fgz", example("site"));
       w.root.write("src/ZUKEI_1_/placeholder", {});
       for (const char* name :
            {"..\\secretdir\\hidden.fgz", "..\\secretdir\\absent.fgz",
             "\\abs\\secretdir\\Hidden.fgz", "ZUKEI_1_/..\\..\\secretdir\\hidden.fgz"}) {
         w.write(name, example("plan"));
       }
     },
     false, 0,
     [](World&, const Rows& rows) {
       for (const char* listed : {"..\\\\secretdir\\\\hidden.fgz", "..\\\\secretdir\\\\absent.fgz",
                                  "\\\\abs\\\\secretdir\\\\Hidden.fgz",
                                  "ZUKEI_1_/..\\\\..\\\\secretdir\\\\hidden.fgz"}) {
         EXPECT_EQ(rows.at(listed)[3], "figconv_reads_other") << listed;
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Trees, BatchAttack, testing::ValuesIn(Attacks),
                         [](const testing::TestParamInfo<Attack>& attack) {
                           return std::string(attack.param.name);
                         });

// A tree of many figures, all hard links to one, for runs that last a while.
std::string fillWithMany(const std::string& root, int figures) {
  ScratchDirectory one;
  std::string description = "countline \"150,0,0,0,\"\n";
  for (int i = 0; i < 150; ++i) description += "line x1=" + std::to_string(i) + " lc=3\n";
  const Bytes bytes = figtest::buildFigure(description);
  fs::create_directories(root + "/d0");
  std::ofstream(root + "/d0/f.fgz", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (int i = 1; i < figures; ++i) {
    fs::create_directory(root + "/d" + std::to_string(i));
    fs::create_hard_link(root + "/d0/f.fgz", root + "/d" + std::to_string(i) + "/f.fgz");
  }
  return root + "/d0/f.fgz";
}

pid_t startBatch(const std::vector<std::string>& arguments, int errors = -1) {
  ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  options.arguments = arguments;
  options.arguments.insert(options.arguments.begin(), "batch");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = figtest::startProgram(options, null, errors);
  ::close(null);
  return pid;
}

TEST(BatchRuns, ASecondRunIntoTheSameOutExitsAtOnceAndChangesNothing) {
  World world;
  fillWithMany(world.src + "/many", 3000);
  ScratchDirectory clean;
  ASSERT_EQ(batch({world.src, clean.path()}).status, 0);

  const pid_t first = startBatch({world.src, world.out, "--jobs", "1"});
  // The lock file names the holder once the first run holds it.
  const std::string lock = world.out + "/.figtool-batch.lock";
  while (figtest::readFile(lock).empty()) ::usleep(200);
  for (const auto& second :
       std::vector<std::vector<std::string>>{{world.src, world.out},
                                             {world.src, world.out, "--shard", "1/2"},
                                             {world.src, world.out, "--force", "--delete"}}) {
    const ProgramResult run = batch(second);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.errors, "figtool batch: " + world.out + " is in use by another run (pid " +
                              std::to_string(first) + ")\n");
  }
  EXPECT_EQ(figtest::waitForProgram(first), 0);
  // What the first run left is what a run alone leaves.
  EXPECT_EQ(figtest::comparableFilesBelow(world.out), figtest::comparableFilesBelow(clean.path()));
}

// kill -9 at different moments of runs with --force, then a run to the end:
// the tree is byte for byte what one run alone leaves, and no temporary file
// stays. Bounded: a few kills over a tree that converts in well under a
// second.
// The outputs below out that no state entry of batch's (the folder's state
// file or a journal of a piece of a run) records: by size, inode and
// modification time.
std::vector<std::string> outputsUnknownToAState(const std::string& out) {
  std::vector<std::string> unknown;
  std::map<std::string, std::set<std::string>> recorded;  // folder: "name size inode mtime"
  std::vector<std::string> outputs;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string folder = entry.path().parent_path().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
      outputs.push_back(entry.path().string());
    }
    if (name != ".figtool-batch.state" && name.rfind(".figtool-piece-", 0) != 0) continue;
    std::istringstream lines(figtest::readFile(entry.path().string()));
    std::string line;
    // Empty only when made by a run killed before it wrote to it.
    if (std::getline(lines, line)) {
      EXPECT_EQ(line, "figtool batch folder state 1") << entry.path();
    }
    while (std::getline(lines, line)) {
      const std::vector<std::string> columns = figtest::columns(line);
      if (columns.size() != 18 || columns[13] == "-") continue;
      recorded[folder].insert(columns[0].substr(0, columns[0].size() - 4) + ".txt " + columns[13] +
                              " " + columns[14] + " " + columns[15]);
    }
  }
  for (const std::string& path : outputs) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    const std::string identity =
        fs::path(path).filename().string() + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_ino) + " " +
        std::to_string(std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
    if (recorded[fs::path(path).parent_path().string()].count(identity) == 0) {
      unknown.push_back(path);
    }
  }
  return unknown;
}

// kill -9 at different moments of runs with --force, then a run to the end:
// the tree is byte for byte what one run alone leaves (the states but for
// what only one OUT has: the outputs' inodes and times), no temporary file
// stays, and after each kill every output is known to a state. Bounded: a
// few kills over a tree that converts in well under a second.
TEST(BatchRuns, KillNineAndResumeGiveTheTreeOfACleanRun) {
  World world;
  fillWithMany(world.src + "/many", 1500);
  world.write("site.fgz", example("site"));
  ScratchDirectory clean;
  ASSERT_EQ(batch({world.src, clean.path()}).status, 0);

  constexpr int Kills = 8;
  for (int kill = 0; kill < Kills; ++kill) {
    const pid_t pid = startBatch({world.src, world.out, "--force", "--jobs", "3"});
    ::usleep(static_cast<useconds_t>(5000 + 15000 * kill));
    ::kill(pid, SIGKILL);
    figtest::waitForProgram(pid);  // killed, or through already
    EXPECT_EQ(outputsUnknownToAState(world.out), std::vector<std::string>{}) << kill;
  }
  const ProgramResult rest = batch({world.src, world.out});
  EXPECT_EQ(rest.status, 0) << rest.errors;
  EXPECT_EQ(figtest::comparableFilesBelow(world.out), figtest::comparableFilesBelow(clean.path()));

  // --delete then finds every output it wrote, and the folders it made.
  fs::remove_all(world.src + "/many");
  const ProgramResult gone = batch({world.src, world.out, "--delete"});
  EXPECT_EQ(gone.status, 0) << gone.errors;
  EXPECT_NE(gone.errors.find("1500 outputs of figures no longer in SRC removed"), std::string::npos)
      << gone.errors;
  EXPECT_FALSE(fs::exists(world.out + "/many"));
}

TEST(BatchRuns, DeleteRemovesOnlyTheOutputsOfFiguresGoneFromSrc) {
  World world;
  world.write("gone.fgz", example("plan"));
  world.write("sub/gone.fgz", example("plan"));
  world.write("sub/kept.fgz", example("site"));
  world.write("away/a.fgz", example("site"));
  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  std::ofstream(world.out + "/notes.txt") << "the user's own";
  fs::remove(world.src + "/gone.fgz");
  fs::remove(world.src + "/sub/gone.fgz");
  fs::remove_all(world.src + "/away");

  ProgramResult run = batch({world.src, world.out});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.errors.find("3 outputs of figures no longer in SRC (--delete removes them)"),
            std::string::npos)
      << run.errors;
  EXPECT_TRUE(fs::exists(world.out + "/gone.txt"));

  // With a shard, only the shard's.
  const std::vector<std::string> gone = {"gone", "sub/gone", "away/a"};
  run = batch({world.src, world.out, "--delete", "--shard", "1/2"});
  EXPECT_EQ(run.status, 0);
  for (const std::string& figure : gone) {
    const bool inFirst = figconv::tree::inShard(figure + ".fgz", {1, 2});
    EXPECT_EQ(fs::exists(world.out + "/" + figure + ".txt"), !inFirst) << figure;
  }
  // -n --delete names each output it would remove, and removes none.
  const std::vector<std::string> left = {"gone", "sub/gone", "away/a"};
  std::string expected;
  for (const std::string& figure : left) {
    if (!figconv::tree::inShard(figure + ".fgz", {1, 2}))
      expected += "remove\t" + figure + ".txt\n";
  }
  const auto before = snapshot(world.out, "");
  run = batch({world.src, world.out, "-n", "--delete"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(snapshot(world.out, ""), before);

  run = batch({world.src, world.out, "--delete"});
  EXPECT_EQ(run.status, 0);
  // The folder whose SRC folder is gone goes with its last output and state.
  for (const char* file : {"gone.txt", "sub/gone.txt", "away"}) {
    EXPECT_FALSE(fs::exists(world.out + "/" + file)) << file;
  }
  for (const char* file : {"notes.txt", "plan.txt", "sub/kept.txt", "sub/.figtool-batch.state"}) {
    EXPECT_TRUE(fs::exists(world.out + "/" + file)) << file;
  }
  EXPECT_EQ(figtest::readFile(world.out + "/sub/.figtool-batch.state").find("gone.fgz"),
            std::string::npos);
}

// A figure renamed in the case of its ending only (a.FGZ to a.fgz) among
// many: its output is the new name's, and --delete leaves it, whatever the
// order in which the walk and the workers come to it.
TEST(BatchRuns, DeleteKeepsTheOutputOfAFigureRenamedInTheCaseOfItsEnding) {
  World world;
  for (int i = 0; i < 600; ++i) world.write("f" + std::to_string(i) + ".fgz", example("plan"));
  world.write("a.FGZ", example("site"));
  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  fs::rename(world.src + "/a.FGZ", world.src + "/a.fgz");
  const ProgramResult run = batch({world.src, world.out, "--delete", "--jobs", "4"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(figtest::readFile(world.out + "/a.txt"), ownStream(world.src + "/a.fgz"));
  EXPECT_EQ(figtest::manifestRows(world.out).at("a.fgz")[2], "ok");
  EXPECT_EQ(figtest::readFile(world.out + "/.figtool-batch.state").find("a.FGZ"),
            std::string::npos);
}

// A file at an output's name that is not the one batch wrote there (the
// user's own, of another size or another inode) stays when its figure
// goes, and is named.
TEST(BatchRuns, DeleteLeavesAFileAtAnOutputsNameThatBatchDidNotWrite) {
  World world;
  world.write("a.fgz", example("plan"));
  world.write("b.fgz", example("plan"));
  world.write("keep/c.fgz", example("plan"));
  world.write("t\tb\\.fgz", example("plan"));
  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  fs::remove(world.src + "/t\tb\\.fgz");
  ProgramResult escaped = batch({world.src, world.out, "-n", "--delete"});
  EXPECT_EQ(escaped.output, "remove\tt\\tb\\\\.txt\n");  // escaped as the manifest escapes
  ASSERT_EQ(batch({world.src, world.out, "--delete"}).status, 0);
  std::ofstream(world.out + "/a.txt") << "the user's own, 28 bytes long";
  const std::string copy = world.out + "/b.copy";
  fs::copy_file(world.out + "/b.txt", copy);
  fs::rename(copy, world.out + "/b.txt");  // the same bytes, another file
  std::ofstream(world.out + "/keep/notes") << "the user's";
  fs::remove(world.src + "/a.fgz");
  fs::remove(world.src + "/b.fgz");
  fs::remove_all(world.src + "/keep");

  ProgramResult run = batch({world.src, world.out, "-n", "--delete"});
  EXPECT_EQ(run.output, "remove\tkeep/c.txt\n");
  run = batch({world.src, world.out, "--delete"});
  EXPECT_EQ(run.status, 0) << run.errors;
  for (const char* file : {"a.txt", "b.txt"}) {
    EXPECT_NE(
        run.errors.find("figtool batch: " + world.out + "/" + file + " left: kept_not_ours\n"),
        std::string::npos)
        << run.errors;
  }
  EXPECT_EQ(figtest::readFile(world.out + "/a.txt"), "the user's own, 28 bytes long");
  EXPECT_TRUE(fs::exists(world.out + "/b.txt"));
  // The folder keeps what is not batch's; batch's own files in it go.
  EXPECT_FALSE(fs::exists(world.out + "/keep/c.txt"));
  EXPECT_FALSE(fs::exists(world.out + "/keep/.figtool-batch.state"));
  EXPECT_TRUE(fs::exists(world.out + "/keep/notes"));
}

// SRC below OUT, holding what an older run wrote there and its state:
// pruning never takes SRC for an output folder.
TEST(BatchRuns, DeleteNeverDescendsIntoSrcBelowOut) {
  World world;
  world.write("archive/notes.fgz", example("plan"));
  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  const std::string notes = world.out + "/archive/notes.txt";
  ASSERT_TRUE(fs::exists(notes));
  batch({world.out + "/archive", world.out, "--delete"});
  EXPECT_TRUE(fs::exists(notes));
}

// An OUT of the layout before the folders' state files: a hidden state file
// per figure (".NAME.fgz.state", "figtool batch state 2"). The first run
// takes them over: what they say up to date stays so, the outputs are left
// as they are, the old files go and one state file per folder holds it all;
// an output of a figure gone is still batch's to remove.
TEST(BatchRuns, TheFirstRunOverTheOlderLayoutTakesItsStatesOver) {
  World world;
  world.write("sub/site.fgz", example("site"));
  world.write("sub/gone.fgz", example("plan"));
  world.write("changed.fgz", example("plan"));
  ScratchDirectory clean;
  ASSERT_EQ(batch({world.src, clean.path()}).status, 0);
  // The older layout, as it was written: outputs, and a state per figure.
  const auto oldState = [&](const std::string& figure, const std::string& version) {
    struct stat st {};
    EXPECT_EQ(::stat((world.src + "/" + figure).c_str(), &st), 0);
    const auto ns = [](const struct timespec& t) {
      return std::to_string(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec);
    };
    const std::string output = figure.substr(0, figure.size() - 4) + ".txt";
    fs::create_directories(fs::path(world.out + "/" + output).parent_path());
    fs::copy_file(clean.path() + "/" + output, world.out + "/" + output);
    const std::string bytes = std::to_string(fs::file_size(world.out + "/" + output));
    const fs::path at = fs::path(world.out) / figure;
    std::ofstream(at.parent_path() / ("." + at.filename().string() + ".state"))
        << "figtool batch state 2\n"
        << version << "\n"
        << figure << "\n"
        << st.st_size << " " << ns(st.st_mtim) << " " << ns(st.st_ctim) << " " << st.st_ino << " 0 "
        << bytes << " ok -\n";
  };
  const std::string version(figconv::tree::toolVersion());
  oldState("plan.fgz", version);
  oldState("sub/site.fgz", version);
  oldState("sub/gone.fgz", version);
  oldState("changed.fgz", "0.0.1");  // another version: converted again
  std::ofstream(world.out + "/.notes.state") << "the user's own\n";  // no state of batch's
  fs::remove(world.src + "/sub/gone.fgz");
  const auto before = snapshot(world.out, "");

  ProgramResult run = batch({world.src, world.out});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find(" 1 converted, 2 up to date"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("1 outputs of figures no longer in SRC (--delete removes them)"),
            std::string::npos)
      << run.errors;
  const auto after = snapshot(world.out, "");
  for (const char* output : {"plan.txt", "sub/site.txt", "sub/gone.txt", "changed.txt"}) {
    EXPECT_EQ(after.at(output), before.at(output)) << output;  // same bytes: left as it is
  }
  for (const char* old :
       {".plan.fgz.state", "sub/.site.fgz.state", "sub/.gone.fgz.state", ".changed.fgz.state"}) {
    EXPECT_EQ(after.count(old), 0u) << old;
  }
  EXPECT_EQ(after.count(".notes.state"), 1u);
  EXPECT_EQ(after.count(".figtool-batch.state"), 1u);
  EXPECT_EQ(after.count("sub/.figtool-batch.state"), 1u);
  run = batch({world.src, world.out});
  EXPECT_NE(run.errors.find(" 0 converted, 3 up to date"), std::string::npos) << run.errors;
  run = batch({world.src, world.out, "--delete"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(fs::exists(world.out + "/sub/gone.txt"));
  fs::remove(world.out + "/.notes.state");
  ASSERT_EQ(batch({world.src, clean.path(), "--delete"}).status, 0);
  EXPECT_EQ(figtest::comparableFilesBelow(world.out), figtest::comparableFilesBelow(clean.path()));
}

TEST(BatchRuns, ADryRunTellsWhatWouldBeConvertedAndWritesNothing) {
  World world;
  world.write("sub/site.fgz", example("site"));
  link("../victim/secret.fgz", world.src + "/linked.fgz");  // skipped, so never to convert
  fs::remove(world.out);
  ProgramResult run = batch({world.src, world.out, "-n"});
  EXPECT_EQ(run.status, 0) << run.errors;  // a link is a note
  EXPECT_EQ(run.output, "new\tplan.fgz\nnew\tsub/site.fgz\n");
  const std::string summary = "figtool batch: 2 to convert, 0 up to date, 1 not_read or skipped\n";
  EXPECT_EQ(run.errors.compare(0, summary.size(), summary), 0) << run.errors;
  EXPECT_FALSE(fs::exists(world.out));

  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  const auto before = snapshot(world.out, "");
  world.write("plan.fgz", example("site"));
  run = batch({world.src, world.out, "--dry-run"});
  EXPECT_EQ(run.output, "changed\tplan.fgz\n");
  run = batch({world.src, world.out, "--dry-run", "--force"});
  EXPECT_EQ(run.output, "changed\tplan.fgz\nforced\tsub/site.fgz\n");
  EXPECT_EQ(snapshot(world.out, ""), before);
}

TEST(BatchRuns, FollowLinksConvertsLinksToRegularFiles) {
  World world;
  link("../victim/secret.fgz", world.src + "/linked.fgz");
  link("../victim", world.src + "/folder");
  const ProgramResult run = batch({world.src, world.out, "--follow-links"});
  EXPECT_EQ(run.status, 0);  // the link to a folder is still not followed, a note
  const Rows rows = figtest::manifestRows(world.out);
  EXPECT_EQ(rows.at("linked.fgz")[2], "ok");
  EXPECT_EQ(rows.at("folder/")[3], "link");
  EXPECT_EQ(figtest::readFile(world.out + "/linked.txt"),
            ownStream(world.victim + "/secret.fgz").replace(0, 11, "#linked.fgz"));
}

// Too few descriptors for the depth of a tree (ulimit -n): the folders out
// of reach are rows of their own with EMFILE, the rest is converted, and a
// later run with descriptors enough converts them.
TEST(BatchRuns, ATreeDeeperThanTheDescriptorsAllowIsNotReadBelowWhereTheyEnd) {
  // The limit would hold an emulator or valgrind, which run the program, too.
  const char* emulator = std::getenv("FIGCONV_TEST_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') GTEST_SKIP() << "under " << emulator;
#ifdef FIGCONV_TEST_UNDEFINED_SANITIZER
  // It holds UndefinedBehaviorSanitizer as well: that needs a pipe to check the
  // object of a virtual call is readable, and gets none once the walk has
  // taken the last descriptor. Its report ends the run with status 1.
  GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors of its own";
#endif
  World world;
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "l" + std::to_string(i) + "/";
  world.write(deep + "deep.fgz", example("plan"));
  ProgramOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "ulimit -n 16 && exec \"$0\" batch -j 1 \"$1\" \"$2\"",
                       FIGTOOL_PROGRAM, world.src, world.out};
  options.standardError = figtest::ErrorDestination::pipe;
  ProgramResult run = figtest::runToFile(options);
  EXPECT_EQ(run.status, 3) << run.errors;
  Rows rows = figtest::manifestRows(world.out);
  EXPECT_EQ(rows.at("plan.fgz"), Converted);
  ASSERT_EQ(rows.size(), 2u);
  const auto& [folder, row] = *rows.begin();  // "l0/..." comes before "plan.fgz"
  EXPECT_EQ(row, (std::vector<std::string>{"-", "-", "not_read", "EMFILE"})) << folder;
  EXPECT_EQ(deep.compare(0, folder.size(), folder), 0) << folder;

  run = batch({world.src, world.out});
  EXPECT_EQ(run.status, 0) << run.errors;
  rows = figtest::manifestRows(world.out);
  EXPECT_EQ(rows.at(deep + "deep.fgz"), Converted);
}

// The same tree under tighter limits: with --shard, the folder that could
// not be listed still raises the status though its row lies outside the
// shard; with a few descriptors more, the deepest figure's own output
// folder is what runs out, a row of its own, and the rest is converted.
TEST(BatchRuns, DescriptorLimitsRaiseTheStatusWhereverTheyStrike) {
  const char* emulator = std::getenv("FIGCONV_TEST_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') GTEST_SKIP() << "under " << emulator;
#ifdef FIGCONV_TEST_UNDEFINED_SANITIZER
  GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors of its own";
#endif
  struct Limit {
    const char* script;
    std::size_t rows;
  };
  for (const Limit& limit :
       {Limit{"ulimit -n 16 && exec \"$0\" batch -j 1 --shard 1/1000000 \"$1\" \"$2\"", 0},
        Limit{"ulimit -n 24 && exec \"$0\" batch -j 1 \"$1\" \"$2\"", 2}}) {
    World world;
    std::string deep;
    for (int i = 0; i < 12; ++i) deep += "l" + std::to_string(i) + "/";
    world.write(deep + "deep.fgz", example("plan"));
    ProgramOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", limit.script, FIGTOOL_PROGRAM, world.src, world.out};
    options.standardError = figtest::ErrorDestination::pipe;
    const ProgramResult run = figtest::runToFile(options);
    EXPECT_EQ(run.status, 3) << limit.script << ": " << run.errors;
    const Rows rows = figtest::manifestRows(world.out);
    ASSERT_EQ(rows.size(), limit.rows) << limit.script;
    if (limit.rows == 0) continue;
    EXPECT_EQ(rows.at("plan.fgz"), Converted);
    EXPECT_EQ(rows.at(deep + "deep.fgz").at(3), "EMFILE");
  }
}

// A figure made a link between the listing and its open is a link, as the
// walk would have said, never a figure that could not be read.
TEST(BatchRuns, AFigureSwappedForALinkAfterTheListingIsSkippedAsALink) {
  World world;
  for (int i = 0; i < 100; ++i) world.write("f" + std::to_string(i) + ".fgz", example("plan"));
  const std::string figure = world.src + "/f50.fgz";
  const std::string away = world.src + "/away";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int round = 0; round < 20000 && !done; ++round) {
      if (::rename(figure.c_str(), away.c_str()) != 0) continue;
      ::symlink("f1.fgz", figure.c_str());
      ::rename(away.c_str(), figure.c_str());  // replaces the link
    }
  });
  std::set<std::string> reasons;
  for (int run = 0; run < 4; ++run) {
    batch({world.src, world.out, "--force", "--jobs", "2"});
    const Rows rows = figtest::manifestRows(world.out);
    if (rows.count("f50.fgz") != 0) reasons.insert(rows.at("f50.fgz")[3]);
  }
  done = true;
  swapper.join();
  EXPECT_EQ(reasons.count("ELOOP"), 0u);
  for (const std::string& reason : reasons) {
    EXPECT_TRUE(reason == "-" || reason == "link" || reason == "ENOENT") << reason;
  }
}

// SRC inside OUT, or OUT itself, is refused before anything is written;
// OUT inside SRC is converted into and left out of the walk.
TEST(BatchRuns, SrcInsideOutIsRefusedAndOutInsideSrcIsLeftOut) {
  World world;
  world.write("archive/notes.txt", {'n'});
  world.write("archive/old.fgz", example("plan"));
  const std::map<std::string, std::string> before = snapshot(world.src, "");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--delete", world.src + "/archive", world.src},
        std::vector<std::string>{world.src, world.src + "/."},
        std::vector<std::string>{"--delete", world.src + "/archive", world.src + "/../src"}}) {
    const ProgramResult run = batch(arguments);
    EXPECT_EQ(run.status, 2) << arguments.back() << ": " << run.errors;
    EXPECT_EQ(snapshot(world.src, ""), before) << arguments.back();
  }
  const std::string out = world.src + "/converted";
  for (int round = 0; round < 2; ++round) {
    const ProgramResult run = batch({"--delete", world.src, out});
    EXPECT_EQ(run.status, 0) << run.errors;
    const Rows rows = figtest::manifestRows(out);
    EXPECT_EQ(rows.size(), 2u) << round;  // plan.fgz and archive/old.fgz only
    EXPECT_EQ(rows.count("converted/plan.fgz"), 0u) << round;
  }
  EXPECT_TRUE(fs::exists(world.src + "/archive/notes.txt"));
}

// A figure whose name figconv reads as another's is converted as itself,
// so a change of that other figure leaves its output alone.
TEST(BatchRuns, AFigureNamedLikeAnothersFirstWordKeepsItsOwnOutput) {
  World world;
  world.write("a.fgz", example("plan"));
  world.write("a b.fgz", example("site"));
  ASSERT_EQ(batch({world.src, world.out}).status, 0);
  const std::string own = ownStream(world.src + "/a b.fgz");
  EXPECT_EQ(figtest::readFile(world.out + "/a b.txt"), own);
  world.write("a.fgz", example("site"));
  const ProgramResult run = batch({world.src, world.out});
  EXPECT_NE(run.errors.find(" 1 converted, 2 up to date"), std::string::npos) << run.errors;
  EXPECT_EQ(figtest::readFile(world.out + "/a b.txt"), own);
  EXPECT_EQ(figtest::readFile(world.out + "/a.txt"), ownStream(world.src + "/a.fgz"));
}

TEST(BatchRuns, VerboseTellsOfEachFigure) {
  World world;
  world.write("sub/site.fgz", example("site"));
  const ProgramResult run = batch({world.src, world.out, "-v", "-j", "1"});
  EXPECT_EQ(run.status, 0);
  const std::string each = "figtool batch: plan.fgz: ok\nfigtool batch: sub/site.fgz: ok\n";
  EXPECT_EQ(run.errors.compare(0, each.size(), each), 0) << run.errors;
}

}  // namespace
