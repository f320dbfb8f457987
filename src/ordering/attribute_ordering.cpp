#include "ordering/attribute_ordering.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace figconv {

namespace {

// High * 256 + low * 16 + lowest, in 16 bits with wrap-around.
AttributeKey packKey(std::uint8_t high, std::uint8_t low, std::uint8_t lowest) {
  const auto sum = static_cast<unsigned>(high) * 256u + static_cast<unsigned>(low) * 16u +
                   static_cast<unsigned>(lowest);
  return static_cast<AttributeKey>(static_cast<std::uint16_t>(sum & 0xFFFFu));
}

// The smallest power of two that is at least n (n >= 1).
std::size_t leafCountFor(std::size_t n) {
  std::size_t leaves = 1;
  while (leaves < n) {
    leaves *= 2;
  }
  return leaves;
}

// Puts table[origin[p] + 1] at table[p + 1] for p in [0, n), following each
// cycle of the permutation so that every element is moved once. Consumes
// origin (every entry ends as its own position).
template <typename Element>
void permuteFromOrigin(std::vector<Element>& table, std::uint16_t* origin, std::size_t n) {
  for (std::size_t start = 0; start < n; ++start) {
    if (origin[start] == start) {
      continue;
    }
    const Element saved = table[start + 1];
    std::size_t p = start;
    for (;;) {
      const std::size_t from = origin[p];
      origin[p] = static_cast<std::uint16_t>(p);
      if (from == start) {
        table[p + 1] = saved;
        break;
      }
      table[p + 1] = table[from + 1];
      p = from;
    }
  }
}

// Orders records 1 to count of one table; `beside`, when given, is a table
// indexed like it whose elements move with the records.
template <typename Record, typename Beside = Record>
void orderTable(std::vector<Record>& records, std::int16_t count, OrderingStorage& storage,
                std::vector<Beside>* beside = nullptr) {
  if (count <= 0 || records.size() < 2 || (beside != nullptr && beside->size() < 2)) {
    return;
  }
  // Position 0 is unused, so a table holds size() - 1 records at most.
  std::size_t n = std::min(static_cast<std::size_t>(count), records.size() - 1);
  if (beside != nullptr) {
    n = std::min(n, beside->size() - 1);
  }
  storage.reserve(n);
  std::uint16_t* const origin = storage.origin.get();
  for (std::size_t i = 0; i < n; ++i) {
    storage.keys[i] = attributeKey(records[i + 1]);
    origin[i] = static_cast<std::uint16_t>(i);
  }
  // The exchanges are gathered into one permutation and carried out at the
  // end: a record, and above all a text string, then moves once instead of
  // at every exchange that involves its position.
  storage.tournament.run(storage.keys.get(), n, [origin](std::size_t i, std::size_t best) {
    std::swap(origin[i], origin[best]);
  });
  if (beside != nullptr) {
    std::copy(origin, origin + n, storage.originCopy.get());
    permuteFromOrigin(*beside, storage.originCopy.get(), n);
  }
  permuteFromOrigin(records, origin, n);
}

}  // namespace

AttributeKey attributeKey(const LineRecord& line) {
  return packKey(line.ly(), line.lc(), line.lt());
}

AttributeKey attributeKey(const CircleRecord& circle) {
  return packKey(circle.ly(), circle.lc(), circle.lt());
}

AttributeKey attributeKey(const PointRecord& point) { return packKey(point.ly(), point.pn(), 0); }

AttributeKey attributeKey(const TextRecord& text) { return packKey(text.ly(), text.cn(), 0); }

void SelectionTournament::build(const AttributeKey* keys, std::size_t n) {
  leafBase_ = leafCountFor(n);
  if (treeSize_ < 2 * leafBase_) {
    // Left uninitialised: the loops below set every entry that a run reads.
    treeSize_ = 2 * leafBase_;
    tree_.reset(new std::uint32_t[treeSize_]);
  }
  for (std::size_t p = 0; p < leafBase_; ++p) {
    tree_[leafBase_ + p] = p < n ? entry(keys[p], p) : Absent;
  }
  for (std::size_t node = leafBase_ - 1; node >= 1; --node) {
    tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
  }
}

void SelectionTournament::set(std::size_t position, std::uint32_t value) {
  // The winner on the way up is kept in hand rather than read back, so each
  // level waits only for its sibling's entry.
  std::uint32_t* const tree = tree_.get();
  std::size_t node = leafBase_ + position;
  tree[node] = value;
  while (node > 1) {
    value = std::min(value, tree[node ^ 1u]);
    node /= 2;
    tree[node] = value;
  }
}

void OrderingStorage::reserve(std::size_t records) {
  if (records <= capacity) return;
  keys.reset(new AttributeKey[records]);
  origin.reset(new std::uint16_t[records]);
  originCopy.reset(new std::uint16_t[records]);
  capacity = records;
}

void orderTables(FigureTables& tables) {
  OrderingStorage storage;
  orderTables(tables, storage);
}

void orderTables(FigureTables& tables, OrderingStorage& storage) {
  for (const Group group : Groups) orderGroup(tables, group, storage);
}

void orderGroup(FigureTables& tables, Group group, OrderingStorage& storage) {
  switch (group) {
    case Group::lines: return orderTable(tables.lines, tables.lineCount, storage);
    case Group::circles: return orderTable(tables.circles, tables.circleCount, storage);
    case Group::points: return orderTable(tables.points, tables.pointCount, storage);
    case Group::texts: {
      // The strings stay where they were read: what moves with the texts is
      // where each one's string stands (64 KiB at most, instead of 8 MiB).
      std::vector<std::uint16_t>& stringOf = tables.textStringOf;
      if (tables.textCount > 0 && stringOf.empty()) {
        stringOf.resize(tables.textStrings.size());
        for (std::size_t i = 0; i < stringOf.size(); ++i) {
          stringOf[i] = static_cast<std::uint16_t>(i);
        }
      }
      return orderTable(tables.texts, tables.textCount, storage, &stringOf);
    }
  }
}

}  // namespace figconv
