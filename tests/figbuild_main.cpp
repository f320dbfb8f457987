// figbuild DESCRIPTION OUTPUT: writes the figure file that a description
// describes (see figure_builder.hpp for the description's form).
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "figure_builder.hpp"

// Exits with 2 for a wrong number of arguments, and with 1 when reading, building or writing
// fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: figbuild DESCRIPTION OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "figbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream description;
  description << in.rdbuf();
  try {
    const auto bytes = figtest::buildFigure(description.str());
    // Opened only after the build has succeeded, so a description that is refused leaves an
    // existing output file as it was.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well, since the stream then stays in its failed state through the
    // write.
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "figbuild: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
