// Archives written by Python's zipfile and tarfile, for the tests that need
// what the builder of tests/archive_builder.hpp does not write (compressed
// tars, GNU and pax headers, links and devices).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run_program.hpp"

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

}  // namespace figtest
