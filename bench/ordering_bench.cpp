// Ordering full tables: orderTables against the plain selection sort whose
// exchanges it reproduces, on the same random figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "ordering_fixture.hpp"

namespace {

using figconv::AttributeKey;
using figconv::FigureTables;

// Built on first use and then shared as const, so the benchmarks here all start from the same
// records.
const FigureTables& randomFigure() {
  static const std::unique_ptr<FigureTables> figure = figbench::randomFullTables();
  return *figure;
}

// The other tables are emptied by their counts alone; the literal sort, for one, returns at once
// for a count of 0.
void copyLines(const FigureTables& from, FigureTables& to) {
  to.lines = from.lines;
  to.lineCount = from.lineCount;
  to.circleCount = to.pointCount = to.textCount = 0;
}

void copyAll(const FigureTables& from, FigureTables& to) { to = from; }

std::unique_ptr<FigureTables> workTables() { return std::make_unique<FigureTables>(); }

// Orders a fresh copy of the random figure, made by copy, in every iteration.
template <typename Copy, typename Order>
void orderCopies(benchmark::State& state, Copy copy, Order order) {
  const FigureTables& source = randomFigure();
  // One work figure serves all iterations, so later copies can reuse the memory its vectors
  // already hold.
  auto work = workTables();
  for (auto _ : state) {
    // Ordering changes the tables in place, so each iteration needs the unsorted records back; the
    // copy is kept out of the time.
    state.PauseTiming();
    copy(source, *work);
    state.ResumeTiming();
    order(*work);
    // Together these make the ordered records count as used, so the compiler cannot drop the
    // writes.
    benchmark::DoNotOptimize(work->lines.data());
    benchmark::ClobberMemory();
  }
}

void orderFast(FigureTables& t) { figconv::orderTables(t); }

void BM_OrderOneFullTable(benchmark::State& state) { orderCopies(state, copyLines, orderFast); }
BENCHMARK(BM_OrderOneFullTable)->Unit(benchmark::kMillisecond);

void BM_OrderFourFullTables(benchmark::State& state) { orderCopies(state, copyAll, orderFast); }
BENCHMARK(BM_OrderFourFullTables)->Unit(benchmark::kMillisecond);

// The exchange plan alone over a copy of original in every iteration.
void replayKeys(benchmark::State& state, const std::vector<AttributeKey>& original) {
  std::vector<AttributeKey> keys(original.size());
  figconv::SelectionReplay replay;
  std::size_t exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    keys = original;
    state.ResumeTiming();
    replay.run(keys.data(), keys.size(), [&](std::size_t, std::size_t) { ++exchanges; });
    benchmark::DoNotOptimize(keys.data());
  }
  benchmark::DoNotOptimize(exchanges);
}

// The exchange plan alone, on the line table's keys.
void BM_ReplayKeysOnly(benchmark::State& state) {
  const FigureTables& source = randomFigure();
  std::vector<AttributeKey> original(figconv::MaxLines);
  for (std::size_t i = 0; i < original.size(); ++i) {
    original[i] = figconv::attributeKey(source.lines[i + 1]);
  }
  replayKeys(state, original);
}
BENCHMARK(BM_ReplayKeysOnly)->Unit(benchmark::kMillisecond);

// The exchange plan on 32767 keys of other shapes, none of which may take
// quadratic time: 4 keys at random (a real figure's few layers and colours),
// all equal, descending, two keys alternating, and 181 keys of 181 records
// each at random (the most work for putting the keys' positions in order).
void BM_ReplayKeyShapes(benchmark::State& state) {
  const auto shape = state.range(0);
  const char* const names[] = {"4 keys", "all equal", "descending", "alternating", "181 keys"};
  state.SetLabel(names[shape]);
  std::mt19937 rng(31);
  std::vector<AttributeKey> original(figconv::MaxOrderedRecords);
  for (std::size_t i = 0; i < original.size(); ++i) {
    const auto position = static_cast<int>(i);
    int key = 0;
    switch (shape) {
      case 0: key = static_cast<int>(rng() % 4) * 4096 - 5000; break;
      case 1: key = 7; break;
      case 2: key = 32767 - 2 * position; break;
      case 3: key = position % 2 == 0 ? 2 : 1; break;
      default: key = static_cast<int>(rng() % 181); break;
    }
    original[i] = static_cast<AttributeKey>(key);
  }
  replayKeys(state, original);
}
BENCHMARK(BM_ReplayKeyShapes)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_SelectionSortOneFullTable(benchmark::State& state) {
  orderCopies(state, copyLines, figbench::literalSelectionSortAll);
}
// The iterations are fixed because the scan is quadratic: 32767 records need 32767 * 32766 / 2,
// about 537 million, key comparisons.
BENCHMARK(BM_SelectionSortOneFullTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectionSortFourFullTables(benchmark::State& state) {
  orderCopies(state, copyAll, figbench::literalSelectionSortAll);
}
// Four full tables come to about 2.1 billion comparisons an iteration, hence the still smaller
// count.
BENCHMARK(BM_SelectionSortFourFullTables)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
