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

// Tables up to this size are laid out by a comparison sort; a radix sort's
// two tables of 256 counts cost more than that below it.
constexpr std::size_t SmallLayout = 128;

// One pass of an LSD radix sort on the byte of the value at shift: from
// `from` to `to`, stable, count[b] the number of values whose byte is b.
void radixPass(const std::uint32_t* from, std::uint32_t* to, std::size_t n,
               std::uint32_t (&count)[256], unsigned shift) {
  std::uint32_t next[256];
  std::uint32_t sum = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    next[b] = sum;
    sum += count[b];
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint32_t value = from[j];
    to[next[(value >> shift) & 0xFFu]++] = value;
  }
}

// Whether all n values fall in one bucket, so that the pass would leave
// them as they are.
bool oneBucket(const std::uint32_t (&count)[256], std::size_t n) {
  for (const std::uint32_t c : count) {
    if (c != 0) return c == n;
  }
  return true;
}

// The index of the lowest bit set in a non-zero word.
unsigned lowestBit(std::uint64_t word) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(word));
#else
  unsigned index = 0;
  while ((word & 1u) == 0) {
    word >>= 1;
    ++index;
  }
  return index;
#endif
}

// floor(log2(n)) + 1 for n >= 1: the comparisons a sort of n values makes
// per value, roughly.
std::size_t bitWidth(std::size_t n) {
  std::size_t width = 0;
  while (n != 0) {
    ++width;
    n >>= 1;
  }
  return width;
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
  storage.replay.run(storage.keys.get(), n, [origin](std::size_t i, std::size_t best) {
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

void SelectionReplay::layOut(const AttributeKey* keys, std::size_t n) {
  if (capacity_ < n) {
    // Left uninitialised: a run writes every entry it reads.
    slots_.reset(new std::uint32_t[n]);
    scratch_.reset(new std::uint32_t[n]);
    slotOf_.reset(new std::uint16_t[n]);
    capacity_ = n;
  }
  if (n <= SmallLayout) {
    std::uint32_t* const slots = slots_.get();
    for (std::size_t p = 0; p < n; ++p) {
      slots[p] = slotValue(keys[p], p);
    }
    std::sort(slots, slots + n);
  } else {
    // The positions are already in order: two stable passes, on the key's
    // low byte and then its high byte, sort the slots.
    std::uint32_t lowCount[256] = {};
    std::uint32_t highCount[256] = {};
    std::uint32_t* from = scratch_.get();
    std::uint32_t* to = slots_.get();
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint32_t value = slotValue(keys[p], p);
      from[p] = value;
      ++lowCount[(value >> 16) & 0xFFu];
      ++highCount[value >> 24];
    }
    if (!oneBucket(lowCount, n)) {
      radixPass(from, to, n, lowCount, 16);
      std::swap(from, to);
    }
    if (!oneBucket(highCount, n)) {
      radixPass(from, to, n, highCount, 24);
      std::swap(from, to);
    }
    if (from != slots_.get()) {
      slots_.swap(scratch_);
    }
  }
  const std::uint32_t* const slots = slots_.get();
  std::uint16_t* const slotOf = slotOf_.get();
  for (std::size_t s = 0; s < n; ++s) {
    slotOf[slots[s] & 0xFFFFu] = static_cast<std::uint16_t>(s);
  }
}

void SelectionReplay::orderRun(std::size_t first, std::size_t count) {
  std::uint32_t* const run = slots_.get() + first;
  if (std::is_sorted(run, run + count)) {
    return;
  }
  const std::uint32_t keyBits = run[0] & KeyBits;
  std::size_t lowest = run[0] & 0xFFFFu;
  std::size_t highest = lowest;
  for (std::size_t j = 1; j < count; ++j) {
    const std::size_t p = run[j] & 0xFFFFu;
    lowest = std::min(lowest, p);
    highest = std::max(highest, p);
  }
  const std::size_t firstWord = lowest / 64;
  const std::size_t lastWord = highest / 64;
  if (lastWord - firstWord > count * bitWidth(count)) {
    // Few positions spread far apart: a comparison sort reads less.
    std::sort(run, run + count);
    return;
  }
  // The positions as bits, read back in order, which clears them again.
  std::uint64_t* const bits = positionBits_;
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t p = run[j] & 0xFFFFu;
    bits[p / 64] |= std::uint64_t{1} << (p % 64);
  }
  std::uint32_t* out = run;
  for (std::size_t word = firstWord; word <= lastWord; ++word) {
    std::uint64_t set = bits[word];
    bits[word] = 0;
    for (; set != 0; set &= set - 1) {
      *out++ = keyBits | static_cast<std::uint32_t>(word * 64 + lowestBit(set));
    }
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
