/*
 * Turns a decoded fuzz input into a single conversion and gathers the results that the checks
 * compare. runInput either resets one long-lived FakeSystem and has placeFigure fill it, or
 * restarts it on the entries already there and arms the fault, then converts and swaps the records
 * out. The system and the path strings are function statics, so runs must not overlap, and no
 * other input may run between a fault-free run and its faulted one.
 */
#include "conversion_run.hpp"

#include <string>

#include "driver/run.hpp"
#include "fake_system.hpp"

namespace figfuzz {

namespace {

using figtest::FakeSystem;
using figtest::Operation;

Operation operationOf(FaultOperation operation) {
  switch (operation) {
    case FaultOperation::query: return Operation::query;
    case FaultOperation::open: return Operation::open;
    case FaultOperation::read: return Operation::read;
    case FaultOperation::endOfFile: return Operation::endOfFile;
    case FaultOperation::close: return Operation::close;
    case FaultOperation::write: return Operation::write;
  }
  return Operation::query;
}

// path becomes numbered directory `number` ("ZUKEI_" and the first two
// characters of the number followed by "_") + "\" + name.
void setNumberedPath(std::string& path, int number, const std::string& name) {
  // With name plan.fgz, number 7 gives ZUKEI_7_\plan.fgz and 42 gives ZUKEI_42\plan.fgz; decoded
  // numbers stay within 1 to 99, so two characters suffice.
  path.assign("ZUKEI_");
  if (number < 10) {
    path += static_cast<char>('0' + number);
    path += '_';
  } else {
    path += static_cast<char>('0' + number / 10 % 10);
    path += static_cast<char>('0' + number % 10);
  }
  path += '\\';
  path += name;
}

// The paths are built in strings kept from run to run.
void placeFigure(FakeSystem& system, const ConversionInput& input) {
  static auto* name = new std::string();
  static auto* path = new std::string();
  static const auto* emptyFigure = new std::vector<std::uint8_t>(400, 0);
  name->assign(input.argument);
  name->append(".fgz");
  switch (input.placement) {
    case Placement::current: system.addFile(*name, input.figure, input.figureSize); break;
    case Placement::numbered:
      setNumberedPath(*path, input.directoryNumber, *name);
      system.addFile(*path, input.figure, input.figureSize);
      break;
    case Placement::numberedBehindDirectories:
      // Directories take the figure's name at the bare path and in each lower number: for
      // directory 3 they stand in 1 and 2, and the file in 3. For directory 1 the loop adds
      // nothing.
      system.addDirectory(*name);
      for (int k = 1; k < input.directoryNumber; ++k) {
        setNumberedPath(*path, k, *name);
        system.addDirectory(*path);
      }
      setNumberedPath(*path, input.directoryNumber, *name);
      system.addFile(*path, input.figure, input.figureSize);
      break;
    case Placement::currentAndNumbered:
      system.addFile(*name, input.figure, input.figureSize);
      setNumberedPath(*path, input.directoryNumber, *name);
      system.addFile(*path, *emptyFigure);  // an empty figure
      break;
  }
}

}  // namespace

void runInput(const ConversionInput& input, bool withFault, figconv::ConversionStorage& storage,
              RunOutcome& outcome) {
  static auto* shared = new FakeSystem();  // kept for every run
  FakeSystem& system = *shared;
  if (withFault) {
    system.restart();  // on the entries that the fault-free run placed
  } else {
    system.reset();
    placeFigure(system, input);
  }
  system.recordPaths = false;
  system.characterDevice = input.characterDevice;
  if (withFault) {
    const Operation operation = operationOf(input.operation);
    switch (input.fault) {
      case FaultKind::none: break;
      case FaultKind::fail: system.failAt(operation, input.nth, input.error); break;
      case FaultKind::shorten: system.shortenAt(operation, input.nth, input.count); break;
      case FaultKind::interrupt: system.interruptAt(operation, input.nth, input.count); break;
      // Capacity ignores the operation and nth; it runs from 0 to 2040 bytes in steps of 8.
      case FaultKind::capacity: system.outputCapacity = input.capacity; break;
      case FaultKind::endFile:
        // Paired with another operation, this kind arms nothing, and the run must then match the
        // fault-free one.
        if (input.operation == FaultOperation::read) system.endFileAtRead(input.nth, input.count);
        break;
    }
  }
  outcome.status = figconv::runConversion(system, input.commandLine, storage);
  // The records change places with the outcome's (emptied by the next
  // restart or reset), so that neither is copied.
  system.swapOutput(outcome.output);
  outcome.writeSizes.swap(system.writeSizes);
  // The cast needs Operation to number its six values 0 to 5 in FaultOperation's order, because
  // the checks index calls by FaultOperation to learn whether the nth call happened at all.
  for (int op = 0; op < 6; ++op) outcome.calls[op] = system.calls(static_cast<Operation>(op));
  outcome.openFiles = system.openFiles;
}

}  // namespace figfuzz
