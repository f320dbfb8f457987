/*
 * Runs figure bytes through the converter on a new in-memory system and gathers the status, the
 * output and the call counts into one outcome. Each conversion is made on two long-lived storages
 * that differ only in chunk size, and a disagreement between the two is reported as a test
 * failure. The other helpers work on text: one splits a stream into the offsets where its values
 * end, one looks up the value around a byte in that list, and one describes where two outputs
 * part.
 */
#include "robustness_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "driver/run.hpp"
#include "figure/figure_tables.hpp"

namespace figtest::robust {

namespace {

const std::map<std::string, std::string>& samples() {
  static const std::map<std::string, std::string> table = {
#include "sample_descriptions.inc"
  };
  return table;
}

// Built on first use and then handed to each later run, so tables filled by one conversion are
// still there for the next. The pointer is const but the storage is not.
figconv::ConversionStorage& sharedStorage() {
  static const auto storage = std::make_unique<figconv::ConversionStorage>();
  return *storage;
}

// The same conversions again with the groups' lines formatted in chunks of
// three records, so that chunk ends fall at every kind of place in the
// stream, not only at the ends of the groups.
figconv::ConversionStorage& smallChunkStorage() {
  // The lambda runs once, so the chunk size is set before any conversion sees this storage.
  static const auto storage = [] {
    auto made = std::make_unique<figconv::ConversionStorage>();
    made->formatting.chunkRecords = 3;
    return made;
  }();
  return *storage;
}

// The system is new for each call, so its counters start afresh; only the storage carries over
// from run to run.
Outcome convertWith(const Bytes& figure, const RunSetup& setup,
                    figconv::ConversionStorage& storage) {
  FakeSystem system;
  system.characterDevice = setup.characterDevice;
  system.addFile(setup.path, figure);
  // Comes after the file and device are set up, so a fault can still change them. Calling an empty
  // std::function would throw, hence the test.
  if (setup.fault) setup.fault(system);
  Outcome outcome;
  const figconv::ConversionOutcome run = figconv::convertFigure(system, setup.commandLine, storage);
  outcome.status = run.status;
  outcome.output = system.output();
  outcome.writeSizes = system.writeSizes;
  outcome.queries = system.calls(Operation::query);
  outcome.opens = system.calls(Operation::open);
  outcome.reads = system.calls(Operation::read);
  outcome.endOfFileTests = system.calls(Operation::endOfFile);
  outcome.closes = system.calls(Operation::close);
  outcome.writes = system.calls(Operation::write);
  outcome.openFiles = system.openFiles;
  return outcome;
}

bool sameCalls(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.writeSizes == b.writeSizes && a.queries == b.queries &&
         a.opens == b.opens && a.reads == b.reads && a.endOfFileTests == b.endOfFileTests &&
         a.closes == b.closes && a.writes == b.writes && a.openFiles == b.openFiles;
}

}  // namespace

int Outcome::callsOf(Operation operation) const {
  switch (operation) {
    case Operation::query: return queries;
    case Operation::open: return opens;
    case Operation::read: return reads;
    case Operation::endOfFile: return endOfFileTests;
    case Operation::close: return closes;
    case Operation::write: return writes;
  }
  return 0;
}

// The setup's fault is called once for each of the two runs, so a callback that keeps state sees
// both. A mismatch does not stop the caller: the failure is recorded and the first run's outcome
// is returned.
Outcome convert(const Bytes& figure, const RunSetup& setup) {
  const Outcome outcome = convertWith(figure, setup, sharedStorage());
  const Outcome chunked = convertWith(figure, setup, smallChunkStorage());
  if (!sameCalls(outcome, chunked) || chunked.output != outcome.output) {
    ADD_FAILURE() << "in chunks of three records, the run differs: status " << chunked.status
                  << " for " << outcome.status << ", " << chunked.writes << " writes for "
                  << outcome.writes << "; " << describeDifference(outcome.output, chunked.output);
  }
  return outcome;
}

// The number is reduced modulo 256, so 300 is reported as 044.
std::string report(int number) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:0000.\r\n", number % 256);
  return text;
}

std::string sampleDescription(const std::string& name) {
  const auto found = samples().find(name);
  if (found == samples().end()) throw std::runtime_error("no sample " + name);
  return found->second;
}

// Walks the stream line by line; a "z" line makes the next one a data line, whose first bytes
// decide its layout. For "z2", CR LF, "pt  1.000000E+0000  0.000000E+0000", CR LF the ends are 2,
// 4, 7, 22, 23, 38 and 40.
std::vector<std::size_t> valueEnds(const std::string& stream) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  const auto fail = [&at](const char* what) {
    throw std::runtime_error(std::string("stream does not parse at offset ") + std::to_string(at) +
                             ": " + what);
  };
  const auto value = [&](std::size_t length) {
    if (at + length > stream.size()) fail("value runs past the end");
    at += length;
    ends.push_back(at);
  };
  const auto lineEnd = [&]() {
    if (stream.compare(at, 2, "\r\n") != 0) fail("expected CR LF");
    value(2);
  };
  const auto fields = [&](int count) {
    for (int k = 0; k < count; ++k) {
      if (k > 0) {
        // At the very end of the stream this index yields a NUL, which fails the test like any
        // other wrong byte.
        if (stream[at] != ' ') fail("expected a separating blank");
        value(1);
      }
      value(15);
    }
  };
  bool dataLineNext = false;
  while (at < stream.size()) {
    const std::size_t lineEndAt = stream.find("\r\n", at);
    if (lineEndAt == std::string::npos) fail("a line without its end");
    if (dataLineNext) {
      dataLineNext = false;
      if (stream[at] == ' ') {
        value(1);
        fields(4);
      } else if (stream.compare(at, 3, "ci ") == 0) {
        value(3);
        fields(7);
      } else if (stream.compare(at, 3, "pt ") == 0) {
        value(3);
        fields(2);
      } else {
        value(3);
        fields(4);
        if (stream.compare(at, 2, " \"") != 0) fail("expected the opening blank and quote");
        value(2);
        // An empty string records the same offset twice in a row.
        value(lineEndAt - at);  // the string, possibly empty
      }
    } else if (stream[at] == '#') {
      value(1);
      value(lineEndAt - at);
    } else if (stream[at] == 'z') {
      value(2);
      dataLineNext = true;
    } else {
      value(2);               // the command's keyword
      value(lineEndAt - at);  // its value
    }
    lineEnd();
  }
  return ends;
}

// Needs the ends in ascending order. An end belongs to the next value: with ends 2, 4 and 7, byte
// 1 gives 2 and byte 2 gives 4.
std::size_t endOfValueHolding(const std::vector<std::size_t>& ends, std::size_t byte) {
  const auto found = std::upper_bound(ends.begin(), ends.end(), byte);
  if (found == ends.end())
    throw std::runtime_error("no value holds offset " + std::to_string(byte));
  return *found;
}

std::string describeDifference(const std::string& expected, const std::string& actual) {
  // Stops at the shorter output, so if one is a prefix of the other the offset is the shorter
  // length. The offset never exceeds either size, which keeps the excerpt's substr in range.
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
  const auto excerpt = [at](const std::string& text) {
    const std::size_t from = at < 20 ? 0 : at - 20;
    std::string shown;
    for (char c : text.substr(from, 60)) {
      // Without the unsigned type, a byte such as 0x82 could turn negative and print as more than
      // two digits.
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        shown += c;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
      }
    }
    return shown;
  };
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + "; first difference at offset " + std::to_string(at) +
         "\n  expected: ..." + excerpt(expected) + "\n  actual:   ..." + excerpt(actual);
}

}  // namespace figtest::robust
