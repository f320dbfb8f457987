// figtool info on arbitrary figure bytes: the report is built, printed in
// both forms, and its prediction of figconv's status, stream size and line
// count holds against a direct conversion of the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fake_system.hpp"
#include "report/figure_report.hpp"

namespace {

[[noreturn]] void violated(const char* what, std::size_t size) {
  std::fprintf(stderr, "figtool info fuzz: %s (figure of %zu bytes)\n", what, size);
  std::abort();
}

// The condition's own text becomes the message, and the do-while wrapper makes each use a single
// statement that needs its semicolon, even under an unbraced if.
#define INFO_CHECK(condition, size)               \
  do {                                            \
    if (!(condition)) violated(#condition, size); \
  } while (false)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> figure(data, data + size);
  figtest::FakeSystem files;
  files.addFile("plan.fgz", figure);
  const figreport::FigureReport report = figreport::inspectFigure(files, "plan");
  const std::string json =
      figreport::reportJson(report).dump();  // throws on a byte string left raw
  const std::string text = figreport::reportText(report);
  INFO_CHECK(!json.empty() && !text.empty(), size);
  // Inspecting and reporting must leave nothing on the system's output and no file open, whatever
  // the figure's bytes.
  INFO_CHECK(files.output().empty(), size);
  INFO_CHECK(files.openFiles == 0, size);

  // A second system keeps the conversion's output apart from the inspection, so the stream
  // measured below comes from this run alone.
  figtest::FakeSystem direct;
  direct.addFile("plan.fgz", figure);
  const int status = figconv::runConversion(direct, "plan");
  const std::string stream = direct.output();
  INFO_CHECK(report.outcome.status == status, size);
  INFO_CHECK(report.streamBytes == stream.size(), size);
  // Only newline characters count, so a last line cut off before its newline adds nothing: "a\nb"
  // counts as 1.
  INFO_CHECK(report.streamLines ==
                 static_cast<std::uint64_t>(std::count(stream.begin(), stream.end(), '\n')),
             size);
  // Equality of the two tests checks both directions: a nonzero status needs the runtimeError
  // kind, and status 0 forbids it.
  INFO_CHECK(
      (figreport::figureKind(report) == figreport::FigureKind::runtimeError) == (status != 0),
      size);
  const figconv::Counts& counts = report.outcome.load.counts;
  const figconv::Counts& present = report.outcome.load.present;
  // Counts can be negative, so the bound is clamped: a count of -1 allows 0 records present, a
  // count of 3 allows 0 to 3.
  INFO_CHECK(present.lines <= std::max<std::int16_t>(counts.lines, 0), size);
  INFO_CHECK(present.circles <= std::max<std::int16_t>(counts.circles, 0), size);
  INFO_CHECK(present.points <= std::max<std::int16_t>(counts.points, 0), size);
  INFO_CHECK(present.texts <= std::max<std::int16_t>(counts.texts, 0), size);
  return 0;
}
