// What every hint on standard error must be: one line that starts with
// "figconv: " and holds each of the given fragments.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace figtest {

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
