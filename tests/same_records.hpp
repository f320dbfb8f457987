// Whether two sets of tables hold the same records in the same order: the
// counts, records 1 to each table's count, which both must hold, and the
// texts' strings with them. Positions past the counts are not looked at
// (reused tables keep there what an earlier figure left).
#pragma once

#include <algorithm>
#include <cstddef>

#include "figure/figure_tables.hpp"

namespace figtest {

template <typename Table, typename Same>
bool sameUpToCount(const Table& a, const Table& b, int count, Same same) {
  for (int i = 1; i <= count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at >= a.size() || at >= b.size()) return false;
    if (!same(a[at], b[at])) return false;
  }
  return true;
}

inline bool sameRecordsInOrder(const figconv::FigureTables& a, const figconv::FigureTables& b) {
  if (a.lineCount != b.lineCount || a.circleCount != b.circleCount ||
      a.pointCount != b.pointCount || a.textCount != b.textCount) {
    return false;
  }
  const auto sameBytes = [](const auto& x, const auto& y) { return x.bytes == y.bytes; };
  const auto sameString = [](const figconv::TextString& x, const figconv::TextString& y) {
    return x.length == y.length &&
           std::equal(x.bytes.begin(), x.bytes.begin() + x.length, y.bytes.begin());
  };
  return sameUpToCount(a.lines, b.lines, a.lineCount, sameBytes) &&
         sameUpToCount(a.circles, b.circles, a.circleCount, sameBytes) &&
         sameUpToCount(a.points, b.points, a.pointCount, sameBytes) &&
         sameUpToCount(a.texts, b.texts, a.textCount, sameBytes) &&
         sameUpToCount(a.textStrings, b.textStrings, a.textCount, sameString);
}

}  // namespace figtest
