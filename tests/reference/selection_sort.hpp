// The ordering written out step by step as it is defined, for the tests and
// the benchmarks to hold the fast one against: the candidate copied out, the
// strictly-less scan over the rest, and the exchange, over positions 1 to n
// (element 0 unused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "figure/figure_tables.hpp"

namespace figconv::reference {

// Sorts records[1..n] by key[1..n], both indexed alike; `strings`, when
// given, move with the records.
template <typename Record>
void selectionSort(std::vector<Record>& record, std::vector<std::int16_t>& key, std::size_t n,
                   std::vector<TextString>* strings = nullptr) {
  for (std::size_t i = 1; i + 1 <= n; ++i) {
    Record candidate = record[i];
    TextString candidateString = strings ? (*strings)[i] : TextString{};
    std::int16_t bestKey = key[i];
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

}  // namespace figconv::reference
