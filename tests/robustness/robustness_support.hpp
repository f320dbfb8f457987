// Shared by the in-process robustness tests: whole conversions on the
// in-memory system, the run-time error report, the sample descriptions, and
// where the values of a stream begin and end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_system.hpp"

namespace figtest::robust {

using Bytes = std::vector<std::uint8_t>;

// Where the figure file sits, what standard output is, and what goes wrong.
struct RunSetup {
  std::string path = "plan.fgz";  // the figure file's path in the in-memory system
  std::string commandLine = "plan";
  bool characterDevice = false;
  std::function<void(FakeSystem&)> fault;  // injected before the run; may be empty
};

struct Outcome {
  int status = -1;
  std::string output;
  std::vector<std::size_t> writeSizes;  // bytes handed to each write
  int queries = 0;
  int opens = 0;
  int reads = 0;
  int endOfFileTests = 0;
  int closes = 0;
  int writes = 0;
  int openFiles = 0;  // files still open after the run

  int callsOf(Operation operation) const;
};

// One whole conversion of the figure bytes. Every run shares one set of
// tables, as the fuzzer does, so that leftovers of earlier runs would show.
// Each conversion is made a second time with the groups' lines formatted in
// chunks of three records; a run that then differs in any call, byte or
// status fails the test.
Outcome convert(const Bytes& figure, const RunSetup& setup = {});

// "Runtime error NNN at 0000:0000." with CR LF.
std::string report(int number);

// The description in examples/NAME.fig.
std::string sampleDescription(const std::string& name);

// The offsets at which the stream's values end, in order. A value is what
// one write operation of the stream appends to the output buffer: the "#",
// the figure's name, a command's keyword, its value, a marker, a separating
// blank, an opening keyword ("ci ", "pt ", a text's keyword), a number
// field, the blank and quote that open a text's string, the string, and
// each line end. The stream must consist of whole lines and its texts'
// strings must not hold CR LF.
std::vector<std::size_t> valueEnds(const std::string& stream);

// The end of the value that holds the byte at offset `byte`.
std::size_t endOfValueHolding(const std::vector<std::size_t>& ends, std::size_t byte);

// Names the first difference of two outputs, for failure messages.
std::string describeDifference(const std::string& expected, const std::string& actual);

}  // namespace figtest::robust
