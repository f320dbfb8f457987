// fuzz_seed_corpus OUTPUT SOURCE...: writes the fuzzers' seed inputs.
//
// OUTPUT/conversion gets, for every figure description found, the figure
// under a handful of command lines, placements, kinds of standard output and
// faults, and the figure cut short at a few places. Descriptions come from
// the SOURCE files: a file ending in .fig is one description; any other file
// (a test source) is searched for string literals, raw or quoted, that hold a
// count line. A few descriptions of malformed figures are built in.
// OUTPUT/real_field gets the memory images of interesting 80-bit values.
// OUTPUT/archive gets LHA archives of every header level, ZIP archives (names
// in code page 932 and UTF-8, a damaged and an encrypted member) and ustar
// archives (folders, links, names that are refused) holding a few of the
// figures.
// OUTPUT/figures gets every figure that the conversion seeds hold, whole and
// cut, as a plain figure file NAME.fgz: the seeds of the inspection fuzzer,
// and the figures whose streams the cross builds compare (scripts/test-cross).
//
// Each seed is named after a hash of its bytes, so running the builder again
// rewrites the same files.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "conversion_input.hpp"
#include "figure_builder.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Figures that the tests' fixtures do not reach: counts at their limits and
// in every accepted form, offsets that wrap around, overlong strings,
// infinities and NaNs among the reals.
std::vector<std::string> builtInDescriptions() {
  std::vector<std::string> descriptions = {
      R"(countline "32767,32767,32767,32767,"
       line x1=1
       circle real1=2
       point x=3
       text x1=4)",
      R"(countline "$3, -1,+1,$0002,tail"
       line ly=16 lc=255 lt=128 flagsA=0xFF flagsB=0xFF
       line ly=255 lc=0 lt=0 flagsB=0x80
       line ly=128 lc=17 flagsB=0x20
       point ly=200 pn=255 flags=0xFF
       text kind=0x44 offset=-32768
       text kind=0x00 sub=0x82 offset=-32767
       bytes "0123456789"
       string "\x82\xa0\x95\x5c")",
      R"(countline "2,1,2,2,"
       line x1=0x7F800000 y1=0xFF800000 x2=0x7FC00000 y2=0x00000001
       line x1=0x7F7FFFFF y1=0x80000000 x2=0x00800000 y2=0x807FFFFF
       circle real1=0x7FA00000 fixed1=2147483647 fixed2=-2147483648 scaled=-32768 fixed3=80908614 flags=0xE0
       point x=0x7F800000 y=-0 flags=0x40
       point x=1e-45 y=3.4028235e38
       text x1=0x7F800000 x2=0x7F800000 y1=0xFF800000 y2=0x7F800000 kind=0x50
       text x1=-1e30 x2=1e30 kind=0x80
       string "\r\n\"\x00\xff"
       string "\x00")",
      R"(countline "1,0,0,0,")",
      R"(countline "0,0,0,1,"
       text)",
      R"(header-a "1,1,1,1,"
       countline "1,2")",
      R"(countline "3;0,1,2,3,"
       circle
       circle
       point
       point
       text
       text
       text
       string "x"
       string "y"
       string "z")",
  };
  // Enough records for each group to take several chunks of formatted
  // lines, on changing layers and attributes.
  std::string many = "countline \"2100,2000,2000,2100,\"\n";
  for (int i = 0; i < 2100; ++i) {
    many += "line x1=" + std::to_string(i) + " y2=-" + std::to_string(i % 97) +
            ".5 ly=" + std::to_string(i % 7) + " lc=" + std::to_string(i / 13 % 4) + "\n";
  }
  for (int i = 0; i < 2000; ++i) {
    many += "circle real1=" + std::to_string(i) + " fixed1=" + std::to_string(i * 4099) +
            " scaled=" + std::to_string(i - 500) + " ly=" + std::to_string(i % 3) + "\n";
  }
  for (int i = 0; i < 2000; ++i) {
    many += "point x=" + std::to_string(i) + " pn=" + std::to_string(i / 50) + "\n";
  }
  for (int i = 0; i < 2100; ++i) {
    many += "text y1=" + std::to_string(i) + " x2=1 cn=" + std::to_string(i % 5) + "\n";
  }
  for (int i = 0; i < 2100; ++i) many += "string \"t" + std::to_string(i) + "\"\n";
  descriptions.push_back(many);
  // Strings of more than 255 bytes: one before the last, and the last.
  descriptions.push_back(
      "countline \"0,0,0,3,\"\ntext offset=0\ntext offset=301\ntext offset=302\n"
      "string \"" +
      std::string(300, 'A') + "\"\nstring \"\"\nstring \"" + std::string(300, 'B') + "\"\n");
  return descriptions;
}

struct Scenario {
  std::uint8_t commandLine;
  figfuzz::Placement placement;
  bool characterDevice;
  int directoryNumber;
  std::uint8_t faultKind;  // the byte that decodes to the kind (see conversion_input.hpp)
  std::uint8_t operation;  // operation + 6 * (call - 1)
  std::uint8_t parameter;
};

constexpr std::uint8_t NoFault = 0, Fail = 3, Shorten = 4, Interrupt = 5, Capacity = 6, EndFile = 7;
constexpr std::uint8_t Query = 0, Read = 2, EndOfFile = 3, Close = 4, Write = 5;

std::uint8_t call(std::uint8_t operation, int nth) {
  return static_cast<std::uint8_t>(operation + 6 * (nth - 1));
}

const Scenario scenarios[] = {
    {0, figfuzz::Placement::current, false, 1, NoFault, 0, 0},
    {0, figfuzz::Placement::current, true, 1, NoFault, 0, 0},
    {1, figfuzz::Placement::numbered, false, 10, NoFault, 0, 0},
    {3, figfuzz::Placement::numberedBehindDirectories, false, 3, NoFault, 0, 0},
    {4, figfuzz::Placement::currentAndNumbered, true, 1, Fail, call(Query, 1), 0},
    {0, figfuzz::Placement::current, false, 1, Fail, call(Write, 2), 5},
    {0, figfuzz::Placement::current, true, 1, Shorten, call(Write, 3), 2},
    {2, figfuzz::Placement::current, false, 1, Interrupt, call(Write, 1), 50},
    {0, figfuzz::Placement::current, false, 1, Capacity, 0, 20},
    {0, figfuzz::Placement::numbered, false, 2, Fail, call(Close, 1), 161},
    {5, figfuzz::Placement::current, false, 1, EndFile, call(Read, 1), 250},
    {0, figfuzz::Placement::current, false, 1, Fail, call(EndOfFile, 1), 99},
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The contents of a C++ quoted literal, its escapes resolved.
std::string unescapeLiteral(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out.push_back(body[i]);
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      case 'x': {
        unsigned value = 0;
        std::size_t digits = 0;
        while (i + 1 < body.size() && digits < 2 &&
               std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
          const char d = body[++i];
          value = value * 16 + static_cast<unsigned>(
                                   std::isdigit(static_cast<unsigned char>(d))
                                       ? d - '0'
                                       : (std::tolower(static_cast<unsigned char>(d)) - 'a' + 10));
          ++digits;
        }
        out.push_back(static_cast<char>(value));
        break;
      }
      default: out.push_back(c); break;
    }
  }
  return out;
}

// The string literals of a source file that look like figure descriptions.
std::vector<std::string> descriptionsIn(const std::string& source) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < source.size()) {
    if (source.compare(i, 2, "R\"") == 0) {
      const std::size_t open = source.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string closing = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const std::size_t close = source.find(closing, open + 1);
      if (close == std::string::npos) break;
      found.push_back(source.substr(open + 1, close - open - 1));
      i = close + closing.size();
    } else if (source[i] == '"') {
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != '"' && source[j] != '\n')
        j += source[j] == '\\' ? std::size_t{2} : std::size_t{1};
      if (j >= source.size()) break;
      found.push_back(unescapeLiteral(source.substr(i + 1, j - i - 1)));
      i = j + 1;
    } else if (source.compare(i, 2, "//") == 0) {
      const std::size_t end = source.find('\n', i);
      i = end == std::string::npos ? source.size() : end;
    } else if (source[i] == '\'') {
      // A character literal: skip it, so a '"' does not open a string.
      const std::size_t end = source.find('\'', i + 1 + (source[i + 1] == '\\' ? 1 : 0));
      i = end == std::string::npos ? source.size() : end + 1;
    } else {
      ++i;
    }
  }
  std::vector<std::string> descriptions;
  for (const auto& literal : found) {
    if (literal.find("countline") != std::string::npos) descriptions.push_back(literal);
  }
  return descriptions;
}

std::uint64_t hashOf(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

class CorpusWriter {
 public:
  explicit CorpusWriter(fs::path directory, const char* prefix = "seed-", const char* suffix = "")
      : directory_(std::move(directory)), prefix_(prefix), suffix_(suffix) {
    fs::create_directories(directory_);
  }
  void write(const Bytes& bytes) {
    const std::uint64_t hash = hashOf(bytes);
    if (!written_.insert(hash).second) return;
    char name[48];
    std::snprintf(name, sizeof name, "%s%016llx%s", prefix_, static_cast<unsigned long long>(hash),
                  suffix_);
    std::ofstream out(directory_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (directory_ / name).string());
  }
  std::size_t count() const { return written_.size(); }

 private:
  fs::path directory_;
  const char* prefix_;
  const char* suffix_;
  std::set<std::uint64_t> written_;
};

// The seeds of one figure; the figure and the cut figures that the seeds
// hold go to figureFiles as well.
void writeConversionSeeds(CorpusWriter& corpus, CorpusWriter& figureFiles, const Bytes& figure) {
  figureFiles.write(figure);
  for (const Scenario& s : scenarios) {
    Bytes seed = figfuzz::encodeControl(s.commandLine, s.placement, s.characterDevice,
                                        s.directoryNumber, s.faultKind, s.operation, s.parameter);
    seed.insert(seed.end(), figure.begin(), figure.end());
    corpus.write(seed);
  }
  // Cut inside the count line, inside the first record and one byte short.
  for (std::size_t cut : {std::size_t{204}, std::size_t{410}, figure.size() - 1}) {
    if (cut >= figure.size()) continue;
    const Bytes cutFigure(figure.begin(), figure.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes seed = figfuzz::encodeControl(0, figfuzz::Placement::current, false, 1, NoFault, 0, 0);
    seed.insert(seed.end(), cutFigure.begin(), cutFigure.end());
    corpus.write(seed);
    figureFiles.write(cutFigure);
  }
}

Bytes extendedImage(std::uint16_t signAndExponent, std::uint64_t significand) {
  Bytes bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(significand >> (8 * i)));
  bytes.push_back(static_cast<std::uint8_t>(signAndExponent & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(signAndExponent >> 8));
  return bytes;
}

void writeRealFieldSeeds(CorpusWriter& corpus) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  const struct {
    std::uint16_t signAndExponent;
    std::uint64_t significand;
  } values[] = {
      {0x0000, 0},                      // zero
      {0x8000, 0},                      // negative zero
      {0x0000, 1},                      // the smallest denormal
      {0x8000, top},                    // a pseudo-denormal
      {0x3FFF, top},                    // 1
      {0xBFFE, top},                    // -0.5
      {0x400F, top},                    // 65536
      {0x3F6A, top},                    // 2^-149
      {0x407E, 0xFFFFFF0000000000ull},  // the largest single
      {0x4013, 0x96B43C0000000000ull},  // 1234567.5
      {0x4013, 0x96B43BFFFFFFFFFFull},  // just below 1234567.5
      {0x4019, 0xBEBC1F6000000000ull},  // 99999995
      {0x403A, 0xDE0B6B3A76400000ull},  // 10^18
      {0x403E, 0xFFFFFFFFFFFFFFFFull},  // 2^64 - 1
      {0x7FFE, 0xFFFFFFFFFFFFFFFFull},  // the largest finite value
      {0x0001, top},                    // the smallest normal value
      {0x7FFF, top},                    // infinity
      {0xFFFF, top},                    // minus infinity
      {0x7FFF, 0xC000000000000000ull},  // a quiet NaN
      {0xFFFF, 0x8000000000000001ull},  // a signalling NaN
      {0x7FFF, 0},                      // a pseudo-infinity
      {0x3FFF, 0x4000000000000000ull},  // an unnormal
      {0x3FEE, 0xA7C5AC471B478423ull},  // about 10^-5
  };
  Bytes all;
  for (const auto& v : values) {
    const Bytes image = extendedImage(v.signAndExponent, v.significand);
    corpus.write(image);
    all.insert(all.end(), image.begin(), image.end());
  }
  corpus.write(all);
}

}  // namespace

// Archives of the figures (at most a few of them in each).
void writeArchiveSeeds(CorpusWriter& corpus, const std::vector<Bytes>& figures) {
  const std::string nihon = "\x93\xfa\x96\x7b";  // code page 932
  const std::string so = "\x83\x5c";             // its second byte is "\"
  std::vector<std::string> data;
  for (std::size_t i = 0; i < figures.size() && i < 3; ++i) {
    data.emplace_back(figures[i].begin(), figures[i].end());
  }
  while (data.size() < 3) data.emplace_back("");
  for (int level = 0; level <= 2; ++level) {
    figtest::LhaMember inFolder("d\\" + so + ".fgz", data[1], level);
    if (level == 2) {
      inFolder.name = so + ".fgz";
      inFolder.folder = "d\xff";
    }
    figtest::LhaMember wrong("crc.fgz", data[2], level);
    wrong.wrongCrc = true;
    corpus.write(figtest::buildLha({figtest::LhaMember("a.fgz", data[0], level), inFolder, wrong,
                                    figtest::LhaMember(nihon + ".fgz", data[2], level)}));
  }
  figtest::ZipMember encrypted("secret.fgz", data[0]);
  encrypted.encrypted = true;
  figtest::ZipMember wrong("crc.fgz", data[1]);
  wrong.wrongCrc = true;
  corpus.write(figtest::buildZip({figtest::ZipMember(nihon + ".fgz", data[0]),
                                  figtest::ZipMember("\xe6\x97\xa5/b.fgz", data[1], true),
                                  figtest::ZipMember("d\\" + so + "\\c.fgz", data[2]), encrypted,
                                  wrong, figtest::ZipMember("../up.fgz", data[0])}));
  figtest::TarMember link("l.fgz", "", '2');
  link.link = "a.fgz";
  corpus.write(figtest::buildTar(
      {figtest::TarMember("a.fgz", data[0]), figtest::TarMember("d/", "", '5'),
       figtest::TarMember("d/b.fgz", data[1]), link, figtest::TarMember("/abs.fgz", data[2]),
       figtest::TarMember("a.fgz", data[2]), figtest::TarMember("c.fgz", "", '3')}));
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_seed_corpus OUTPUT SOURCE...\n";
    return 2;
  }
  try {
    const fs::path output = argv[1];
    CorpusWriter conversion(output / "conversion");
    CorpusWriter realField(output / "real_field");
    CorpusWriter figureFiles(output / "figures", "figure-", ".fgz");
    std::vector<std::string> descriptions = builtInDescriptions();
    for (int i = 2; i < argc; ++i) {
      const fs::path source = argv[i];
      const std::string text = readText(source);
      if (source.extension() == ".fig") {
        descriptions.push_back(text);
      } else {
        for (auto& d : descriptionsIn(text)) descriptions.push_back(std::move(d));
      }
    }
    std::size_t figures = 0;
    std::vector<Bytes> built;
    for (const auto& description : descriptions) {
      Bytes figure;
      try {
        figure = figtest::buildFigure(description);
      } catch (const std::exception&) {
        continue;  // a literal that only looks like a description
      }
      ++figures;
      writeConversionSeeds(conversion, figureFiles, figure);
      if (built.size() < 3) built.push_back(figure);
    }
    writeRealFieldSeeds(realField);
    CorpusWriter archives(output / "archive");
    writeArchiveSeeds(archives, built);
    std::cout << "fuzz_seed_corpus: " << figures << " figures, " << conversion.count()
              << " conversion seeds, " << realField.count() << " real-field seeds, "
              << figureFiles.count() << " figure files, " << archives.count() << " archives in "
              << output.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "fuzz_seed_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
