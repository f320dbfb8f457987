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

RunOutcome runInput(const ConversionInput& input, bool withFault,
                    figconv::ConversionStorage& storage);

}  // namespace figfuzz
