// Shared by the ordering benchmarks: every table at capacity with random
// attribute bytes, and the selection sort written out literally -- copy the
// candidate, scan for a strictly smaller key, exchange -- whose exchanges
// orderTables reproduces in O(n log n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "figure/figure_tables.hpp"
#include "ordering/attribute_ordering.hpp"
#include "reference/selection_sort.hpp"

namespace figbench {

// Four tables of 32767 records, every byte of every record drawn from 0 to
// 255, texts with strings of 0 to 39 random bytes.
inline std::unique_ptr<figconv::FigureTables> randomFullTables() {
  auto t = std::make_unique<figconv::FigureTables>();
  t->lines.resize(figconv::MaxLines + 1);
  t->circles.resize(figconv::MaxCircles + 1);
  t->points.resize(figconv::MaxPoints + 1);
  t->texts.resize(figconv::MaxTexts + 1);
  t->textStrings.resize(figconv::MaxTexts + 1);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byteDist(0, 255);
  auto byte = [&] { return static_cast<std::uint8_t>(byteDist(rng)); };
  for (std::size_t i = 1; i <= figconv::MaxLines; ++i) {
    for (auto& b : t->lines[i].bytes) b = byte();
  }
  for (std::size_t i = 1; i <= figconv::MaxCircles; ++i) {
    for (auto& b : t->circles[i].bytes) b = byte();
  }
  for (std::size_t i = 1; i <= figconv::MaxPoints; ++i) {
    for (auto& b : t->points[i].bytes) b = byte();
  }
  for (std::size_t i = 1; i <= figconv::MaxTexts; ++i) {
    for (auto& b : t->texts[i].bytes) b = byte();
    t->textStrings[i].length = static_cast<std::uint8_t>(i % 40);
    for (auto& b : t->textStrings[i].bytes) b = byte();
  }
  t->lineCount = static_cast<std::int16_t>(figconv::MaxLines);
  t->circleCount = static_cast<std::int16_t>(figconv::MaxCircles);
  t->pointCount = static_cast<std::int16_t>(figconv::MaxPoints);
  t->textCount = static_cast<std::int16_t>(figconv::MaxTexts);
  return t;
}

// The selection sort of records 1 to count, keys computed once into key
// (at least count + 1 entries); strings, when given, move with the records.
template <typename Record>
void literalSelectionSort(std::vector<Record>& record, std::int16_t count,
                          std::vector<figconv::AttributeKey>& key,
                          std::vector<figconv::TextString>* strings) {
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  for (std::size_t i = 1; i <= n; ++i) key[i] = figconv::attributeKey(record[i]);
  figconv::reference::selectionSort(record, key, n, strings);
}

// The four tables in orderTables' order, each by the literal selection sort.
inline void literalSelectionSortAll(figconv::FigureTables& t) {
  std::vector<figconv::AttributeKey> key(figconv::MaxOrderedRecords + 1);
  literalSelectionSort(t.lines, t.lineCount, key, nullptr);
  literalSelectionSort(t.circles, t.circleCount, key, nullptr);
  literalSelectionSort(t.points, t.pointCount, key, nullptr);
  literalSelectionSort(t.texts, t.textCount, key, &t.textStrings);
}

}  // namespace figbench
