// The manifest of a tree's conversion, OUT/manifest.tsv: a header line, then
// one line per figure (and per folder that could not be walked), sorted by
// path in byte order, with tabs between the columns and every tab, CR, LF
// and backslash in a column escaped (manifestPath).
#pragma once

#include <string>
#include <string_view>

#include "tree/figure_step.hpp"

namespace figconv::tree {

constexpr std::string_view ManifestHeader = "path\tstatus\tbytes\tkind\treason\n";

// The row's line, with its line end: status and bytes "-" when there are
// none, reason "-" when there is none.
std::string manifestLine(const FigureRow& row);

}  // namespace figconv::tree
