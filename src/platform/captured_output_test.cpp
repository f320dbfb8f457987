/*
 * Checks that one capture object, moved from file system to file system, yields for each figure
 * the bytes that a conversion writes straight to a fake system. directStream makes that reference
 * on a fresh system of its own.
 */
#include "platform/captured_output.hpp"

#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "fake_system.hpp"
#include "figure_builder.hpp"

namespace figconv {
namespace {

// The stream of a figure as a file receives it, straight from the fake
// system's standard output.
std::string directStream(const std::string& description) {
  figtest::FakeSystem files;
  files.addFile("plan.fgz", figtest::buildFigure(description));
  runConversion(files, "plan");
  return files.output();
}

TEST(CapturedOutput, OneCaptureServesRunsOnOneFileSystemAfterAnother) {
  const char* const descriptions[] = {
      "countline \"2,0,0,1,\"\nline x1=1 lc=1\nline x2=5 lc=2\ntext x1=3 cn=4\nstring \"AB\"",
      "countline \"0,0,1,0,\"\npoint x=7 y=8 pn=3",
      "countline \"1,0,0,0,\"\ntruncate 300",
  };
  // Holds a figure of the same name, so a run that still read from here after attach() would leave
  // its mark in first.opened.
  figtest::FakeSystem first;
  first.addFile("plan.fgz", figtest::buildFigure(descriptions[0]));
  CapturedOutputSystem capture(first);
  ConversionStorage storage;
  for (const char* description : descriptions) {
    figtest::FakeSystem files;
    files.addFile("plan.fgz", figtest::buildFigure(description));
    capture.attach(files);
    // attach() keeps the earlier output; without this the second figure's bytes would follow the
    // first's.
    capture.clear();
    const ConversionOutcome outcome = convertFigure(capture, "plan", storage);
    const std::string expected = directStream(description);
    EXPECT_EQ(capture.output(), expected);
    EXPECT_EQ(capture.bytes(), expected.size());
    EXPECT_EQ(outcome.bytesWritten, expected.size());
    EXPECT_EQ(files.opened, std::vector<std::string>{"plan.fgz"});
    EXPECT_TRUE(first.opened.empty());
  }
}

}  // namespace
}  // namespace figconv
