#include "ordering/attribute_ordering.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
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

// The key as an unsigned number in the same order: the signed keys biased
// by 2^15.
std::uint16_t orderOf(AttributeKey key) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(key) ^ 0x8000u);
}

// Moves `value` down from the top of the min-heap h[0..size) to its place.
void siftDown(std::uint16_t* h, std::size_t size, std::uint16_t value) {
  std::size_t j = 0;
  for (;;) {
    std::size_t child = 2 * j + 1;
    if (child >= size) break;
    if (child + 1 < size && h[child + 1] < h[child]) ++child;
    if (h[child] >= value) break;
    h[j] = h[child];
    j = child;
  }
  h[j] = value;
}

// Puts table[origin[p] + 1] at table[p + 1] for p in [0, n): each gathered
// into the scratch bytes in its new order, then all copied back at once.
// The reads are independent of each other, so the processor has many of
// them under way at a time (following each cycle of the permutation instead
// made every read wait for the one before, and took far longer on a large
// table).
template <typename Element>
void permuteFromOrigin(std::vector<Element>& table, const std::uint16_t* origin, std::size_t n,
                       OrderingStorage& storage) {
  static_assert(std::is_trivially_copyable<Element>::value, "records move as bytes");
  unsigned char* const scratch = storage.scratchBytes(n * sizeof(Element));
  for (std::size_t p = 0; p < n; ++p) {
    std::memcpy(scratch + p * sizeof(Element), &table[origin[p] + 1u], sizeof(Element));
  }
  std::memcpy(&table[1], scratch, n * sizeof(Element));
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
  storage.replay.run(storage.keys.get(), n, [origin](std::size_t i, std::size_t best) {
    std::swap(origin[i], origin[best]);
  });
  if (beside != nullptr) permuteFromOrigin(*beside, origin, n, storage);
  permuteFromOrigin(records, origin, n, storage);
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

void SelectionReplay::prepare(const AttributeKey* keys, std::size_t n) {
  if (capacity_ < n) {
    heap_.reset(new std::uint16_t[n]);
    sorting_.reset(new std::uint16_t[n]);
    start_.reset(new std::uint16_t[n]);
    size_.reset(new std::uint16_t[n]);
    keyAt_.reset(new std::uint16_t[n]);
    capacity_ = n;
  }
  // A stable sort of the positions by key, low byte then high byte: each
  // key's positions come out in ascending order, which is a min-heap.
  std::size_t count[257];
  const auto pass = [&](const std::uint16_t* from, std::uint16_t* to, int shift) {
    std::fill(count, count + 257, std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t p = from == nullptr ? i : from[i];
      ++count[((orderOf(keys[p]) >> shift) & 0xFFu) + 1];
    }
    for (std::size_t b = 1; b <= 256; ++b) count[b] += count[b - 1];
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t p = from == nullptr ? i : from[i];
      to[count[(orderOf(keys[p]) >> shift) & 0xFFu]++] = static_cast<std::uint16_t>(p);
    }
  };
  pass(nullptr, sorting_.get(), 0);
  pass(sorting_.get(), heap_.get(), 8);
  // Number the keys present, least first, and mark where each heap starts.
  std::size_t g = 0;
  start_[0] = 0;
  size_[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t p = heap_[i];
    if (i > 0 && keys[p] != keys[heap_[i - 1]]) {
      ++g;
      start_[g] = static_cast<std::uint16_t>(i);
      size_[g] = 0;
    }
    ++size_[g];
    keyAt_[p] = static_cast<std::uint16_t>(g);
  }
}

void SelectionReplay::pop(std::size_t g) {
  std::uint16_t* const h = &heap_[start_[g]];
  const std::size_t size = --size_[g];
  if (size > 0) siftDown(h, size, h[size]);
}

void SelectionReplay::replaceTop(std::size_t g, std::uint16_t p) {
  siftDown(&heap_[start_[g]], size_[g], p);
}

void OrderingStorage::reserve(std::size_t records) {
  if (records <= capacity) return;
  keys.reset(new AttributeKey[records]);
  origin.reset(new std::uint16_t[records]);
  capacity = records;
}

unsigned char* OrderingStorage::scratchBytes(std::size_t bytes) {
  if (bytes > scratchCapacity) {
    scratch.reset(new unsigned char[bytes]);
    scratchCapacity = bytes;
  }
  return scratch.get();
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
