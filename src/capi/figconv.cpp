// The C API (include/figconv/figconv.h): a thin layer over the driver's
// conversions. Each call turns its arguments into the driver's, runs one
// conversion on the converter's storage, with standard output the caller's
// callback or the converter's buffer, and turns the outcome into a
// figconv_result. No exception leaves the library.
#include "figconv/figconv.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "capi/callback_output.hpp"
#include "driver/run.hpp"
#include "figure/figure_loader.hpp"
#include "platform/captured_output.hpp"
#include "platform/host_files.hpp"
#include "platform/host_system.hpp"
#include "report/argument_report.hpp"
#include "report/figure_name.hpp"
#include "tree/archive_names.hpp"

// Runs conversions and reports on a converter that keeps its working storage, output buffer, last
// message and last JSON text from call to call. The three conversion calls check their pointers,
// then hand a small function to convertWith, which picks the output, runs it and fills the result.
// The two report calls skip convertWith and leave their text in the converter. Streams, messages
// and JSON are handed out as pointers into the converter, so a later call can invalidate them, and
// freeing it does. Nothing here locks, so two threads must not use one converter at once.
struct figconv_converter {
  figconv::ConversionStorage storage;
  // The files of a conversion with no search: read through their handles,
  // and never a signal handler of the process touched.
  figconv::HostSystem files{figconv::HostSettings{"", false}};
  // Holds a reference to files, so it must stay declared after it: members are built in
  // declaration order and destroyed in reverse.
  figconv::CapturedOutputSystem collected{files};
  figconv_write_fn write = nullptr;
  void* context = nullptr;
  bool terminal = false;  // FIGCONV_OPTION_TERMINAL
  std::string infoJson;   // of the last figconv_info_json or figconv_info_data_json
  std::string message;    // of the last call that failed with FIGCONV_ERROR_ARGUMENT
};

namespace {

using figconv::ConversionOutcome;
using figconv::RunEnd;
using figconv::System;

// There is no default label, so a compiler that checks enum switches can point out a RunEnd added
// later; until it is mapped, it would come out as normal.
figconv_end endOf(RunEnd end) {
  switch (end) {
    case RunEnd::noArgument: return FIGCONV_END_NO_ARGUMENT;
    case RunEnd::runtimeError: return FIGCONV_END_RUNTIME_ERROR;
    case RunEnd::interrupted: return FIGCONV_END_INTERRUPTED;
    case RunEnd::normal: break;
  }
  return FIGCONV_END_NORMAL;
}

// Starts from an empty result, so nothing from an earlier call survives in the caller's struct,
// open_error included. The error number is passed on only for a runtime error and is 0 for the
// other ends.
void fill(figconv_result* result, const ConversionOutcome& outcome) {
  *result = figconv_result{};
  result->status = outcome.status;
  result->end = endOf(outcome.end);
  result->error_number = outcome.end == RunEnd::runtimeError ? outcome.errorNumber : 0;
  result->bytes_written = outcome.bytesWritten;
}

// Runs one conversion with standard output the converter's callback or its
// buffer, over the files of `files`; convert(system) returns the outcome.
template <typename Convert>
int convertWith(figconv_converter* converter, System& files, figconv_result* result,
                Convert convert) {
  try {
    // Cleared before the output is chosen, so after a conversion through the callback
    // figconv_stream reports size 0 rather than an older stream.
    converter->collected.clear();
    ConversionOutcome outcome;
    if (converter->write != nullptr) {
      figconv::CallbackOutputSystem output(files, converter->write, converter->context,
                                           converter->terminal);
      outcome = convert(static_cast<System&>(output));
    } else {
      // The buffer borrows the files of this call only. figconv_run passes a HostSystem that lives
      // on its own stack, so the buffer must point back at the converter's files before this
      // function returns, or it would keep a dangling reference.
      converter->collected.attach(files);
      outcome = convert(static_cast<System&>(converter->collected));
      converter->collected.attach(converter->files);
    }
    fill(result, outcome);
    return FIGCONV_OK;
  } catch (const std::bad_alloc&) {
    // The exception may have skipped the attach above, so it is repeated here; after a callback
    // conversion it changes nothing. The partial stream is dropped, and the caller's result stays
    // as it was, because fill was not reached.
    converter->collected.attach(converter->files);
    converter->collected.clear();
    return FIGCONV_ERROR_OUT_OF_MEMORY;
  }
}

// Whether figconv can show a figure of this stem: its FigureName (the stem
// and ".fgz") fits figconv's 255 bytes. figconv looks for no file of a
// longer name and writes nothing, which a caller that gave the figure
// itself would take for an empty figure; the call fails instead.
bool nameFits(figconv_converter* converter, std::string_view stem) {
  converter->message.clear();
  // The 4 is the length of ".fgz": a stem of 251 bytes makes 255 and passes, one of 252 makes 256
  // and fails. A name that passes leaves the message empty.
  if (stem.size() + 4 <= figconv::MaxFigureNameLength) return true;
  converter->message = "the name is " + std::to_string(stem.size()) +
                       " bytes long: figconv shows a figure's name with \".fgz\" in at most " +
                       std::to_string(figconv::MaxFigureNameLength) + " bytes, so at most " +
                       std::to_string(figconv::MaxFigureNameLength - 4) + " before \".fgz\"";
  // Keeps figconv_stream from returning an earlier conversion's output after this failure.
  converter->collected.clear();
  return false;
}

// Hands out the JSON text of a report kept in the converter.
int reportWith(figconv_converter* converter, const char** json, size_t* size,
               const figreport::FigureReport& report) {
  // The caller gets a pointer into infoJson, valid until the next report call changes it. The size
  // leaves out the terminating null.
  converter->infoJson = figreport::reportJson(report).dump();
  *json = converter->infoJson.c_str();
  *size = converter->infoJson.size();
  return FIGCONV_OK;
}

// Still hands out a valid, empty string with size 0, so the caller's pointer is never left unset
// on this path.
int reportOutOfMemory(figconv_converter* converter, const char** json, size_t* size) {
  converter->infoJson.clear();
  *json = converter->infoJson.c_str();
  *size = 0;
  return FIGCONV_ERROR_OUT_OF_MEMORY;
}

}  // namespace

extern "C" {

const char* figconv_version(void) { return FIGCONV_VERSION_STRING; }

unsigned figconv_version_number(void) { return FIGCONV_VERSION_NUMBER; }

int figconv_has_archives(void) { return figconv::tree::archivesSupported() ? 1 : 0; }

const char* figconv_error_text(int code) {
  switch (code) {
    case FIGCONV_OK: return "no error";
    case FIGCONV_ERROR_NULL_POINTER: return "null pointer";
    case FIGCONV_ERROR_UNKNOWN_OPTION: return "unknown option";
    case FIGCONV_ERROR_BAD_VALUE: return "option value out of range";
    case FIGCONV_ERROR_OUT_OF_MEMORY: return "out of memory";
    case FIGCONV_ERROR_CANNOT_OPEN: return "the file cannot be opened";
    case FIGCONV_ERROR_TREE: return "the tree could not be converted";
    case FIGCONV_ERROR_ARGUMENT: return "an argument the call cannot take";
    default: return "unknown error code";
  }
}

// Unlike figconv_error_text, returns null for a value it does not know.
const char* figconv_end_name(int end) {
  switch (end) {
    case FIGCONV_END_NORMAL: return "normal";
    case FIGCONV_END_RUNTIME_ERROR: return "runtime_error";
    case FIGCONV_END_INTERRUPTED: return "interrupted";
    case FIGCONV_END_NO_ARGUMENT: return "no_argument";
  }
  return nullptr;
}

figconv_converter* figconv_create(void) { return new (std::nothrow) figconv_converter; }

void figconv_free(figconv_converter* converter) { delete converter; }

int figconv_set_option(figconv_converter* converter, int option, long value) {
  if (converter == nullptr) return FIGCONV_ERROR_NULL_POINTER;
  switch (option) {
    case FIGCONV_OPTION_TERMINAL:
      if (value != 0 && value != 1) return FIGCONV_ERROR_BAD_VALUE;
      converter->terminal = value == 1;
      return FIGCONV_OK;
  }
  return FIGCONV_ERROR_UNKNOWN_OPTION;
}

int figconv_set_writer(figconv_converter* converter, figconv_write_fn write, void* context) {
  if (converter == nullptr) return FIGCONV_ERROR_NULL_POINTER;
  converter->write = write;
  // A null callback switches back to the converter's buffer, and the context is dropped with it.
  converter->context = write != nullptr ? context : nullptr;
  return FIGCONV_OK;
}

const char* figconv_message(const figconv_converter* converter) {
  return converter == nullptr ? "" : converter->message.c_str();
}

// The stream is bounded by size alone and need not end in a null. With a null argument, size is
// not written.
const unsigned char* figconv_stream(const figconv_converter* converter, size_t* size) {
  if (converter == nullptr || size == nullptr) return nullptr;
  const std::string_view stream = converter->collected.output();
  *size = stream.size();
  return reinterpret_cast<const unsigned char*>(stream.data());
}

int figconv_convert(figconv_converter* converter, const void* data, size_t size, const char* name,
                    figconv_result* result) {
  if (converter == nullptr || name == nullptr || result == nullptr ||
      (data == nullptr && size != 0)) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  if (!nameFits(converter, name)) return FIGCONV_ERROR_ARGUMENT;
  // Null data is accepted when size is 0; the static byte then gives the conversion a non-null
  // pointer, while the size stays 0.
  static const std::uint8_t none = 0;
  const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &none;
  return convertWith(converter, converter->files, result, [&](System& system) {
    return figconv::convertFigureBytes(system, bytes, size, name, converter->storage);
  });
}

int figconv_convert_file(figconv_converter* converter, const char* path, figconv_result* result) {
  if (converter == nullptr || path == nullptr || result == nullptr) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  try {
    const std::string stem = figconv::stemOfPath(path);
    // Checked before the file is opened, so a refused name leaves no open handle behind.
    if (!nameFits(converter, stem)) return FIGCONV_ERROR_ARGUMENT;
    const figconv::HostOpenResult opened = figconv::openHostFile(path);
    // A negative handle means the open failed. The result is then reset and carries only the
    // system's error, and the old stream is cleared.
    if (opened.open.handle < 0) {
      converter->collected.clear();
      *result = figconv_result{};
      result->open_error = opened.systemError;
      return FIGCONV_ERROR_CANNOT_OPEN;
    }
    return convertWith(converter, converter->files, result, [&](System& system) {
      return figconv::convertOpenFigure(system, opened.open.handle, stem, converter->storage, path);
    });
  } catch (const std::bad_alloc&) {
    return FIGCONV_ERROR_OUT_OF_MEMORY;
  }
}

int figconv_run(figconv_converter* converter, const char* command_line, size_t length,
                const char* directory, figconv_result* result) {
  if (converter == nullptr || result == nullptr || (command_line == nullptr && length != 0)) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  try {
    // Built for this call because the directory comes from the caller; it must outlive
    // convertWith, which lends it to the conversion.
    figconv::HostSystem files(figconv::HostSettings{directory != nullptr ? directory : "", false});
    // The length is explicit, so a null byte does not end the line, and a null command line of
    // length 0 is never read.
    const std::string_view line =
        length != 0 ? std::string_view(command_line, length) : std::string_view();
    return convertWith(converter, files, result, [&](System& system) {
      return figconv::convertFigure(system, line, converter->storage);
    });
  } catch (const std::bad_alloc&) {
    return FIGCONV_ERROR_OUT_OF_MEMORY;
  }
}

int figconv_info_json(figconv_converter* converter, const char* argument, const char* directory,
                      const char** json, size_t* size) {
  if (converter == nullptr || argument == nullptr || json == nullptr || size == nullptr) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  try {
    // The text handed out by the previous report call becomes invalid here, even if this one then
    // fails.
    converter->infoJson.clear();
    return reportWith(converter, json, size,
                      figreport::inspectArgument(argument, directory != nullptr ? directory : ""));
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory(converter, json, size);
  }
}

int figconv_info_data_json(figconv_converter* converter, const void* data, size_t size,
                           const char* name, const char** json, size_t* json_size) {
  if (converter == nullptr || name == nullptr || json == nullptr || json_size == nullptr ||
      (data == nullptr && size != 0)) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  if (!nameFits(converter, name)) return FIGCONV_ERROR_ARGUMENT;
  try {
    converter->infoJson.clear();
    static const std::uint8_t none = 0;
    const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &none;
    // The conversion of figconv_convert, its stream counted and dropped.
    figconv::CapturedOutputSystem sink(converter->files, false);
    // The stream goes to a local sink, so neither the caller's callback nor the converter's buffer
    // receives it. The storage is the one conversions use, so the report must take its tables
    // before another conversion reuses them.
    const figconv::ConversionOutcome outcome =
        figconv::convertFigureBytes(sink, bytes, size, name, converter->storage);
    figreport::FigureReport report = figreport::reportOnConversion(
        outcome, converter->storage.tables, sink.bytes(), sink.lines());
    // Set outright, whatever reportOnConversion put there, since the caller's bytes stand for a
    // file's content.
    report.reading = figreport::Reading::file;
    return reportWith(converter, json, json_size, report);
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory(converter, json, json_size);
  }
}

}  // extern "C"
