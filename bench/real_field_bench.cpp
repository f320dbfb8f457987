// The real-number text form on widened singles: the integer-only software
// arithmetic next to the same algorithm on the hardware's 80-bit long
// double (where there is one), on the same 4096 inputs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "extended/extended.hpp"
#include "output/real_field.hpp"
#include "reference/long_double_real_field.hpp"

namespace {

constexpr std::size_t Inputs = 4096;

// Finite singles across the whole range, denormals and zeros included,
// with random signs; fixed seed so every run sees the same inputs.
const std::array<std::uint32_t, Inputs>& singleInputs() {
  static const std::array<std::uint32_t, Inputs> inputs = [] {
    std::array<std::uint32_t, Inputs> bits{};
    std::mt19937_64 random(20240601);
    for (std::uint32_t& b : bits) {
      do {
        b = static_cast<std::uint32_t>(random());
      } while ((b & 0x7F800000u) == 0x7F800000u);
    }
    return bits;
  }();
  return inputs;
}

void softwareFormatRealField(benchmark::State& state) {
  std::array<figconv::Extended, Inputs> values;
  for (std::size_t i = 0; i < Inputs; ++i) values[i] = figconv::widenSingle(singleInputs()[i]);
  std::size_t i = 0;
  for (auto _ : state) {
    figconv::RealField field = figconv::formatRealField(values[i]);
    benchmark::DoNotOptimize(field);
    i = (i + 1) % Inputs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(softwareFormatRealField);

void softwareWidenAndFormat(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    figconv::RealField field = figconv::formatRealField(figconv::widenSingle(singleInputs()[i]));
    benchmark::DoNotOptimize(field);
    i = (i + 1) % Inputs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(softwareWidenAndFormat);

#ifdef FIGCONV_HAVE_X87_LONG_DOUBLE
// The long double version is header-only; calling it through a function
// that is not inlined gives it the same call and return as the library's
// formatRealField, so that the two loops differ only in the conversion.
__attribute__((noinline)) std::array<char, 15> longDoubleField(long double value) {
  return figconv::reference::formatRealField(value);
}

void longDoubleFormatRealField(benchmark::State& state) {
  figconv::reference::ExtendedPrecisionScope precision;
  std::array<long double, Inputs> values;
  for (std::size_t i = 0; i < Inputs; ++i) {
    float single;
    std::memcpy(&single, &singleInputs()[i], 4);
    values[i] = single;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    std::array<char, 15> field = longDoubleField(values[i]);
    benchmark::DoNotOptimize(field);
    i = (i + 1) % Inputs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(longDoubleFormatRealField);

void longDoubleWidenAndFormat(benchmark::State& state) {
  figconv::reference::ExtendedPrecisionScope precision;
  std::size_t i = 0;
  for (auto _ : state) {
    float single;
    std::memcpy(&single, &singleInputs()[i], 4);
    std::array<char, 15> field = longDoubleField(single);
    benchmark::DoNotOptimize(field);
    i = (i + 1) % Inputs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(longDoubleWidenAndFormat);
#endif

}  // namespace
