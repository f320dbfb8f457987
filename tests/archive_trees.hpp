// The archives of the tests that go beyond one archive_builder call: those
// written by Python's zipfile and tarfile (compressed tars, GNU and pax
// headers, links and devices), and the seed figures as a folder and as
// archives of it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "e2e/run_program.hpp"
#include "seed_figures.hpp"

namespace figtest {

// Runs a Python script that writes an archive to sys.argv[1].
inline std::vector<std::uint8_t> pythonArchive(const std::string& script) {
  ScratchDirectory scratch;
  scratch.write("make.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const std::string command =
      "/usr/bin/python3 " + scratch.path() + "/make.py " + scratch.path() + "/out";
  EXPECT_EQ(std::system(command.c_str()), 0) << script;
  return readBinary(scratch.path() + "/out");
}

// A tar (mode "w", "w:gz", ...) of the files of the folder, in byte order
// of their paths, as Python's tarfile writes it.
inline std::vector<std::uint8_t> tarOfFolder(const std::string& folder, const std::string& mode) {
  return pythonArchive(
      "import tarfile,sys,os\n"
      "t=tarfile.open(sys.argv[1],'" +
      mode +
      "')\n"
      "os.chdir('" +
      folder +
      "')\n"
      "paths=[]\n"
      "for r,ds,fs in os.walk('.'):\n"
      "  paths+=[os.path.join(r,f)[2:] for f in fs]\n"
      "for p in sorted(paths,key=os.fsencode): t.add(p,p)\n"
      "t.close()\n");
}

#ifdef FIGTOOL_PROGRAM
// figtool's subcommand run in directory, its standard error in a pipe.
inline ProgramResult figtoolIn(const std::string& directory, const std::string& subcommand,
                               std::vector<std::string> arguments) {
  ProgramOptions options{directory, std::move(arguments)};
  options.arguments.insert(options.arguments.begin(), subcommand);
  options.program = FIGTOOL_PROGRAM;
  options.standardError = ErrorDestination::pipe;
  return runToPipe(options);
}
#endif

// Some seed figures of every kind the seeds hold (sound, damaged, cut
// short), a few in a folder, written below dir as the folder "tree" and as
// the archives a.zip, a.lzh (header levels 0 to 2) and a.tar.gz, their
// members in byte order of their paths (shuffled: in another order); how
// many.
inline std::size_t writeSeedTree(ScratchDirectory& dir, bool shuffled = false) {
  const std::set<std::vector<std::uint8_t>> seeds = seedFigures();
  std::vector<ZipMember> zip;
  std::vector<LhaMember> lha;
  std::size_t n = 0;
  for (auto seed = seeds.begin(); seed != seeds.end() && n < 40; ++seed, ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03zu.fgz", n % 3 == 0 ? "d/f" : "f", n);
    dir.write(std::string("tree/") + name, *seed);
    const std::string bytes(seed->begin(), seed->end());
    zip.emplace_back(name, bytes);
    lha.emplace_back(name, bytes, static_cast<int>(n % 3));
  }
  if (!shuffled) {
    std::sort(zip.begin(), zip.end(),
              [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
    std::sort(lha.begin(), lha.end(),
              [](const LhaMember& a, const LhaMember& b) { return a.name < b.name; });
  }
  dir.write("a.zip", buildZip(zip));
  dir.write("a.lzh", buildLha(lha));
  dir.write("a.tar.gz", tarOfFolder(dir.path() + "/tree", "w:gz"));
  return n;
}

}  // namespace figtest
