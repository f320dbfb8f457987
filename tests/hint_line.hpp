// Shared by the tests of the hints, in-process and end to end: what every
// hint on standard error must be, and the small figure that they convert.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace figtest {

// Two lines and a text: a figure that converts without a run-time error.
inline constexpr const char* HintFigure = R"(
  countline "2,0,0,1,"
  line x1=0 y1=0 x2=100 y2=0 lc=1 lt=1
  line x1=100 y1=0 x2=100 y2=50 lc=2 lt=1
  text x1=10 y1=20 x2=40 y2=25 cn=3
  string "ABC"
)";

// One line that starts with "figconv: " and holds each of the fragments.
inline ::testing::AssertionResult isHintWith(const std::string& errors,
                                             const std::vector<std::string>& fragments) {
  if (errors.size() < 10 || errors.compare(0, 9, "figconv: ") != 0)
    return ::testing::AssertionFailure() << "not a hint: \"" << errors << "\"";
  if (errors.find('\n') != errors.size() - 1)
    return ::testing::AssertionFailure() << "not one line: \"" << errors << "\"";
  for (const std::string& fragment : fragments) {
    if (errors.find(fragment) == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << fragment << "\" in \"" << errors << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace figtest
