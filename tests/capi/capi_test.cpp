// The C API's own rules: its arguments and codes, the names shown for a
// file, the search of a run, and the stream handed to a write callback,
// refused, cut short or cancelled at every write of a figure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.hpp"
#include "figconv/figconv.h"
#include "figure_builder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using figtest::ScratchDirectory;

// The path is built from the source directory given at compile time, so the tests find the
// examples from whatever directory they run in. The name goes in without its ending: "plan" reads
// examples/plan.fgz.
Bytes example(const std::string& name) {
  return figtest::readBinary(std::string(FIGCONV_SOURCE_DIR) + "/examples/" + name + ".fgz");
}

// A converter freed at the end of the test.
struct Converter {
  // The handle has one owner. A copy would free the same handle a second time, which is why
  // copying is deleted below.
  Converter() : handle(figconv_create()) {}
  ~Converter() { figconv_free(handle); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // Copies the stream out of the converter, so a test can keep one conversion's bytes and compare
  // them with a later one's. The size comes from the call and not from a terminating zero, so a
  // zero byte within the stream would be kept.
  std::string stream() const {
    std::size_t size = 0;
    const unsigned char* data = figconv_stream(handle, &size);
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  figconv_converter* handle;
};

// The first line with its line end: "#plan.fgz\r\n..." has its '\n' at 10, so 11 bytes are
// returned. Without a '\n', find gives npos, npos + 1 wraps to 0 and the result is empty. The
// tests of runs that write nothing rely on this when they expect "".
std::string firstLine(const std::string& stream) { return stream.substr(0, stream.find('\n') + 1); }

// The version exists as a string, as a number and as three parts. The library's answers are held
// against the header's macros, and the parts joined with dots must spell the string, so a change
// to one form alone fails here.
TEST(CApi, TheVersionIsTheProjectsAndTheHeaders) {
  EXPECT_STREQ(figconv_version(), FIGCONV_VERSION);
  EXPECT_STREQ(figconv_version(), FIGCONV_VERSION_STRING);
  EXPECT_EQ(figconv_version_number(), static_cast<unsigned>(FIGCONV_VERSION_NUMBER));
  EXPECT_EQ(std::to_string(FIGCONV_VERSION_MAJOR) + "." + std::to_string(FIGCONV_VERSION_MINOR) +
                "." + std::to_string(FIGCONV_VERSION_PATCH),
            FIGCONV_VERSION);
}

TEST(CApi, SaysWhetherItReadsArchivesAsTheBuildWasConfigured) {
  EXPECT_EQ(figconv_has_archives(), FIGCONV_TEST_ARCHIVES);
}

TEST(CApi, EveryCodeAndEndHasItsOwnText) {
  const int codes[] = {FIGCONV_OK,
                       FIGCONV_ERROR_NULL_POINTER,
                       FIGCONV_ERROR_UNKNOWN_OPTION,
                       FIGCONV_ERROR_BAD_VALUE,
                       FIGCONV_ERROR_OUT_OF_MEMORY,
                       FIGCONV_ERROR_CANNOT_OPEN,
                       FIGCONV_ERROR_TREE,
                       FIGCONV_ERROR_ARGUMENT};
  // The set drops duplicates, so two codes sharing a text would leave 7 texts for the 8 codes. A
  // single code that fell through to the fallback text would still be distinct, hence the separate
  // check below that the fallback is not among them.
  std::set<std::string> texts;
  for (int code : codes) texts.insert(figconv_error_text(code));
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_STREQ(figconv_error_text(-1000), "unknown error code");
  EXPECT_EQ(texts.count("unknown error code"), 0u);

  EXPECT_STREQ(figconv_end_name(FIGCONV_END_NORMAL), "normal");
  EXPECT_STREQ(figconv_end_name(FIGCONV_END_RUNTIME_ERROR), "runtime_error");
  EXPECT_STREQ(figconv_end_name(FIGCONV_END_INTERRUPTED), "interrupted");
  EXPECT_STREQ(figconv_end_name(FIGCONV_END_NO_ARGUMENT), "no_argument");
  // A number that stands for no end gives a null pointer, unlike an unknown error code, which gets
  // a text. A caller has to check before printing it.
  EXPECT_EQ(figconv_end_name(4), nullptr);
}

// Each call has one required pointer null and the others valid, so the code returned can be put
// down to that pointer. The exception is the directory of figconv_run, null in its three calls
// here: it is optional, as the last call of the test shows.
TEST(CApi, NullPointersAreRefusedWithACode) {
  Converter c;
  figconv_result result{};
  const Bytes plan = example("plan");
  size_t size = 0;
  EXPECT_EQ(figconv_convert(nullptr, plan.data(), plan.size(), "p", &result),
            FIGCONV_ERROR_NULL_POINTER);
  // A null figure is refused because its size is 1. With size 0 the same null pointer is an empty
  // figure and is accepted, as checked further down.
  EXPECT_EQ(figconv_convert(c.handle, nullptr, 1, "p", &result), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), nullptr, &result),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), "p", nullptr),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_convert_file(nullptr, "plan.fgz", &result), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_convert_file(c.handle, nullptr, &result), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_convert_file(c.handle, "plan.fgz", nullptr), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_run(nullptr, "plan", 4, nullptr, &result), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_run(c.handle, nullptr, 4, nullptr, &result), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_run(c.handle, "plan", 4, nullptr, nullptr), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_set_option(nullptr, FIGCONV_OPTION_TERMINAL, 0), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_set_writer(nullptr, nullptr, nullptr), FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_stream(nullptr, &size), nullptr);
  EXPECT_EQ(figconv_stream(c.handle, nullptr), nullptr);
  // There is no result to check: the call only has to return. The destructor of Converter relies
  // on the same rule if it holds no handle.
  figconv_free(nullptr);

  // An empty figure may come as no pointer at all, an empty command line too.
  ASSERT_EQ(figconv_convert(c.handle, nullptr, 0, "empty", &result), FIGCONV_OK);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.end, FIGCONV_END_NORMAL);
  // A null command line of length 0 is a successful call whose run ends for want of an argument.
  // The return code tells about the call, result.end about the run.
  ASSERT_EQ(figconv_run(c.handle, nullptr, 0, nullptr, &result), FIGCONV_OK);
  EXPECT_EQ(result.end, FIGCONV_END_NO_ARGUMENT);
}

// The unknown options are tried with the value 1, which the terminal option accepts, so it must be
// the option's number that is refused. For the terminal option, -1 and 2 are the nearest values
// outside its range of 0 to 1.
TEST(CApi, OptionsOutOfRangeOrUnknownAreRefused) {
  Converter c;
  EXPECT_EQ(figconv_set_option(c.handle, 0, 1), FIGCONV_ERROR_UNKNOWN_OPTION);
  EXPECT_EQ(figconv_set_option(c.handle, 2, 1), FIGCONV_ERROR_UNKNOWN_OPTION);
  EXPECT_EQ(figconv_set_option(c.handle, FIGCONV_OPTION_TERMINAL, -1), FIGCONV_ERROR_BAD_VALUE);
  EXPECT_EQ(figconv_set_option(c.handle, FIGCONV_OPTION_TERMINAL, 2), FIGCONV_ERROR_BAD_VALUE);
  EXPECT_EQ(figconv_set_option(c.handle, FIGCONV_OPTION_TERMINAL, 1), FIGCONV_OK);
  EXPECT_EQ(figconv_set_option(c.handle, FIGCONV_OPTION_TERMINAL, 0), FIGCONV_OK);
}

TEST(CApi, TheNameIsShownWithFgzAppended) {
  const Bytes plan = example("plan");
  Converter c;
  figconv_result result{};
  struct Case {
    const char* name;
    const char* line;
  };
  // The ending is appended without looking at the name, so "x.fgz" shows as "x.fgz.fgz" and the
  // empty name as ".fgz" alone. The bytes 0x82 0xA0 must come out unchanged. The space after them
  // also ends the hex escape: "\xa0b" would be read as one number too large for a char.
  for (const Case& k :
       {Case{"plan", "#plan.fgz\r\n"}, Case{"", "#.fgz\r\n"}, Case{"x.fgz", "#x.fgz.fgz\r\n"},
        Case{"\x82\xa0 b", "#\x82\xa0 b.fgz\r\n"}}) {
    ASSERT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), k.name, &result), FIGCONV_OK);
    EXPECT_EQ(firstLine(c.stream()), k.line) << k.name;
    EXPECT_EQ(result.bytes_written, c.stream().size());
  }
}

// EXPECT is used because gtest's ASSERT macros can only return from a void function. The text is
// copied into a string, and json starts out null so that a call that sets nothing gives an empty
// string.
std::string infoDataJson(figconv_converter* converter, const Bytes& data, const char* name) {
  const char* json = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(figconv_info_data_json(converter, data.data(), data.size(), name, &json, &size),
            FIGCONV_OK);
  return json != nullptr ? std::string(json, size) : std::string();
}

// figconv shows "#" name ".fgz" in at most 255 bytes and looks for no figure
// of a longer name, writing nothing: the calls given a figure refuse such a
// name instead of reporting an empty stream as a success.
TEST(CApi, ANameFigconvCouldNotShowIsRefusedWithAMessage) {
  ScratchDirectory dir;
  const Bytes plan = example("plan");
  // 251 bytes and the four of ".fgz" make 255, the longest that is shown; 252 would make 256. The
  // "#" in front is not counted.
  const std::string longest(251, 'n');
  const std::string tooLong(252, 'n');
  // The files are written without the ending. With it the longer name would have 256 bytes, more
  // than the 255 that common file systems allow for a name, and the refusal could not be tested on
  // a file that exists.
  dir.write(longest, plan);
  dir.write(tooLong, plan);
  Converter c;
  figconv_result result{};
  const char* json = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), longest.c_str(), &result),
            FIGCONV_OK);
  EXPECT_EQ(firstLine(c.stream()), "#" + longest + ".fgz\r\n");
  // A successful call leaves an empty message. The same check after the refusals below shows that
  // a success also clears the message of an earlier failure.
  EXPECT_STREQ(figconv_message(c.handle), "");

  const std::string message =
      "the name is 252 bytes long: figconv shows a figure's name with \".fgz\" in at most 255 "
      "bytes, so at most 251 before \".fgz\"";
  EXPECT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), tooLong.c_str(), &result),
            FIGCONV_ERROR_ARGUMENT);
  EXPECT_EQ(figconv_message(c.handle), message);
  EXPECT_EQ(c.stream(), "") << "the stream of the conversion before is gone";
  EXPECT_EQ(
      figconv_info_data_json(c.handle, plan.data(), plan.size(), tooLong.c_str(), &json, &size),
      FIGCONV_ERROR_ARGUMENT);
  EXPECT_EQ(figconv_message(c.handle), message);
  EXPECT_EQ(figconv_convert_file(c.handle, (dir.path() + "/" + tooLong).c_str(), &result),
            FIGCONV_ERROR_ARGUMENT);
  EXPECT_EQ(figconv_message(c.handle), message);
  ASSERT_EQ(figconv_convert_file(c.handle, (dir.path() + "/" + longest).c_str(), &result),
            FIGCONV_OK);
  EXPECT_EQ(firstLine(c.stream()), "#" + longest + ".fgz\r\n");
  EXPECT_STREQ(figconv_message(c.handle), "");

  // A run keeps the program's behaviour: nothing looked for (a file of
  // that name could hold the figure on the figure files' own system),
  // nothing written, status 0.
  ASSERT_EQ(figconv_run(c.handle, tooLong.data(), tooLong.size(), dir.path().c_str(), &result),
            FIGCONV_OK);
  EXPECT_EQ(c.stream(), "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.end, FIGCONV_END_NORMAL);
  // Without a converter the message is an empty string and not a null pointer, so it can be
  // printed directly. figconv_stream differs here and gives null.
  EXPECT_STREQ(figconv_message(nullptr), "");
}

// The report on bytes is the report on a file of those bytes, named as the
// conversion names it.
TEST(CApi, TheReportOnBytesIsTheReportOnAFileOfThem) {
  ScratchDirectory dir;
  const Bytes plan = example("plan");
  Bytes leftOver = example("site");
  leftOver.push_back(0x1a);
  // The inputs are a whole figure, one cut off after 450 bytes, 60 zero bytes, no bytes at all,
  // and a figure with one byte too many. The two reports have to agree on damaged input as well as
  // on sound input.
  const Bytes cases[] = {plan, Bytes(plan.begin(), plan.begin() + 450), Bytes(60, 0), Bytes(),
                         leftOver};
  Converter c;
  for (const Bytes& data : cases) {
    dir.write("plan.fgz", data);
    const char* json = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(figconv_info_json(c.handle, "plan.fgz", dir.path().c_str(), &json, &size),
              FIGCONV_OK);
    // Copied before the second call on the same converter, so the comparison does not depend on
    // how long the first pointer stays valid.
    const std::string ofFile(json, size);
    // The data are named "plan" and the file "plan.fgz": the call on bytes appends the ending
    // itself, so passing "plan.fgz" here would give another name in the report.
    EXPECT_EQ(infoDataJson(c.handle, data, "plan"), ofFile) << data.size();
  }
  const char* json = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(figconv_info_data_json(nullptr, plan.data(), plan.size(), "p", &json, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_info_data_json(c.handle, nullptr, 1, "p", &json, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_info_data_json(c.handle, plan.data(), plan.size(), nullptr, &json, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_info_data_json(c.handle, plan.data(), plan.size(), "p", nullptr, &size),
            FIGCONV_ERROR_NULL_POINTER);
  EXPECT_EQ(figconv_info_data_json(c.handle, plan.data(), plan.size(), "p", &json, nullptr),
            FIGCONV_ERROR_NULL_POINTER);
  ASSERT_EQ(figconv_info_data_json(c.handle, nullptr, 0, "empty", &json, &size), FIGCONV_OK);
  EXPECT_NE(std::string(json, size).find("\"name\":\"empty.fgz\""), std::string::npos);
}

TEST(CApi, AFileShowsItsNameLessTheFgzEndingInAnyCase) {
  ScratchDirectory dir;
  struct Case {
    const char* file;
    const char* line;
  };
  // The folders are dropped, then one ending in any case, and ".fgz" is put back in small letters:
  // "sub/plan.fGz" becomes "plan" and shows as "plan.fgz". Only the last ending goes, so
  // "a.fgz.fgz" keeps one and shows both again, while "a.txt" loses nothing and gains ".fgz".
  for (const Case& k : {Case{"plan.fgz", "#plan.fgz\r\n"}, Case{"Plan.FGZ", "#Plan.fgz\r\n"},
                        Case{"sub/plan.fGz", "#plan.fgz\r\n"}, Case{"plan", "#plan.fgz\r\n"},
                        Case{"a.fgz.fgz", "#a.fgz.fgz\r\n"}, Case{"a.txt", "#a.txt.fgz\r\n"},
                        Case{".fgz", "#.fgz\r\n"}}) {
    dir.write(k.file, example("plan"));
    Converter c;
    figconv_result result{};
    ASSERT_EQ(figconv_convert_file(c.handle, (dir.path() + "/" + k.file).c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(firstLine(c.stream()), k.line) << k.file;
    EXPECT_EQ(result.status, 0);
  }
}

TEST(CApi, AFileThatCannotBeOpenedIsAnErrorWithItsReason) {
  ScratchDirectory dir;
  dir.makeDirectory("folder.fgz");
  struct Case {
    const char* file;
    int error;
  };
  std::vector<Case> cases = {
      {"absent.fgz", ENOENT}, {"folder.fgz", EISDIR}, {"absent/plan.fgz", ENOENT}};
#ifdef _WIN32
  // A device that no folder can hide (the name's full path is \\.\NUL).
  cases.push_back({"NUL", EINVAL});
#else
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The call has to refuse the pipe without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe.fgz").c_str(), 0600), 0);
  cases.push_back({"pipe.fgz", EINVAL});
#endif
  Converter c;
  const Bytes plan = example("plan");
  for (const Case& k : cases) {
    figconv_result result{};
    // A successful conversion comes first in each round, so there is a stream that the failing
    // call must discard. Without it the check for an empty stream would prove nothing.
    ASSERT_EQ(figconv_convert(c.handle, plan.data(), plan.size(), "plan", &result), FIGCONV_OK);
    EXPECT_EQ(figconv_convert_file(c.handle, (dir.path() + "/" + k.file).c_str(), &result),
              FIGCONV_ERROR_CANNOT_OPEN)
        << k.file;
    EXPECT_EQ(result.open_error, k.error) << k.file;
    // The failure shows in the return code and open_error. The status stays 0, since no figure was
    // run.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.bytes_written, 0u);
    EXPECT_EQ(c.stream(), "") << "the stream of the conversion before is gone";
  }
}

TEST(CApi, ARunSearchesItsDirectoryAndTheNumberedSubdirectories) {
  ScratchDirectory dir;
  // Neither figure lies in the directory itself, and the folder numbers have gaps, so the search
  // cannot stop at the first number it misses. The file is in capitals but is found for "plan",
  // and the line shown takes the spelling of the command line.
  dir.write("ZUKEI_7_/PLAN.FGZ", example("plan"));
  dir.write("ZUKEI_3_/site.fgz", example("site"));
  struct Case {
    std::string line;
    figconv_end end;
    std::string first;
  };
  // Blanks and control bytes before the first word are skipped, a zero byte among them, and the
  // second word is ignored: " \t\x01plan site" converts plan alone. The explicit length 5 keeps
  // the text after the zero byte, which would otherwise end the string at once. "--help" gets no
  // special treatment: it ends like an absent figure, with nothing written.
  const std::vector<Case> cases = {
      {"plan", FIGCONV_END_NORMAL, "#plan.fgz\r\n"},
      {" \t\x01plan site", FIGCONV_END_NORMAL, "#plan.fgz\r\n"},
      {std::string("\0site", 5), FIGCONV_END_NORMAL, "#site.fgz\r\n"},
      {"absent", FIGCONV_END_NORMAL, ""},
      {"--help", FIGCONV_END_NORMAL, ""},
      {"  ", FIGCONV_END_NO_ARGUMENT, ""},
  };
  Converter c;
  for (const Case& k : cases) {
    figconv_result result{};
    ASSERT_EQ(figconv_run(c.handle, k.line.data(), k.line.size(), dir.path().c_str(), &result),
              FIGCONV_OK);
    EXPECT_EQ(result.end, k.end) << k.line;
    EXPECT_EQ(result.status, 0) << k.line;
    EXPECT_EQ(firstLine(c.stream()), k.first) << k.line;
  }
}

// What a write callback saw, and how it answers: it takes every piece whole
// except the one at refuseAt, which it answers with `answer` (a count below
// the piece's size stands for a short write).
struct Recorder {
  // pieces holds what was offered, the refused piece included, and taken what was accepted;
  // bytes_written is compared with taken. The default refuseAt is an index that no run reaches, so
  // nothing is refused unless a test sets it.
  std::vector<std::string> pieces;
  std::size_t refuseAt = SIZE_MAX;
  long answer = 0;
  std::string taken;

  // Static because the C interface takes a plain function pointer; the recorder itself travels as
  // the context. Its address must therefore stay valid for as long as conversions write to it.
  static long write(void* context, const unsigned char* data, size_t size) {
    auto* self = static_cast<Recorder*>(context);
    const std::string piece(reinterpret_cast<const char*>(data), size);
    // Taken before the piece is added, so the first piece has index 0, matching refuseAt.
    const std::size_t index = self->pieces.size();
    self->pieces.push_back(piece);
    if (index != self->refuseAt) {
      self->taken += piece;
      return static_cast<long>(size);
    }
    // An answer of 64 to a 128-byte piece records its first 64 bytes, an answer of 0 none. The
    // test for negative answers is needed because the cast would turn an error code into a huge
    // count, and substr would then record the whole piece.
    if (self->answer >= 0) self->taken += piece.substr(0, static_cast<std::size_t>(self->answer));
    return self->answer;
  }
};

TEST(CApi, TheCallbackGetsThePiecesOfAFile) {
  const Bytes site = example("site");
  Converter c;
  Recorder recorder;
  ASSERT_EQ(figconv_set_writer(c.handle, &Recorder::write, &recorder), FIGCONV_OK);
  figconv_result result{};
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(c.stream(), "") << "nothing is collected for a callback";
  ASSERT_GT(recorder.pieces.size(), 2u);
  // A stream of 300 bytes would arrive as 128, 128 and 44. Just the last piece may be shorter, so
  // the loop leaves it out and it is checked on its own below.
  for (std::size_t i = 0; i + 1 < recorder.pieces.size(); ++i) {
    EXPECT_EQ(recorder.pieces[i].size(), 128u) << i;
  }
  EXPECT_GE(recorder.pieces.back().size(), 1u);
  EXPECT_LE(recorder.pieces.back().size(), 128u);
  EXPECT_EQ(result.bytes_written, recorder.taken.size());

  // The same bytes as collected, once the callback is taken away.
  ASSERT_EQ(figconv_set_writer(c.handle, nullptr, nullptr), FIGCONV_OK);
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(c.stream(), recorder.taken);
}

// The pieces that figconv hands a terminal: each line of the stream on its
// own, a line longer than the buffer in 128-byte pieces and its rest.
std::vector<std::string> terminalPieces(const std::string& stream) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < stream.size()) {
    // Without a further '\n', find gives npos, the largest value, and min picks the last byte
    // instead. For "ab\ncd" the first end is 2 + 1 = 3 and the second 4 + 1 = 5, the stream's
    // size. The loop runs only on a non-empty stream, so size() - 1 cannot wrap.
    const std::size_t end = std::min(stream.find('\n', start), stream.size() - 1) + 1;
    // A line of 300 bytes gives pieces of 128, 128 and 44. One of exactly 128 bytes gives a single
    // piece, with no empty one after it.
    for (std::size_t at = start; at < end; at += 128) {
      pieces.push_back(stream.substr(at, std::min<std::size_t>(128, end - at)));
    }
    start = end;
  }
  return pieces;
}

TEST(CApi, ATerminalGetsEveryLineAsItEndsAndNoShortWrite) {
  const Bytes site = example("site");
  Converter c;
  figconv_result result{};
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  const std::string stream = c.stream();
  // The option belongs to the converter and stays on for the rest of the test, so the last
  // comparison also shows that it does not change a collected stream.
  ASSERT_EQ(figconv_set_option(c.handle, FIGCONV_OPTION_TERMINAL, 1), FIGCONV_OK);

  Recorder recorder;
  ASSERT_EQ(figconv_set_writer(c.handle, &Recorder::write, &recorder), FIGCONV_OK);
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(recorder.taken, stream);
  EXPECT_EQ(recorder.pieces, terminalPieces(stream));

  // A count short of the piece is not looked at on a terminal: the run goes
  // on, where a file would end with error 101.
  Recorder shortOne;
  shortOne.refuseAt = 1;
  shortOne.answer = 1;
  ASSERT_EQ(figconv_set_writer(c.handle, &Recorder::write, &shortOne), FIGCONV_OK);
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.end, FIGCONV_END_NORMAL);
  // The pieces offered are compared, not those taken: the recorder counts just one byte of the
  // second piece as taken, though the run carries on as if it had gone out whole.
  EXPECT_EQ(shortOne.pieces, terminalPieces(stream));

  // The collected stream stays what it was.
  ASSERT_EQ(figconv_set_writer(c.handle, nullptr, nullptr), FIGCONV_OK);
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(c.stream(), stream);
}

std::string report(int number) {
  char text[40];
  // Three digits with leading zeros: 5 gives "005". The remainder by 256 keeps the number within
  // them, and the text of 33 characters and its final zero fit the 40 bytes.
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:0000.\r\n", number % 256);
  return text;
}

// The pieces of a run whose callback takes every piece whole.
Recorder everyPiece(const Bytes& figure, const char* name) {
  // Declared before the converter, so the converter that holds its address is destroyed first, and
  // nothing points to the recorder once it is handed to the caller.
  Recorder whole;
  Converter c;
  figconv_set_writer(c.handle, &Recorder::write, &whole);
  figconv_result result{};
  EXPECT_EQ(figconv_convert(c.handle, figure.data(), figure.size(), name, &result), FIGCONV_OK);
  EXPECT_EQ(result.status, 0);
  return whole;
}

TEST(CApi, ARefusedWriteAtEveryPositionEndsTheRunWithItsError) {
  const Bytes site = example("site");
  const Recorder whole = everyPiece(site, "site");
  struct Answer {
    const char* what;
    long answer;  // -1000: half the piece
    int error;
  };
#ifdef _WIN32
  // The system's code for a pipe that nobody reads, ERROR_NO_DATA.
  constexpr int ClosedPipe = 232;
#else
  constexpr int ClosedPipe = 160;
#endif
  // Each answer is paired with the run-time error it must end in. A short count, nothing taken and
  // a full disk share 101; a code without a number of its own falls back to 162, as EIO does.
  // -1000 never reaches the callback: it is replaced below by half the size of the piece refused.
  const Answer answers[] = {
      {"short by half", -1000, 101}, {"nothing taken", 0, 101}, {"EIO", -EIO, 162},
      {"EPIPE", -EPIPE, ClosedPipe}, {"EACCES", -EACCES, 5},    {"ENOSPC", -ENOSPC, 101},
      {"EINVAL", -EINVAL, 12},       {"ENOENT", -ENOENT, 2},    {"unknown", -100000, 162}};
  Converter c;  // one converter for every run, as a caller would keep it
  for (const Answer& a : answers) {
    for (std::size_t at = 0; at < whole.pieces.size(); ++at) {
      Recorder recorder;
      recorder.refuseAt = at;
      recorder.answer =
          a.answer == -1000 ? static_cast<long>(whole.pieces[at].size() / 2) : a.answer;
      // Set anew in each round, since the recorder of the round before is gone and the converter
      // would still hold its address.
      figconv_set_writer(c.handle, &Recorder::write, &recorder);
      figconv_result result{};
      ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
      const std::string where = std::string(a.what) + " at write " + std::to_string(at);
      // A last piece below 128 bytes is what was left in the buffer at the end. A last piece of
      // exactly 128 is a full buffer and is checked like the others.
      if (at + 1 == whole.pieces.size() && whole.pieces[at].size() < 128) {
        // The rest handed over at the end of the run: as figconv does, no
        // check follows it, and the run ends normally.
        EXPECT_EQ(result.end, FIGCONV_END_NORMAL) << where;
        EXPECT_EQ(result.status, 0) << where;
        EXPECT_EQ(recorder.pieces.size(), at + 1) << where;
        // Although the run ends normally, the count leaves out what the callback did not take.
        // Comparing it with the stream's expected length is how a caller could notice the loss
        // here.
        EXPECT_EQ(result.bytes_written, recorder.taken.size()) << where;
        continue;
      }
      EXPECT_EQ(result.end, FIGCONV_END_RUNTIME_ERROR) << where;
      EXPECT_EQ(result.error_number, a.error) << where;
      EXPECT_EQ(result.status, a.error) << where;
      // The pieces up to it as they were; then at most the rest of the
      // line in progress (as figconv finishes it), and the report, whole.
      ASSERT_GE(recorder.pieces.size(), at + 2) << where;
      ASSERT_LE(recorder.pieces.size(), at + 3) << where;
      for (std::size_t i = 0; i <= at; ++i) EXPECT_EQ(recorder.pieces[i], whole.pieces[i]) << where;
      if (recorder.pieces.size() == at + 3) {
        EXPECT_LT(recorder.pieces[at + 1].size(), 128u) << where;
      }
      // The report goes through the same callback that refused a piece. The recorder refuses a
      // single index, so it takes the report whole, and bytes_written counts it too.
      EXPECT_EQ(recorder.pieces.back(), report(a.error)) << where;
      EXPECT_EQ(result.bytes_written, recorder.taken.size()) << where;
    }
  }
}

TEST(CApi, CancellingAtEveryPositionEndsAsAnInterruptWithNoReport) {
  const Bytes site = example("site");
  const Recorder whole = everyPiece(site, "site");
  Converter c;
  figconv_result result{};
  for (std::size_t at = 0; at < whole.pieces.size(); ++at) {
    Recorder recorder;
    recorder.refuseAt = at;
    recorder.answer = FIGCONV_WRITE_CANCEL;
    figconv_set_writer(c.handle, &Recorder::write, &recorder);
    ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
    // This holds for the last piece as well, where an error or a short count would have let the
    // run end normally: a cancel is heeded at every write.
    EXPECT_EQ(result.end, FIGCONV_END_INTERRUPTED) << at;
    EXPECT_EQ(result.status, 255) << at;
    EXPECT_EQ(result.error_number, 0) << at;
    EXPECT_EQ(recorder.pieces.size(), at + 1) << "no call after the cancel, at " << at;
    // The pieces before the cancel are full ones, and the cancelled piece counts for nothing: a
    // cancel at index 3 leaves 3 * 128 = 384 bytes.
    EXPECT_EQ(result.bytes_written, 128u * at) << at;
  }
  // The next run of the same converter is not cancelled.
  Recorder again;
  figconv_set_writer(c.handle, &Recorder::write, &again);
  ASSERT_EQ(figconv_convert(c.handle, site.data(), site.size(), "site", &result), FIGCONV_OK);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(again.pieces, whole.pieces);
}

// A figure of some size, whose ordering moves records of every layer.
Bytes largeFigure() {
  // The 3000 here is the number of lines that the loop writes; change both together.
  std::string description = "countline \"3000,0,0,0,\"\n";
  for (int i = 0; i < 3000; ++i) {
    description += "line x1=" + std::to_string(i) + " ly=" + std::to_string(i % 7) +
                   " lc=" + std::to_string(i % 3) + "\n";
  }
  return figtest::buildFigure(description);
}

TEST(CApi, ConvertersOnThreadsSideBySideGiveTheSameStreams) {
  const Bytes site = example("site");
  const Bytes large = largeFigure();
  std::string expectedSite;
  std::string expectedLarge;
  {
    // The expected streams are made before any thread starts, by a converter that is freed at the
    // end of this block, so no conversion runs beside them.
    Converter c;
    figconv_result result{};
    figconv_convert(c.handle, site.data(), site.size(), "site", &result);
    expectedSite = c.stream();
    figconv_convert(c.handle, large.data(), large.size(), "large", &result);
    expectedLarge = c.stream();
  }
  std::vector<std::thread> threads;
  // One counter for each thread, made before they start. The threads write to different elements
  // and the vector is not resized meanwhile, so no lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is captured by
    // reference, which holds because the threads only read the figures and expected streams and
    // are joined before these go out of scope.
    threads.emplace_back([&, t] {
      Converter c;
      figconv_result result{};
      for (int round = 0; round < 20; ++round) {
        // The two figures alternate on one converter, so anything left over from one would show in
        // the stream of the other as well as any mixing between threads.
        figconv_convert(c.handle, site.data(), site.size(), "site", &result);
        if (c.stream() != expectedSite) ++failures[static_cast<std::size_t>(t)];
        figconv_convert(c.handle, large.data(), large.size(), "large", &result);
        if (c.stream() != expectedLarge) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  // Joining comes before the counters are read, and before the vector is destroyed: destroying a
  // thread that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The summary of a run through the tree calls counts every problem, as
// figtool batch's "(N in all)" does, and names the first ten.
TEST(CApi, ATreeRunCountsEveryProblemAndNamesTheFirstTen) {
  ScratchDirectory dir;
  const Bytes plan = example("plan");
  const Bytes cut(plan.begin(), plan.begin() + 450);  // ends with run-time error 100
  // The numbers run from 10 to 21, all of two digits, so the names sort in the order of their
  // numbers. Starting at 0 would put "cut10" before "cut2" and upset the list of names expected
  // below.
  for (int k = 0; k < 12; ++k) dir.write("src/cut" + std::to_string(10 + k) + ".fgz", cut);
  dir.write("src/plan.fgz", plan);
  const std::string source = dir.path() + "/src";
  const std::string output = dir.path() + "/out";
  // Two handles share the work: the holder takes the output, lists the source and finishes, while
  // the worker converts what the listing names. The listing and the rows are passed on as text
  // with a size, so the order hold, list, convert, finish has to stay.
  figconv_tree* holder = figconv_tree_create();
  figconv_tree* worker = figconv_tree_create();
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(worker, nullptr);
  int status = -1;
  ASSERT_EQ(figconv_tree_hold(holder, source.c_str(), output.c_str(), &status), FIGCONV_OK);
  const char* listing = nullptr;
  std::size_t listingSize = 0;
  ASSERT_EQ(figconv_tree_list(holder, 0, &listing, &listingSize), FIGCONV_OK);
  const char* rows = nullptr;
  std::size_t rowsSize = 0;
  ASSERT_EQ(figconv_tree_convert(worker, source.c_str(), output.c_str(), listing, listingSize, 0,
                                 &rows, &rowsSize),
            FIGCONV_OK);
  const std::string converted(rows, rowsSize);
  figconv_tree_summary summary{};
  ASSERT_EQ(figconv_tree_finish(holder, converted.data(), converted.size(), &summary), FIGCONV_OK);
  EXPECT_EQ(summary.problems, 12u);
  EXPECT_EQ(summary.by_kind[2], 12u);  // runtime_error
  std::string named;
  // The names end at cut19: cut20 and cut21 are counted among the 12 problems but not named, and
  // plan.fgz is sound and appears in neither.
  for (int k = 0; k < 10; ++k) named += "cut" + std::to_string(10 + k) + ".fgz\n";
  EXPECT_EQ(figconv_tree_problems(holder), named);
  // Trees have no owning wrapper here and are freed by hand, the holder after its list of problems
  // has been compared.
  figconv_tree_free(worker);
  figconv_tree_free(holder);
#ifdef FIGTOOL_PROGRAM
  figtest::ProgramOptions options;
  options.program = FIGTOOL_PROGRAM;
  // The same source goes to another output folder, so the program does not meet the files
  // converted above. Its message must end its list with the same total, here " ... (12 in all)".
  options.arguments = {"batch", source, dir.path() + "/batch"};
  options.standardError = figtest::ErrorDestination::pipe;
  const figtest::ProgramResult batch = figtest::runToFile(options);
  EXPECT_NE(batch.errors.find(" ... (" + std::to_string(summary.problems) + " in all)"),
            std::string::npos)
      << batch.errors;
#endif
}

}  // namespace
