/*
 * Joins a row's five columns with tabs; the listed path goes in as it stands, so it must already
 * be escaped, while the reason is escaped here.
 */
#include "tree/manifest.hpp"

#include "tree/names.hpp"

namespace figconv::tree {

std::string manifestLine(const FigureRow& row) {
  std::string line = row.listedPath;
  line += '\t';
  line += row.status < 0 ? std::string("-") : std::to_string(row.status);
  line += '\t';
  line += row.bytes < 0 ? std::string("-") : std::to_string(row.bytes);
  line += '\t';
  line += kindName(row.kind);
  line += '\t';
  line += row.reason.empty() ? std::string("-") : manifestPath(row.reason);
  line += '\n';
  return line;
}

}  // namespace figconv::tree
