// Attribute ordering: between loading and writing, every record table is put
// into ascending order of its records' attribute keys.
//
// The order is that of a selection sort over the table: at step i the first
// record of least key among positions i to n (least key, and among equal keys
// the lowest current position) is exchanged with record i. Equal keys do not
// keep their file order under that exchange pattern, and the written stream
// depends on the exact order, so any faster method must make exactly the same
// exchanges. SelectionReplay does so in O(n log n) at most.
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
// quadratic scan. The positions still unsorted are kept by key, in a
// min-heap for each key value: the least key's heap has the winner of every
// step on top. After the exchange at step i the record that was at i sits at
// the winner's position, so that position replaces i on top of its own key's
// heap (i, the least position still unsorted, is always that heap's top).
// The heaps start as the positions of each key in order, which a stable
// radix sort of the keys gives in two passes.
//
// Its storage grows to the largest table it has ordered and is kept for the
// next one.
class SelectionReplay {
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
  // Sorts the positions into their keys' heaps, least key first, and numbers
  // the keys present from 0 in that order.
  void prepare(const AttributeKey* keys, std::size_t n);
  // Takes the top off key g's heap.
  void pop(std::size_t g);
  // Puts position p on key g's heap in place of its top.
  void replaceTop(std::size_t g, std::uint16_t p);

  std::unique_ptr<std::uint16_t[]> heap_;     // the heaps, one after another, least key first
  std::unique_ptr<std::uint16_t[]> sorting_;  // the first pass of the radix sort
  std::unique_ptr<std::uint16_t[]> start_;    // where key g's heap starts
  std::unique_ptr<std::uint16_t[]> size_;     // how many positions key g's heap holds
  std::unique_ptr<std::uint16_t[]> keyAt_;    // the key number of the record at each position
  std::size_t capacity_ = 0;
};

template <typename Exchange>
void SelectionReplay::run(AttributeKey* keys, std::size_t n, Exchange&& exchange) {
  assert(n <= MaxOrderedRecords);
  if (n < 2) {
    return;
  }
  prepare(keys, n);
  std::size_t least = 0;  // the least key still unsorted; it never decreases
  for (std::size_t i = 0; i + 1 < n; ++i) {
    while (size_[least] == 0) ++least;
    const std::size_t best = heap_[start_[least]];
    pop(least);
    if (best != i) {
      // The record at i, of another key, goes to best.
      const std::uint16_t moved = keyAt_[i];
      replaceTop(moved, static_cast<std::uint16_t>(best));
      keyAt_[best] = moved;
      const AttributeKey bestKey = keys[best];
      keys[best] = keys[i];
      keys[i] = bestKey;
      exchange(i, best);
    }
  }
}

// The working storage of the ordering: keys, the replay's heaps and the
// permutation, for as many records as the largest table ordered so far. Left
// uninitialised; each table writes what it reads. Kept from figure to figure
// by whoever converts many, so that each ordering allocates nothing.
struct OrderingStorage {
  SelectionReplay replay;
  std::unique_ptr<AttributeKey[]> keys;
  // origin[p]: the position, before ordering, of the record that ends at p.
  std::unique_ptr<std::uint16_t[]> origin;
  std::size_t capacity = 0;
  // The records of one table in their new order, on their way back.
  std::unique_ptr<unsigned char[]> scratch;
  std::size_t scratchCapacity = 0;

  void reserve(std::size_t records);
  unsigned char* scratchBytes(std::size_t bytes);
};

// Sorts lines, circles, points and texts, in that order, each only when its
// count is above 0, over positions 1 to count; a text's string goes with its
// record (through tables.textStringOf: see textString). Counts and records beyond the counts are
// left as they are. Every table must hold its count's positions.
void orderTables(FigureTables& tables, OrderingStorage& storage);

// The same with storage of its own.
void orderTables(FigureTables& tables);

// Sorts the one table of the group, as orderTables does.
void orderGroup(FigureTables& tables, Group group, OrderingStorage& storage);

}  // namespace figconv
