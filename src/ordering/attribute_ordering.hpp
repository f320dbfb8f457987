// Attribute ordering: between loading and writing, every record table is put
// into ascending order of its records' attribute keys.
//
// The order is that of a selection sort over the table: at step i the first
// record of least key among positions i to n (least key, and among equal keys
// the lowest current position) is exchanged with record i. Equal keys do not
// keep their file order under that exchange pattern, and the written stream
// depends on the exact order, so any faster method must make exactly the same
// exchanges. SelectionTournament does so in O(n log n).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "figure/figure_tables.hpp"

namespace figconv {

// A record's sort key: 16-bit arithmetic with wrap-around, compared signed, so
// records on layers 128 to 255 sort before those on layers 0 to 127, and keys
// of different layers can interleave (lc, lt, pn and cn are not limited to 15).
using AttributeKey = std::int16_t;

AttributeKey attributeKey(const LineRecord& line);      // ly*256 + lc*16 + lt
AttributeKey attributeKey(const CircleRecord& circle);  // ly*256 + lc*16 + lt
AttributeKey attributeKey(const PointRecord& point);    // ly*256 + pn*16
AttributeKey attributeKey(const TextRecord& text);      // ly*256 + cn*16

// The most records one ordering handles: every positive count a signed 16-bit
// count field can give.
constexpr std::size_t MaxOrderedRecords = 32767;

// Replays the selection sort's exchanges over a key array without its
// quadratic scan. A tournament tree holds one (key, position) entry per
// position still unsorted; its root is the first least key in scan order.
// After the exchange at step i, the record that was at i sits at the winner's
// position, so that leaf takes its key, and position i leaves the tournament.
//
// Its storage grows to the largest table it has ordered and is kept for the
// next one.
class SelectionTournament {
 public:
  // Orders keys[0..n), n at most MaxOrderedRecords, as the selection sort
  // would, and calls exchange(i, best) with i < best for every step i that
  // exchanges position i with position best; steps whose least key is already
  // at position i exchange nothing and make no call. Applying the calls in
  // turn to a table indexed like keys puts it in the selection sort's order.
  // On return keys holds the keys in that order.
  template <typename Exchange>
  void run(AttributeKey* keys, std::size_t n, Exchange&& exchange);

 private:
  // A tournament entry: the key, biased to unsigned, above the position, so
  // that the least entry is the least key at the lowest position.
  static std::uint32_t entry(AttributeKey key, std::size_t position) {
    const auto biased = static_cast<std::uint32_t>(static_cast<std::uint16_t>(key) ^ 0x8000u);
    return (biased << 16) | static_cast<std::uint32_t>(position);
  }
  // Above every entry: a position that has left the tournament, or padding.
  static constexpr std::uint32_t Absent = 0xFFFFFFFFu;

  void build(const AttributeKey* keys, std::size_t n);
  void set(std::size_t position, std::uint32_t value);
  std::size_t winner() const { return tree_[1] & 0xFFFFu; }

  std::unique_ptr<std::uint32_t[]> tree_;  // tree_[1] is the root; leaves from leafBase_
  std::size_t treeSize_ = 0;
  std::size_t leafBase_ = 1;
};

template <typename Exchange>
void SelectionTournament::run(AttributeKey* keys, std::size_t n, Exchange&& exchange) {
  assert(n <= MaxOrderedRecords);
  if (n < 2) {
    return;
  }
  build(keys, n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t best = winner();
    if (best != i) {
      const AttributeKey bestKey = keys[best];
      keys[best] = keys[i];
      keys[i] = bestKey;
      set(best, entry(keys[best], best));
      exchange(i, best);
    }
    set(i, Absent);
  }
}

// The working storage of the ordering: keys, the tournament and the
// permutation, for as many records as the largest table ordered so far. Left
// uninitialised; each table writes what it reads. Kept from figure to figure
// by whoever converts many, so that each ordering allocates nothing.
struct OrderingStorage {
  SelectionTournament tournament;
  std::unique_ptr<AttributeKey[]> keys;
  // origin[p]: the position, before ordering, of the record that ends at p.
  std::unique_ptr<std::uint16_t[]> origin;
  std::unique_ptr<std::uint16_t[]> originCopy;
  std::size_t capacity = 0;

  void reserve(std::size_t records);
};

// Sorts lines, circles, points and texts, in that order, each only when its
// count is above 0, over positions 1 to count; a text's string goes with its
// record (through tables.textStringOf: see textString). Counts and records beyond the counts are left as they are. Every
// table must hold its count's positions.
void orderTables(FigureTables& tables, OrderingStorage& storage);

// The same with storage of its own.
void orderTables(FigureTables& tables);

// Sorts the one table of the group, as orderTables does.
void orderGroup(FigureTables& tables, Group group, OrderingStorage& storage);

}  // namespace figconv
