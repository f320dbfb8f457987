// Attribute ordering: between loading and writing, every record table is put
// into ascending order of its records' attribute keys.
//
// The order is that of a selection sort over the table: at step i the first
// record of least key among positions i to n (least key, and among equal keys
// the lowest current position) is exchanged with record i. Equal keys do not
// keep their file order under that exchange pattern, and the written stream
// depends on the exact order, so any faster method must make exactly the same
// exchanges. SelectionReplay does so in O(n log n), and in O(n) when the keys
// are all distinct or few.
#pragma once

#include <algorithm>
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
// quadratic scan.
//
// The least key among the unsorted positions never decreases from one step
// to the next, and while key k is the least, no record of k moves: a step
// moves only the record at the fill position i, and that record is of a
// greater key whenever it moves (a record of k at i would itself be the first
// least). So k's steps take k's positions as they are when k becomes the
// least, in ascending order, and each step that exchanges gives the record
// at i, the first of its own key, k's position in place of i.
//
// The (key, position) pairs are therefore laid out once, by key and then by
// position, in an array of slots: the run of slots of key k is i to i + m - 1,
// for the step i at which k becomes the least and its count m. A record that
// moves has its one slot rewritten (slotOf_ finds it), and a run is put back
// into position order once, when its key's turn comes: through a bitmap of
// the positions or, for a few positions spread far apart, a comparison sort.
// The layout is a two-pass radix sort. With all keys distinct every run is
// one slot long and a step costs a few loads and stores; in all the replay
// takes O(n) for distinct or few keys and O(n log n) at worst.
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
  // A slot: the key, biased to unsigned, above the position, so that the
  // slots in ascending order are by key and, within a key, by position.
  static std::uint32_t slotValue(AttributeKey key, std::size_t position) {
    const auto biased = static_cast<std::uint32_t>(static_cast<std::uint16_t>(key) ^ 0x8000u);
    return (biased << 16) | static_cast<std::uint32_t>(position);
  }
  static constexpr std::uint32_t KeyBits = 0xFFFF0000u;

  // Fills slots_[0..n) with every position's slot in ascending order and
  // slotOf_ with where each position's slot is.
  void layOut(const AttributeKey* keys, std::size_t n);
  // Puts the slots [first, first + count) of one key, its whole run, in
  // ascending order of position.
  void orderRun(std::size_t first, std::size_t count);

  std::unique_ptr<std::uint32_t[]> slots_;
  std::unique_ptr<std::uint32_t[]> scratch_;  // the radix sort's other half
  std::unique_ptr<std::uint16_t[]> slotOf_;   // slotOf_[p]: the slot holding position p
  std::size_t capacity_ = 0;
  // One bit a position, for putting a run in order; all clear between runs.
  std::uint64_t positionBits_[MaxOrderedRecords / 64 + 1] = {};
};

template <typename Exchange>
void SelectionReplay::run(AttributeKey* keys, std::size_t n, Exchange&& exchange) {
  assert(n <= MaxOrderedRecords);
  if (n < 2 || std::is_sorted(keys, keys + n)) {
    // Keys in order, all equal ones included, make no exchange.
    return;
  }
  layOut(keys, n);
  std::uint32_t* const slots = slots_.get();
  std::uint16_t* const slotOf = slotOf_.get();
  std::size_t first = 0;
  while (first < n) {
    const std::uint32_t keyBits = slots[first] & KeyBits;
    std::size_t end = first + 1;
    while (end < n && (slots[end] & KeyBits) == keyBits) {
      ++end;
    }
    if (end == n) {
      // The last key holds every position left: nothing moves any more.
      break;
    }
    const auto key =
        static_cast<AttributeKey>(static_cast<std::uint16_t>((keyBits >> 16) ^ 0x8000u));
    if (end - first > 1) {
      orderRun(first, end - first);
    }
    for (std::size_t i = first; i < end; ++i) {
      const std::size_t best = slots[i] & 0xFFFFu;
      if (best != i) {
        // The record at i, of a greater key, takes best's place; its slot
        // lies in that key's run, after this one.
        const std::size_t slot = slotOf[i];
        slots[slot] = (slots[slot] & KeyBits) | static_cast<std::uint32_t>(best);
        slotOf[best] = static_cast<std::uint16_t>(slot);
        keys[best] = keys[i];
        keys[i] = key;
        exchange(i, best);
      }
    }
    first = end;
  }
}

// The working storage of the ordering: keys, the replay and the
// permutation, for as many records as the largest table ordered so far. Left
// uninitialised; each table writes what it reads. Kept from figure to figure
// by whoever converts many, so that each ordering allocates nothing.
struct OrderingStorage {
  SelectionReplay replay;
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
