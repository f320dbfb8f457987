// How fuzz_conversion reads its input: six control bytes that choose the
// command line, where the figure file sits, the kind of standard output and
// one fault of the system, followed by the figure file's bytes.
//
//   byte 0   command line: one of the eight in commandLines below
//   byte 1   bits 0-1: placement (current directory; numbered directory;
//            numbered directory behind directories that bear the figure's
//            name; current directory with an empty figure in a numbered
//            directory as well); bit 2: standard output is a character device
//   byte 2   the numbered directory, 1 + byte % 99
//   byte 3   fault kind, byte % 8 (see FaultKind)
//   byte 4   the operation, byte % 6, and the call it hits, 1 + byte / 6
//   byte 5   the fault's parameter: error number 1 + byte % 255, a byte
//            count, or the output capacity in units of 8 bytes
//
// The seed-corpus builder writes its seeds in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace figfuzz {

constexpr std::size_t ControlBytes = 6;

enum class Placement : std::uint8_t {
  current,
  numbered,
  numberedBehindDirectories,
  currentAndNumbered
};

enum class FaultKind : std::uint8_t { none, fail, shorten, interrupt, capacity, endFile };

// The operations in the order of figtest::Operation.
enum class FaultOperation : std::uint8_t { query, open, read, endOfFile, close, write };

// The input as decoded: the command line and its first word are views of the
// table below, the figure a view of the input's own bytes, so that decoding
// copies nothing.
struct ConversionInput {
  std::string_view commandLine;
  std::string_view argument;  // the first word of commandLine; "" when none
  Placement placement = Placement::current;
  bool characterDevice = false;
  int directoryNumber = 1;
  FaultKind fault = FaultKind::none;
  FaultOperation operation = FaultOperation::query;
  int nth = 1;
  std::uint16_t error = 1;
  std::size_t count = 0;     // bytes for shorten, interrupt and endFile
  std::size_t capacity = 0;  // bytes, for FaultKind::capacity
  const std::uint8_t* figure = nullptr;
  std::size_t figureSize = 0;
};

struct CommandLineChoice {
  std::string commandLine;
  std::string argument;
};

inline const std::vector<CommandLineChoice>& commandLines() {
  static const std::vector<CommandLineChoice> choices = {
      {"plan", "plan"},
      {"P", "P"},
      {"  plan  more words", "plan"},
      {"\x95\x5c", "\x95\x5c"},                        // a double-byte character ending in 0x5C
      {"sub\\plan", "sub\\plan"},                      // a relative directory part
      {std::string("\tA\x01", 3) + "B", "A"},          // control bytes end the word
      {std::string(251, 'n'), std::string(251, 'n')},  // the longest name that is looked for
      {std::string(252, 'n'), std::string(252, 'n')},  // one byte more: never looked for
  };
  return choices;
}

inline ConversionInput decodeConversionInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t control[ControlBytes] = {};
  for (std::size_t i = 0; i < ControlBytes && i < size; ++i) control[i] = data[i];
  ConversionInput input;
  const auto& choices = commandLines();
  const CommandLineChoice& choice = choices[control[0] % choices.size()];
  input.commandLine = choice.commandLine;
  input.argument = choice.argument;
  input.placement = static_cast<Placement>(control[1] & 3);
  input.characterDevice = (control[1] & 4) != 0;
  input.directoryNumber = 1 + control[2] % 99;
  switch (control[3] % 8) {
    case 3: input.fault = FaultKind::fail; break;
    case 4: input.fault = FaultKind::shorten; break;
    case 5: input.fault = FaultKind::interrupt; break;
    case 6: input.fault = FaultKind::capacity; break;
    case 7: input.fault = FaultKind::endFile; break;
    default: input.fault = FaultKind::none; break;
  }
  input.operation = static_cast<FaultOperation>(control[4] % 6);
  input.nth = 1 + control[4] / 6;
  input.error = static_cast<std::uint16_t>(1 + control[5] % 255);
  input.count = control[5];
  input.capacity = std::size_t{control[5]} * 8;
  if (size > ControlBytes) {
    input.figure = data + ControlBytes;
    input.figureSize = size - ControlBytes;
  }
  return input;
}

// The control bytes that decodeConversionInput reads back as the given choices.
inline std::vector<std::uint8_t> encodeControl(std::uint8_t commandLine, Placement placement,
                                               bool characterDevice, int directoryNumber,
                                               std::uint8_t faultKindByte,
                                               std::uint8_t operationByte, std::uint8_t parameter) {
  return {commandLine,
          static_cast<std::uint8_t>(static_cast<unsigned>(placement) | (characterDevice ? 4u : 0u)),
          static_cast<std::uint8_t>((directoryNumber - 1) % 99),
          faultKindByte,
          operationByte,
          parameter};
}

}  // namespace figfuzz
