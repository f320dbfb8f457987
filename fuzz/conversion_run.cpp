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

std::string numberedDirectory(int number) {
  std::string suffix = std::to_string(number) + "_";
  return "ZUKEI_" + suffix.substr(0, 2);
}

void placeFigure(FakeSystem& system, const ConversionInput& input) {
  const std::string name = input.argument + ".fgz";
  const std::string numbered = numberedDirectory(input.directoryNumber) + "\\" + name;
  switch (input.placement) {
    case Placement::current: system.addFile(name, input.figure); break;
    case Placement::numbered: system.addFile(numbered, input.figure); break;
    case Placement::numberedBehindDirectories:
      system.addDirectory(name);
      for (int k = 1; k < input.directoryNumber; ++k) {
        system.addDirectory(numberedDirectory(k) + "\\" + name);
      }
      system.addFile(numbered, input.figure);
      break;
    case Placement::currentAndNumbered:
      system.addFile(name, input.figure);
      system.addFile(numbered, std::vector<std::uint8_t>(400, 0));  // an empty figure
      break;
  }
}

}  // namespace

RunOutcome runInput(const ConversionInput& input, bool withFault,
                    figconv::ConversionStorage& storage) {
  FakeSystem system;
  system.characterDevice = input.characterDevice;
  placeFigure(system, input);
  if (withFault) {
    const Operation operation = operationOf(input.operation);
    switch (input.fault) {
      case FaultKind::none: break;
      case FaultKind::fail: system.failAt(operation, input.nth, input.error); break;
      case FaultKind::shorten: system.shortenAt(operation, input.nth, input.count); break;
      case FaultKind::interrupt: system.interruptAt(operation, input.nth, input.count); break;
      case FaultKind::capacity: system.outputCapacity = input.capacity; break;
      case FaultKind::endFile:
        if (input.operation == FaultOperation::read) system.endFileAtRead(input.nth, input.count);
        break;
    }
  }
  RunOutcome outcome;
  outcome.status = figconv::runConversion(system, input.commandLine, storage);
  outcome.output = system.output();
  outcome.writeSizes = system.writeSizes;
  for (int op = 0; op < 6; ++op) outcome.calls[op] = system.calls(static_cast<Operation>(op));
  outcome.openFiles = system.openFiles;
  return outcome;
}

}  // namespace figfuzz
