// Ordering full tables: orderTables against the plain selection sort whose
// exchanges it reproduces, on the same random figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "figure/figure_tables.hpp"
#include "ordering/attribute_ordering.hpp"

namespace {

using figconv::AttributeKey;
using figconv::FigureTables;

// Every table at capacity, attribute bytes drawn from every value.
const FigureTables& randomFigure() {
  static const std::unique_ptr<FigureTables> figure = [] {
    auto t = std::make_unique<FigureTables>();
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
  }();
  return *figure;
}

void copyLines(const FigureTables& from, FigureTables& to) {
  std::copy(from.lines.begin(), from.lines.end(), to.lines.begin());
  to.lineCount = from.lineCount;
  to.circleCount = to.pointCount = to.textCount = 0;
}

void copyAll(const FigureTables& from, FigureTables& to) {
  std::copy(from.lines.begin(), from.lines.end(), to.lines.begin());
  std::copy(from.circles.begin(), from.circles.end(), to.circles.begin());
  std::copy(from.points.begin(), from.points.end(), to.points.begin());
  std::copy(from.texts.begin(), from.texts.end(), to.texts.begin());
  std::copy(from.textStrings.begin(), from.textStrings.end(), to.textStrings.begin());
  to.lineCount = from.lineCount;
  to.circleCount = from.circleCount;
  to.pointCount = from.pointCount;
  to.textCount = from.textCount;
}

// The selection sort as plainly written: copy the candidate, scan for a
// strictly smaller key, exchange. Positions 1 to n.
template <typename Record>
void selectionSort(std::vector<Record>& record, std::int16_t count, std::vector<AttributeKey>& key,
                   std::vector<figconv::TextString>* strings) {
  if (count <= 0) {
    return;
  }
  const auto n = static_cast<std::size_t>(count);
  for (std::size_t i = 1; i <= n; ++i) {
    key[i] = figconv::attributeKey(record[i]);
  }
  for (std::size_t i = 1; i < n; ++i) {
    Record candidate = record[i];
    figconv::TextString candidateString = strings ? (*strings)[i] : figconv::TextString{};
    AttributeKey bestKey = key[i];
    std::size_t bestPosition = i;
    for (std::size_t j = i + 1; j <= n; ++j) {
      if (key[j] < bestKey) {
        candidate = record[j];
        if (strings) candidateString = (*strings)[j];
        bestKey = key[j];
        bestPosition = j;
      }
    }
    record[bestPosition] = record[i];
    record[i] = candidate;
    if (strings) {
      (*strings)[bestPosition] = (*strings)[i];
      (*strings)[i] = candidateString;
    }
    key[bestPosition] = key[i];
    key[i] = bestKey;
  }
}

void selectionSortAll(FigureTables& t, std::vector<AttributeKey>& key) {
  selectionSort(t.lines, t.lineCount, key, nullptr);
  selectionSort(t.circles, t.circleCount, key, nullptr);
  selectionSort(t.points, t.pointCount, key, nullptr);
  selectionSort(t.texts, t.textCount, key, &t.textStrings);
}

std::unique_ptr<FigureTables> workTables() { return std::make_unique<FigureTables>(); }

void BM_OrderOneFullTable(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  auto work = workTables();
  for (auto _ : state) {
    state.PauseTiming();
    copyLines(source, *work);
    state.ResumeTiming();
    figconv::orderTables(*work);
    benchmark::DoNotOptimize(work->lines.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OrderOneFullTable)->Unit(benchmark::kMillisecond);

void BM_OrderFourFullTables(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  auto work = workTables();
  for (auto _ : state) {
    state.PauseTiming();
    copyAll(source, *work);
    state.ResumeTiming();
    figconv::orderTables(*work);
    benchmark::DoNotOptimize(work->lines.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OrderFourFullTables)->Unit(benchmark::kMillisecond);

// The exchange plan alone, on the line table's keys.
void BM_TournamentKeysOnly(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  std::vector<AttributeKey> original(figconv::MaxLines);
  for (std::size_t i = 0; i < original.size(); ++i) {
    original[i] = figconv::attributeKey(source.lines[i + 1]);
  }
  std::vector<AttributeKey> keys(original.size());
  figconv::SelectionTournament tournament;
  std::size_t exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    keys = original;
    state.ResumeTiming();
    tournament.run(keys.data(), keys.size(), [&](std::size_t, std::size_t) { ++exchanges; });
    benchmark::DoNotOptimize(keys.data());
  }
  benchmark::DoNotOptimize(exchanges);
}
BENCHMARK(BM_TournamentKeysOnly)->Unit(benchmark::kMillisecond);

void BM_SelectionSortOneFullTable(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  auto work = workTables();
  std::vector<AttributeKey> key(figconv::MaxOrderedRecords + 1);
  for (auto _ : state) {
    state.PauseTiming();
    copyLines(source, *work);
    state.ResumeTiming();
    selectionSortAll(*work, key);
    benchmark::DoNotOptimize(work->lines.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SelectionSortOneFullTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectionSortFourFullTables(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  auto work = workTables();
  std::vector<AttributeKey> key(figconv::MaxOrderedRecords + 1);
  for (auto _ : state) {
    state.PauseTiming();
    copyAll(source, *work);
    state.ResumeTiming();
    selectionSortAll(*work, key);
    benchmark::DoNotOptimize(work->lines.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SelectionSortFourFullTables)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
