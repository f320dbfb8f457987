// One conversion of a fuzz input on the in-memory system: the figure placed
// as the input says, standard output a file or a character device, and the
// input's fault injected when asked for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conversion_input.hpp"
#include "driver/run.hpp"

namespace figfuzz {

struct RunOutcome {
  int status = -1;
  std::string output;
  std::vector<std::size_t> writeSizes;
  int calls[6] = {};  // of each operation, in the order of figtest::Operation
  int openFiles = 0;  // figure files still open after the run
};

// Fills `outcome` afresh. The in-memory system is one for every run and the
// outcome's own buffers are reused: a caller that keeps its outcomes from
// input to input makes no allocation in the harness once they have grown.
// The fault-free run places the figure afresh; the run with the fault runs
// on what the fault-free run of the same input placed, so it must follow it.
void runInput(const ConversionInput& input, bool withFault, figconv::ConversionStorage& storage,
              RunOutcome& outcome);

// The work of one input is a few conversions of at most its own bytes (the
// tables grow only to what the figure holds, and a figure cut short is
// neither ordered nor written); inputs beyond this size add time and no new
// paths, so they are passed over.
constexpr std::size_t LargestInput = 1 << 18;

}  // namespace figfuzz
