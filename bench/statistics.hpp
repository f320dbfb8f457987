// Order statistics of a few hundred timings, and the summary of a paired
// comparison: each side's median and the per-pair ratios' spread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace figbench {

// The q-quantile (0 <= q <= 1) by linear interpolation between the two
// nearest order statistics; 0 for no values.
inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  if (below + 1 >= values.size()) return values.back();
  const double fraction = at - static_cast<double>(below);
  return values[below] + fraction * (values[below + 1] - values[below]);
}

inline double median(const std::vector<double>& values) { return quantile(values, 0.5); }

struct PairedSummary {
  std::size_t pairs = 0;
  double medianA = 0;  // seconds
  double medianB = 0;
  double ratio = 0;  // the median of the pairs' a / b
  double ratioQ1 = 0, ratioQ3 = 0;
  double ratioMin = 0, ratioMax = 0;
};

inline PairedSummary summarise(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  PairedSummary s;
  s.pairs = ratios.size();
  s.medianA = median(a);
  s.medianB = median(b);
  s.ratio = median(ratios);
  s.ratioQ1 = quantile(ratios, 0.25);
  s.ratioQ3 = quantile(ratios, 0.75);
  s.ratioMin = quantile(ratios, 0);
  s.ratioMax = quantile(ratios, 1);
  return s;
}

}  // namespace figbench
