// The figures the whole-program comparisons run on, made with the fixture
// builder from descriptions drawn with fixed seeds, so every run of the
// benchmarks converts the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace figbench {

// The largest figure there can be: all four counts 32767, random bytes for
// every attribute and flag, random coordinates, and 255-byte strings.
std::vector<std::uint8_t> fullFigure();

// A figure at the old program's capacity: 900 lines, 300 circles, 100
// points and 100 texts, drawn as the full one is, with 255-byte strings.
std::vector<std::uint8_t> capacityFigure();

// Large figure number index: 2,600 lines, 1,700 circles, 1,000 points and
// 500 texts with strings of random lengths below 40, drawn from a seed of
// its own (about 570 KB of stream).
std::vector<std::uint8_t> largeFigure(std::size_t index);

// Writes count figures of mixed sizes (1 to about 400 records, most of them
// small) below root, in a tree three levels deep with figures on every
// level, and returns the directories that hold them, relative to root
// ("." for root itself).
std::vector<std::string> writeFigureTree(const std::string& root, std::size_t count);

// Writes bytes to path, replacing the file; throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace figbench
