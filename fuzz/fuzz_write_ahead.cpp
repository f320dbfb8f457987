// The conversion of fuzz_conversion's inputs made twice, on the run's own
// thread and with helper threads that order and format ahead of the writes,
// each with the input's fault: the two must not differ in any system call,
// byte or status. The helpers take every figure with a record, in chunks of
// one to four records (the figure's size picks), so that chunk ends fall at
// every kind of place in the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "conversion_input.hpp"
#include "conversion_run.hpp"
#include "driver/run.hpp"

namespace {

using figfuzz::ConversionInput;
using figfuzz::RunOutcome;

void check(bool condition, const char* what, const ConversionInput& input) {
  if (condition) return;
  std::fprintf(stderr,
               "figconv fuzz: written ahead, the run differs in %s (figure of %zu bytes, fault %d "
               "on operation %d call %d)\n",
               what, input.figure.size(), static_cast<int>(input.fault),
               static_cast<int>(input.operation), input.nth);
  std::abort();
}

figconv::ConversionStorage& ownThreadStorage() {
  static auto* storage = new figconv::ConversionStorage();  // kept for every run
  return *storage;
}

figconv::ConversionStorage& aheadStorage(const ConversionInput& input) {
  static auto* storage = [] {
    auto* made = new figconv::ConversionStorage();
    made->ahead.helpers = 1;
    made->ahead.fromRecords = 1;
    return made;
  }();
  storage->ahead.chunkRecords = 1 + static_cast<int>(input.figure.size() % 4);
  return *storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > figfuzz::LargestInput) return 0;
  const ConversionInput input = figfuzz::decodeConversionInput(data, size);
  const bool withFault = input.fault != figfuzz::FaultKind::none;
  const RunOutcome own = figfuzz::runInput(input, withFault, ownThreadStorage());
  const RunOutcome ahead = figfuzz::runInput(input, withFault, aheadStorage(input));
  check(ahead.status == own.status, "the status", input);
  check(ahead.writeSizes == own.writeSizes, "the writes", input);
  check(ahead.output == own.output, "the bytes written", input);
  for (int op = 0; op < 6; ++op) check(ahead.calls[op] == own.calls[op], "the calls", input);
  check(ahead.openFiles == own.openFiles, "the files left open", input);
  return 0;
}
