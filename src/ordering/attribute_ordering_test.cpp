#include "ordering/attribute_ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference/selection_sort.hpp"

namespace figconv {
namespace {

// ---------------------------------------------------------------------------
// Building records. Every record carries a tag in bytes that the key does not
// read (its first coordinate and a reserved byte), so that the test can tell
// which record ended up where.

LineRecord makeLine(std::uint8_t ly, std::uint8_t lc, std::uint8_t lt, std::uint16_t tag) {
  // Starts all zero, so the bytes not set below are equal in any two lines and sameBytes depends
  // on the arguments alone.
  LineRecord r;
  r.bytes[0] = static_cast<std::uint8_t>(tag & 0xFF);
  r.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
  r.bytes[16] = lt;
  r.bytes[17] = lc;
  r.bytes[18] = ly;
  // The product is cut to 8 bits: tag 40 gives 281, stored as 25. As 7 is odd, 256 tags in a row
  // all give different values here, so a record assembled from two others would show.
  r.bytes[19] = static_cast<std::uint8_t>(tag * 7u + 1u);
  r.bytes[21] = 0xA5;
  return r;
}

CircleRecord makeCircle(std::uint8_t ly, std::uint8_t lc, std::uint8_t lt, std::uint16_t tag) {
  CircleRecord r;
  r.bytes[0] = static_cast<std::uint8_t>(tag & 0xFF);
  r.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
  // Low byte of fixed1(), which the key does not read; a non-zero constant shows that the middle
  // of the record is carried along too.
  r.bytes[14] = 0x5A;
  r.bytes[26] = lt;
  r.bytes[27] = lc;
  r.bytes[28] = ly;
  r.bytes[31] = static_cast<std::uint8_t>(tag * 3u + 2u);
  return r;
}

PointRecord makePoint(std::uint8_t ly, std::uint8_t pn, std::uint16_t tag) {
  PointRecord r;
  r.bytes[0] = static_cast<std::uint8_t>(tag & 0xFF);
  r.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
  r.bytes[8] = ly;
  r.bytes[9] = pn;
  r.bytes[11] = static_cast<std::uint8_t>(tag * 5u + 3u);
  return r;
}

TextRecord makeText(std::uint8_t ly, std::uint8_t cn, std::uint16_t tag) {
  TextRecord r;
  r.bytes[0] = static_cast<std::uint8_t>(tag & 0xFF);
  r.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
  // Falls in stringOffset(), but serves only as a pattern that must travel with the record:
  // textString finds a string by position, not by this offset.
  r.bytes[16] = static_cast<std::uint8_t>(tag * 11u);
  r.bytes[18] = static_cast<std::uint8_t>(tag * 13u + 4u);
  r.bytes[20] = cn;
  r.bytes[21] = ly;
  r.bytes[23] = 2;
  return r;
}

// The argument may hold at most MaxTextLength bytes, as neither the narrowing of the length nor
// the copy checks it. Bytes past the length stay zero, which lets sameString compare the whole
// arrays.
TextString makeString(const std::string& s) {
  TextString t;
  t.length = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), t.bytes.begin());
  return t;
}

// Takes the length from the record rather than looking for a terminator, so a zero byte inside the
// text survives into the result.
std::string textOf(const TextString& t) {
  return std::string(t.bytes.begin(), t.bytes.begin() + t.length);
}

// Works for all four record types because each builder puts the tag in bytes 0 and 1, low byte
// first. Tags up to 65535 fit, enough to number a full table of 32767 records without repeats.
template <typename Record>
std::uint16_t tagOf(const Record& r) {
  return static_cast<std::uint16_t>(r.bytes[0] | (r.bytes[1] << 8));
}

// Compares reserved bytes and flags as well as decoded fields, since an ordered record must arrive
// unchanged.
template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
  return a.bytes == b.bytes;
}

bool sameString(const TextString& a, const TextString& b) {
  return a.length == b.length && a.bytes == b.bytes;
}

// Tables grown to their full capacity, every record zero; one set serves
// every test of this file.
FigureTables& freshTables() {
  // Lives until the program ends, and every call returns this same object: a second call wipes
  // what an earlier reference shows. The strings alone take 32768 * 256 bytes, 8 MiB, so later
  // calls refill the storage instead of allocating it again.
  static std::unique_ptr<FigureTables> tables;
  if (!tables) {
    tables = std::make_unique<FigureTables>();
  }
  FigureTables& t = *tables;
  t.lineCount = t.circleCount = t.pointCount = t.textCount = 0;
  t.lines.assign(MaxLines + 1, LineRecord{});
  t.circles.assign(MaxCircles + 1, CircleRecord{});
  t.points.assign(MaxPoints + 1, PointRecord{});
  t.texts.assign(MaxTexts + 1, TextRecord{});
  t.textStrings.assign(MaxTexts + 1, TextString{});
  // orderGroup builds the identity map only when this is empty. A map left by an earlier test
  // would send the new strings to the positions of the old ones.
  t.textStringOf.clear();
  return t;
}

// ---------------------------------------------------------------------------
// The reference: the ordering written out step by step as it is defined, with
// the candidate copied out, the strictly-less scan and the exchange, over
// positions 1 to n (element 0 unused).

std::int16_t referenceKey(unsigned high, unsigned low, unsigned lowest) {
  // Uses signed arithmetic and a remainder where packKey masks and casts, so that the two do not
  // share a mistake. The largest sum is 255*256 + 255*16 + 255 = 69615, which fits a long easily
  // and is never negative, so the remainder is not negative either.
  const long value =
      static_cast<long>(high) * 256 + static_cast<long>(low) * 16 + static_cast<long>(lowest);
  long wrapped = value % 65536;
  // Folds the upper half of the 16-bit range onto the negative keys: 32768 becomes -32768 and
  // 65535 becomes -1.
  if (wrapped >= 32768) {
    wrapped -= 65536;
  }
  return static_cast<std::int16_t>(wrapped);
}

// Reads the bytes at literal offsets instead of calling ly(), lc() and lt(), so a wrong offset in
// an accessor shows up as a different order.
std::int16_t referenceKey(const LineRecord& r) {
  return referenceKey(r.bytes[18], r.bytes[17], r.bytes[16]);
}
std::int16_t referenceKey(const CircleRecord& r) {
  return referenceKey(r.bytes[28], r.bytes[27], r.bytes[26]);
}
std::int16_t referenceKey(const PointRecord& r) { return referenceKey(r.bytes[8], r.bytes[9], 0); }
std::int16_t referenceKey(const TextRecord& r) { return referenceKey(r.bytes[21], r.bytes[20], 0); }

// Keys are worked out once, for positions 1 to n, and handed over beside the records with the same
// 1-based indexing. When strings are given, they are themselves put into the records' order,
// unlike in orderTables, which leaves them in place and moves their positions.
template <typename Record>
void referenceOrder(std::vector<Record>& record, std::size_t n,
                    std::vector<TextString>* strings = nullptr) {
  std::vector<std::int16_t> key(record.size());
  for (std::size_t i = 1; i <= n; ++i) {
    key[i] = referenceKey(record[i]);
  }
  reference::selectionSort(record, key, n, strings);
}

// A key-only record for the reference, so the generic routine can be compared
// with it on any key array.
struct TaggedKey {
  // The sort takes its keys from a separate array, and the results are read back from the tag and
  // that array.
  std::int16_t key = 0;
  std::size_t tag = 0;
};

// The tags in the order the replay leaves them, and the keys afterwards.
std::pair<std::vector<std::size_t>, std::vector<std::int16_t>> replayOrder(
    SelectionReplay& replay, const std::vector<std::int16_t>& keys) {
  std::vector<std::int16_t> k = keys;
  std::vector<std::size_t> tags(keys.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    tags[i] = i;
  }
  replay.run(k.data(), k.size(), [&](std::size_t i, std::size_t best) {
    EXPECT_LT(i, best);
    std::swap(tags[i], tags[best]);
  });
  return {tags, k};
}

// The reference counts from 1 and the tournament from 0. Records are shifted up by one on the way
// in and down on the way out, while tags stay 0-based, so the two results can be compared
// directly.
std::pair<std::vector<std::size_t>, std::vector<std::int16_t>> referenceTagOrder(
    const std::vector<std::int16_t>& keys) {
  const std::size_t n = keys.size();
  std::vector<TaggedKey> record(n + 1);
  std::vector<std::int16_t> key(n + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    record[i] = TaggedKey{keys[i - 1], i - 1};
    key[i] = keys[i - 1];
  }
  reference::selectionSort(record, key, n);
  std::vector<std::size_t> tags(n);
  std::vector<std::int16_t> sortedKeys(n);
  for (std::size_t i = 1; i <= n; ++i) {
    tags[i - 1] = record[i].tag;
    sortedKeys[i - 1] = key[i];
  }
  return {tags, sortedKeys};
}

// ---------------------------------------------------------------------------
// Keys

TEST(OrderingKeyTest, LineAndCircleKeysCombineLayerColourAndType) {
  EXPECT_EQ(attributeKey(makeLine(0, 0, 0, 1)), 0);
  EXPECT_EQ(attributeKey(makeLine(1, 0, 0, 1)), 256);
  // 17 * 16 = 272 is more than a whole layer's 256: the parts are added, not packed into separate
  // bit fields.
  EXPECT_EQ(attributeKey(makeLine(0, 17, 0, 1)), 272);
  EXPECT_EQ(attributeKey(makeLine(2, 3, 4, 1)), 2 * 256 + 3 * 16 + 4);
  EXPECT_EQ(attributeKey(makeCircle(2, 3, 4, 1)), 2 * 256 + 3 * 16 + 4);
  // A type of 200 is well past the 16 that separate neighbouring colours, and is added in full all
  // the same.
  EXPECT_EQ(attributeKey(makeCircle(0, 0, 200, 1)), 200);
}

TEST(OrderingKeyTest, PointAndTextKeysIgnoreEveryOtherByte) {
  PointRecord p = makePoint(3, 5, 1);
  p.bytes[10] = 0xFF;  // flags
  EXPECT_EQ(attributeKey(p), 3 * 256 + 5 * 16);
  TextRecord t = makeText(3, 5, 1);
  t.bytes[22] = 0xFF;  // sub code
  t.bytes[23] = 0xFF;  // kind code
  EXPECT_EQ(attributeKey(t), 3 * 256 + 5 * 16);
  // Coordinates and reserved bytes do not count either.
  PointRecord q = makePoint(0, 0, 0xFFFF);
  q.bytes[11] = 0xFF;
  EXPECT_EQ(attributeKey(q), 0);
}

TEST(OrderingKeyTest, LayersFrom128UpGiveNegativeKeys) {
  EXPECT_EQ(attributeKey(makeLine(128, 0, 0, 1)), -32768);
  EXPECT_EQ(attributeKey(makePoint(200, 0, 1)), -14336);  // 51200 - 65536
  EXPECT_EQ(attributeKey(makeText(255, 0, 1)), -256);
  // A layer below 128 can go negative too: 127*256 = 32512 is still positive, but the 4335 added
  // by colour and type carry it past 32767.
  EXPECT_EQ(attributeKey(makeLine(127, 255, 255, 1)), -28689);  // 36847 - 65536
}

// On layer 255 a colour, pn or cn of 16 or more carries the sum out of 16 bits. The key then lands
// between 0 and 4079, so such a record sorts among those of layers 0 to 15 instead of with the
// negative keys.
TEST(OrderingKeyTest, KeysWrapAroundSixteenBits) {
  // 255*256 + 16*16 = 65536, which wraps to 0.
  EXPECT_EQ(attributeKey(makeLine(255, 16, 0, 1)), 0);
  EXPECT_EQ(attributeKey(makeCircle(255, 255, 255, 1)), 4079);  // 69615 - 65536
  EXPECT_EQ(attributeKey(makePoint(255, 255, 1)), 3824);        // 69360 - 65536
  EXPECT_EQ(attributeKey(makeText(255, 20, 1)), 64);            // 65600 - 65536
}

// ---------------------------------------------------------------------------
// The replay on its own

TEST(OrderingReplayTest, NoRecordOrOneRecordMakesNoExchange) {
  SelectionReplay replay;
  int calls = 0;
  std::int16_t keys[1] = {42};
  replay.run(keys, 0, [&](std::size_t, std::size_t) { ++calls; });
  replay.run(keys, 1, [&](std::size_t, std::size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(keys[0], 42);
}

TEST(OrderingReplayTest, EqualKeysLoseTheirOrderAsInTheSelection) {
  SelectionReplay replay;
  std::vector<std::pair<std::size_t, std::size_t>> exchanges;
  std::int16_t keys[3] = {5, 5, 3};
  replay.run(keys, 3, [&](std::size_t i, std::size_t best) { exchanges.emplace_back(i, best); });
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0], std::make_pair(std::size_t{0}, std::size_t{2}));
  EXPECT_EQ(keys[0], 3);
  EXPECT_EQ(keys[1], 5);
  EXPECT_EQ(keys[2], 5);
}

TEST(OrderingReplayTest, FollowsTheWinnerAfterItHasMoved) {
  // Tags A2 B1 C2 D1: B is exchanged with A, then D with A (now at position
  // 3), and C stays, giving B D C A where a stable order would give B D A C.
  SelectionReplay replay;
  const auto result = replayOrder(replay, {2, 1, 2, 1});
  EXPECT_EQ(result.first, (std::vector<std::size_t>{1, 3, 2, 0}));
  EXPECT_EQ(result.second, (std::vector<std::int16_t>{1, 1, 2, 2}));
}

TEST(OrderingReplayTest, ComparesSigned) {
  SelectionReplay replay;
  const auto result = replayOrder(replay, {32767, 0, -1, -32768, 1});
  EXPECT_EQ(result.first, (std::vector<std::size_t>{3, 2, 1, 4, 0}));
}

TEST(OrderingReplayTest, SameObjectServesManyRunsOfDifferentSizes) {
  SelectionReplay replay;
  const auto big = replayOrder(replay, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  EXPECT_EQ(big.second, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A smaller run afterwards must not see the larger run's slots.
  const auto small = replayOrder(replay, {4, 3});
  EXPECT_EQ(small.first, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(small.second, (std::vector<std::int16_t>{3, 4}));
}

TEST(OrderingReplayTest, FullCapacityMatchesTheSelection) {
  SelectionReplay replay;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> few(0, 5);
  std::vector<std::int16_t> keys(MaxOrderedRecords);
  for (auto& k : keys) {
    k = static_cast<std::int16_t>(few(rng) * 1000 - 2500);
  }
  const auto got = replayOrder(replay, keys);
  const auto want = referenceTagOrder(keys);
  EXPECT_TRUE(got.first == want.first);
  EXPECT_TRUE(got.second == want.second);
}

// ---------------------------------------------------------------------------
// Exchange lists: the replay must make the very exchanges of the selection,
// step by step, not only end in its order.

using Exchanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The selection over keys[0..n) as defined: at each step the first least key
// of the rest, by a strictly-less scan, changes places with position i; the
// steps where it is at i already are left out of the list.
Exchanges literalExchanges(std::vector<std::int16_t> keys) {
  Exchanges exchanges;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[j] < keys[best]) best = j;
    }
    if (best != i) {
      std::swap(keys[i], keys[best]);
      exchanges.emplace_back(i, best);
    }
  }
  return exchanges;
}

Exchanges replayExchanges(SelectionReplay& replay, std::vector<std::int16_t> keys) {
  Exchanges exchanges;
  replay.run(keys.data(), keys.size(),
             [&](std::size_t i, std::size_t best) { exchanges.emplace_back(i, best); });
  return exchanges;
}

Exchanges pairs(std::initializer_list<std::pair<std::size_t, std::size_t>> list) {
  return Exchanges(list);
}

TEST(OrderingReplayTest, MakesTheExchangesWorkedOutByHand) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> keys;
    Exchanges want;
  };
  const Case cases[] = {
      {"two, ascending", {1, 2}, {}},
      {"two, descending", {2, 1}, pairs({{0, 1}})},
      {"two, equal", {-7, -7}, {}},
      {"equal keys lose their order", {5, 5, 3}, pairs({{0, 2}})},
      {"the winner is followed after it has moved", {2, 1, 2, 1}, pairs({{0, 1}, {1, 3}})},
      // -32768 twice, then -1 and 0 twice each: the second -1 comes from the
      // end, the 32767 that was at 3 goes there.
      {"signed, across zero",
       {-1, 0, -32768, 32767, -32768, 0, -1},
       pairs({{0, 2}, {1, 4}, {3, 6}})},
      {"descending, distinct", {4, 3, 2, 1, 0}, pairs({{0, 4}, {1, 3}})},
      // 1 1 0 0: each 0 in turn changes places with a 1; the 1s end in
      // their file order.
      {"two keys, descending in blocks", {1, 1, 0, 0}, pairs({{0, 2}, {1, 3}})},
      // The 4s at 0, 1 and 2 go to 5, 3 and 4 in turn, so key 4's
      // positions are 5, 3, 4 when its turn comes: they must be taken in
      // order, which makes no more exchanges (and 9 stays last).
      {"a later key's positions out of order",
       {4, 4, 4, 1, 1, 0, 9},
       pairs({{0, 5}, {1, 3}, {2, 4}})},
      {"three keys interleaved", {3, 3, 1, 2, 1}, pairs({{0, 2}, {1, 4}, {2, 3}})},
  };
  SelectionReplay replay;
  for (const Case& c : cases) {
    EXPECT_EQ(literalExchanges(c.keys), c.want) << c.name << " (the literal selection)";
    EXPECT_EQ(replayExchanges(replay, c.keys), c.want) << c.name;
  }
}

// At the largest size, shapes whose exchanges follow from the definition:
// descending keys exchange the ends towards the middle; alternating 1 0 1 0
// ... 1 brings the 0 at 2k + 1 to k at each step k, and the 1s left are
// equal; equal or ascending keys exchange nothing.
TEST(OrderingReplayTest, AtTheLargestSizeMakesTheExchangesWorkedOut) {
  const std::size_t n = MaxOrderedRecords;
  std::vector<std::int16_t> descending(n), alternating(n), ascending(n);
  Exchanges towardsTheMiddle, oddZerosForward;
  for (std::size_t p = 0; p < n; ++p) {
    descending[p] = static_cast<std::int16_t>(32767 - 2 * static_cast<int>(p));
    alternating[p] = static_cast<std::int16_t>(p % 2 == 0 ? 1 : 0);
    ascending[p] = static_cast<std::int16_t>(static_cast<int>(p) / 3 - 5000);
    if (p < n - 1 - p) towardsTheMiddle.emplace_back(p, n - 1 - p);
    if (2 * p + 1 < n) oddZerosForward.emplace_back(p, 2 * p + 1);
  }
  SelectionReplay replay;
  EXPECT_TRUE(replayExchanges(replay, descending) == towardsTheMiddle);
  EXPECT_TRUE(replayExchanges(replay, alternating) == oddZerosForward);
  EXPECT_TRUE(replayExchanges(replay, ascending).empty());
  EXPECT_TRUE(replayExchanges(replay, std::vector<std::int16_t>(n, -3)).empty());
}

// Key arrays built for the replay's own paths: a key whose records are far
// apart and out of order when its turn comes, keys that share a low or a
// high byte (one radix pass or the other has nothing to do), small and large
// tables either side of the comparison sort's limit, the last key taking
// every position left.
TEST(OrderingReplayTest, MakesTheSelectionsExchangesOnBuiltKeyArrays) {
  struct Case {
    const char* name;
    std::size_t n;
    std::int16_t (*key)(std::size_t position, std::size_t n);
  };
  const Case cases[] = {
      {"all equal", 3000, [](std::size_t, std::size_t) -> std::int16_t { return 11; }},
      {"all equal, negative", 100, [](std::size_t, std::size_t) -> std::int16_t { return -32768; }},
      {"descending, distinct", 3000,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>(32767 - 16 * p); }},
      {"descending, in blocks of 7", 3000,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>(1000 - p / 7); }},
      {"alternating two keys", 3001,
       [](std::size_t p, std::size_t) -> std::int16_t { return p % 2 == 0 ? 9 : -9; }},
      {"alternating, smaller key first", 3001,
       [](std::size_t p, std::size_t) -> std::int16_t { return p % 2 == 0 ? -9 : 9; }},
      {"same low byte, 5 keys", 2000,
       [](std::size_t p, std::size_t) {
         return static_cast<std::int16_t>((p * 7 % 5) * 256 - 512);
       }},
      {"same high byte, 3 keys", 2000,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>(p * 13 % 3 + 0x7F10); }},
      // Key 3 at both ends and in the middle; key 1 near the end sends the
      // first 3 behind the middle one, far from the others.
      {"a key spread far apart", 2000,
       [](std::size_t p, std::size_t n) -> std::int16_t {
         if (p == 0 || p == n / 2 || p == n - 1) return 3;
         if (p == n - 2) return 1;
         return static_cast<std::int16_t>(10 + (p * 7919) % 20000);
       }},
      {"pairs of equal keys, mixed", 4000,
       [](std::size_t p, std::size_t) {
         return static_cast<std::int16_t>(((p / 2) * 40503u) % 65536u - 32768);
       }},
      {"as many keys as records per key", 8100,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>((p * 7919) % 90); }},
      {"at the comparison sort's limit", 128,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>((p * 37) % 11 - 5); }},
      {"one past it", 129,
       [](std::size_t p, std::size_t) { return static_cast<std::int16_t>((p * 37) % 11 - 5); }},
  };
  SelectionReplay replay;
  for (const Case& c : cases) {
    std::vector<std::int16_t> keys(c.n);
    for (std::size_t p = 0; p < c.n; ++p) keys[p] = c.key(p, c.n);
    const Exchanges want = literalExchanges(keys);
    const Exchanges got = replayExchanges(replay, keys);
    EXPECT_TRUE(got == want) << c.name << ": " << got.size() << " exchanges, the selection makes "
                             << want.size();
  }
}

// ---------------------------------------------------------------------------
// Against the reference on many key arrays

enum class KeyShape {
  FewDistinct,
  ManyDistinct,
  Negative,
  AllEqual,
  Ascending,
  Descending,
  NarrowRange
};

// Keys for one round, in the given shape; the generator is advanced, so the result depends on the
// calls made before.
std::vector<std::int16_t> makeKeys(std::mt19937& rng, KeyShape shape, std::size_t n) {
  std::vector<std::int16_t> keys(n);
  auto draw = [&](int lo, int hi) {
    return static_cast<std::int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  switch (shape) {
    case KeyShape::FewDistinct: {
      // Two to four values are drawn independently and may coincide, so this is an upper limit on
      // the distinct keys.
      const int distinct = std::uniform_int_distribution<int>(2, 4)(rng);
      std::vector<std::int16_t> values;
      for (int v = 0; v < distinct; ++v) {
        values.push_back(draw(-32768, 32767));
      }
      for (auto& k : keys) {
        k = values[static_cast<std::size_t>(draw(0, distinct - 1))];
      }
      break;
    }
    case KeyShape::ManyDistinct:
      for (auto& k : keys) {
        k = draw(-32768, 32767);
      }
      break;
    case KeyShape::Negative:
      for (auto& k : keys) {
        // Nine values at the very bottom of the range, where the biased keys are 0 to 8.
        k = draw(-32768, -32760);
      }
      break;
    case KeyShape::AllEqual: {
      const std::int16_t v = draw(-32768, 32767);
      // The lowest position wins every tie, so the tournament must make no exchange at all.
      std::fill(keys.begin(), keys.end(), v);
      break;
    }
    case KeyShape::Ascending:
    case KeyShape::Descending:
      for (auto& k : keys) {
        // Just 101 values, so longer arrays contain runs of equal keys even once sorted.
        k = draw(-50, 50);
      }
      std::sort(keys.begin(), keys.end());
      if (shape == KeyShape::Descending) {
        std::reverse(keys.begin(), keys.end());
      }
      break;
    case KeyShape::NarrowRange: {
      // Grows with n to keep ties common at any length: 40 keys share 21 values and 2000 keys
      // share 1001. Below four keys n / 4 is 0, and the lower limit of 1 keeps three values to
      // draw from.
      const int span = std::max(1, static_cast<int>(n / 4));
      for (auto& k : keys) {
        k = draw(-span, span);
      }
      break;
    }
  }
  return keys;
}

// Mostly small arrays, some hundreds long and a few up to 2000.
std::size_t drawSize(std::mt19937& rng) {
  // Bands 0 to 84 stop at 40, 85 to 96 at 400 and 97 to 99 at 2000, which keeps thousands of
  // rounds quick despite the reference's quadratic scan. The size is at least 1 and at most 2000;
  // the random-figure test sizes its fill by that upper limit.
  const int band = std::uniform_int_distribution<int>(0, 99)(rng);
  int hi = 40;
  if (band >= 97) {
    hi = 2000;
  } else if (band >= 85) {
    hi = 400;
  }
  return static_cast<std::size_t>(std::uniform_int_distribution<int>(1, hi)(rng));
}

TEST(OrderingPropertyTest, ReplayMakesTheSelectionsExchangesOnRandomKeys) {
  SelectionReplay replay;
  std::mt19937 rng(20240611);
  const KeyShape shapes[] = {KeyShape::FewDistinct, KeyShape::ManyDistinct, KeyShape::Negative,
                             KeyShape::AllEqual,    KeyShape::Ascending,    KeyShape::Descending,
                             KeyShape::NarrowRange};
  for (int round = 0; round < 4000; ++round) {
    const KeyShape shape = shapes[static_cast<std::size_t>(round) % 7];
    const std::size_t n = drawSize(rng);
    const std::vector<std::int16_t> keys = makeKeys(rng, shape, n);
    const auto got = replayOrder(replay, keys);
    const auto want = referenceTagOrder(keys);
    // The same order, and by the same exchanges.
    if (got != want || replayExchanges(replay, keys) != literalExchanges(keys)) {
      ADD_FAILURE() << "round " << round << ", shape " << static_cast<int>(shape) << ", n " << n;
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// orderTables on the cases that the stream depends on

TEST(OrderTablesTest, OneRecordIsUnchanged) {
  FigureTables& t = freshTables();
  t.lines[1] = makeLine(200, 9, 9, 1);
  t.circles[1] = makeCircle(3, 3, 3, 2);
  t.points[1] = makePoint(7, 1, 3);
  t.texts[1] = makeText(1, 1, 4);
  t.textStrings[1] = makeString("only");
  t.lineCount = t.circleCount = t.pointCount = t.textCount = 1;
  const LineRecord line = t.lines[1];
  const CircleRecord circle = t.circles[1];
  const PointRecord point = t.points[1];
  const TextRecord text = t.texts[1];
  // A count of 1 passes the emptiness check, so the permutation code runs with nothing to move,
  // and the texts get their identity map; the string is then looked up through that map.
  orderTables(t);
  EXPECT_TRUE(sameBytes(t.lines[1], line));
  EXPECT_TRUE(sameBytes(t.circles[1], circle));
  EXPECT_TRUE(sameBytes(t.points[1], point));
  EXPECT_TRUE(sameBytes(t.texts[1], text));
  EXPECT_EQ(textOf(textString(t, 1)), "only");
  EXPECT_EQ(t.lineCount, 1);
  EXPECT_EQ(t.textCount, 1);
}

// The layers run 128, 255, 0, 0, 0, 2: ascending by signed key although not by layer number.
// Comparing the keys unsigned would send the first two lines to the end.
TEST(OrderTablesTest, StrictlyAscendingTableIsUnchanged) {
  FigureTables& t = freshTables();
  // Keys -32768, -256, 0, 5, 272, 512.
  const LineRecord want[] = {makeLine(128, 0, 0, 1), makeLine(255, 0, 0, 2), makeLine(0, 0, 0, 3),
                             makeLine(0, 0, 5, 4),   makeLine(0, 17, 0, 5),  makeLine(2, 0, 0, 6)};
  for (std::size_t i = 0; i < 6; ++i) {
    t.lines[i + 1] = want[i];
  }
  t.lineCount = 6;
  orderTables(t);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(sameBytes(t.lines[i + 1], want[i])) << "position " << i + 1;
  }
}

TEST(OrderTablesTest, EqualKeysFiveFiveThreeEndAsThreeFiveSecondFiveFirst) {
  FigureTables& t = freshTables();
  t.lines[1] = makeLine(0, 0, 5, 1);  // 5
  t.lines[2] = makeLine(0, 0, 5, 2);  // 5'
  t.lines[3] = makeLine(0, 0, 3, 3);  // 3
  t.lineCount = 3;
  // The one exchange turns the origin positions 0 1 2 into 2 1 0, which permuteFromOrigin carries
  // out as a single two-record cycle.
  orderTables(t);
  EXPECT_EQ(tagOf(t.lines[1]), 3);
  EXPECT_EQ(tagOf(t.lines[2]), 2);
  EXPECT_EQ(tagOf(t.lines[3]), 1);
  EXPECT_EQ(t.lines[3].bytes[19], static_cast<std::uint8_t>(1 * 7 + 1));  // moved whole
}

TEST(OrderTablesTest, TextsThatChangePlacesKeepTheirStrings) {
  FigureTables& t = freshTables();
  t.texts[1] = makeText(4, 0, 1);
  t.texts[2] = makeText(1, 0, 2);
  t.textStrings[1] = makeString("upper layer");
  // The explicit length is needed: built from the literal alone, the string would stop at its zero
  // byte.
  t.textStrings[2] = makeString(std::string("lo\0w", 4));
  t.textCount = 2;
  // The strings stay at positions 1 and 2; afterwards textStringOf[1] is 2 and textStringOf[2] is
  // 1, and textString follows it.
  orderTables(t);
  EXPECT_EQ(tagOf(t.texts[1]), 2);
  EXPECT_EQ(textOf(textString(t, 1)), std::string("lo\0w", 4));
  EXPECT_EQ(tagOf(t.texts[2]), 1);
  EXPECT_EQ(textOf(textString(t, 2)), "upper layer");
}

TEST(OrderTablesTest, PointOnLayer200SortsBeforePointOnLayer0) {
  FigureTables& t = freshTables();
  t.points[1] = makePoint(0, 0, 1);
  t.points[2] = makePoint(200, 0, 2);
  t.pointCount = 2;
  orderTables(t);
  EXPECT_EQ(tagOf(t.points[1]), 2);
  EXPECT_EQ(tagOf(t.points[2]), 1);
}

// Colour 17 on layer 0 outweighs layer 1, so both pairs must change places; ordering by layer
// first would leave them as they are.
TEST(OrderTablesTest, KeyNotLayerDecides) {
  FigureTables& t = freshTables();
  t.lines[1] = makeLine(0, 17, 0, 1);  // 272
  t.lines[2] = makeLine(1, 0, 0, 2);   // 256
  t.circles[1] = makeCircle(0, 17, 0, 3);
  t.circles[2] = makeCircle(1, 0, 0, 4);
  t.lineCount = 2;
  t.circleCount = 2;
  orderTables(t);
  EXPECT_EQ(tagOf(t.lines[1]), 2);
  EXPECT_EQ(tagOf(t.lines[2]), 1);
  EXPECT_EQ(tagOf(t.circles[1]), 4);
  EXPECT_EQ(tagOf(t.circles[2]), 3);
}

TEST(OrderTablesTest, ZeroAndNegativeCountsLeaveTablesUntouched) {
  FigureTables& t = freshTables();
  for (std::uint16_t i = 1; i <= 3; ++i) {
    // Layers 9, 8, 7 are in descending order, so a table ordered by mistake would come out
    // reversed and be noticed.
    const auto down = static_cast<std::uint8_t>(10 - i);
    t.lines[i] = makeLine(down, 0, 0, i);
    t.circles[i] = makeCircle(down, 0, 0, i);
    t.points[i] = makePoint(down, 0, i);
    t.texts[i] = makeText(down, 0, i);
    t.textStrings[i] = makeString(std::string(i, 'x'));
  }
  t.lineCount = 0;
  t.circleCount = -3;
  t.pointCount = 3;  // this one is ordered
  // The lowest count there is. Turned into an unsigned size it would be enormous, so the count
  // must be tested before it is converted.
  t.textCount = -32768;
  orderTables(t);
  for (std::uint16_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(tagOf(t.lines[i]), i);
    EXPECT_EQ(tagOf(t.circles[i]), i);
    EXPECT_EQ(tagOf(t.texts[i]), i);
    EXPECT_EQ(textOf(textString(t, i)), std::string(i, 'x'));
    // The one table with a positive count is reversed, which proves that its empty neighbours do
    // not stop the ordering: tags 3, 2, 1.
    EXPECT_EQ(tagOf(t.points[i]), 4 - i);
  }
  EXPECT_EQ(t.lineCount, 0);
  EXPECT_EQ(t.circleCount, -3);
  EXPECT_EQ(t.textCount, -32768);
}

TEST(OrderTablesTest, RecordsBeyondTheCountAreUntouched) {
  FigureTables& t = freshTables();
  for (std::uint16_t i = 1; i <= 6; ++i) {
    // Positions 5 and 6 get layers 5 and 4, lower than any in the first four, so they would come
    // to the front if the ordering looked past the count.
    const auto down = static_cast<std::uint8_t>(10 - i);
    t.lines[i] = makeLine(down, 0, 0, i);
    t.texts[i] = makeText(down, 0, i);
    t.textStrings[i] = makeString(std::string(i, 's'));
  }
  t.lineCount = 4;
  t.textCount = 4;
  orderTables(t);
  EXPECT_EQ(tagOf(t.lines[1]), 4);
  EXPECT_EQ(tagOf(t.texts[1]), 4);
  EXPECT_EQ(textOf(textString(t, 1)), std::string(4, 's'));
  for (std::uint16_t i = 5; i <= 6; ++i) {
    EXPECT_EQ(tagOf(t.lines[i]), i);
    EXPECT_EQ(tagOf(t.texts[i]), i);
    // The map covers all of textStrings, not just the first four positions, so texts past the
    // count still find their own strings.
    EXPECT_EQ(textOf(textString(t, i)), std::string(i, 's'));
  }
  EXPECT_TRUE(sameBytes(t.lines[0], LineRecord{}));
  EXPECT_TRUE(sameString(textString(t, 0), TextString{}));
}

TEST(OrderTablesTest, FullTablesAreOrdered) {
  FigureTables& t = freshTables();
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 1; i <= MaxLines; ++i) {
    // The compiler may evaluate these draws in any order, so a given seed can yield different
    // records elsewhere; the test holds regardless, as both sorts get the same ones.
    t.lines[i] =
        makeLine(static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                 static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint16_t>(i));
  }
  t.lineCount = static_cast<std::int16_t>(MaxLines);
  // Copied before the ordering, as the reference needs the unsorted table.
  std::vector<LineRecord> want(t.lines.begin(), t.lines.end());
  orderTables(t);
  referenceOrder(want, MaxLines);
  std::size_t firstDifference = 0;
  // Positions start at 1, so 0 can stand for no difference, and the loop ends at the first one
  // found.
  for (std::size_t i = 1; i <= MaxLines && firstDifference == 0; ++i) {
    if (!sameBytes(t.lines[i], want[i])) {
      firstDifference = i;
    }
  }
  EXPECT_EQ(firstDifference, 0u);
}

// ---------------------------------------------------------------------------
// orderTables against the reference on whole figures

TEST(OrderingPropertyTest, OrderTablesMatchesTheSelectionOnRandomFigures) {
  FigureTables& t = freshTables();
  std::mt19937 rng(4242);
  for (int round = 0; round < 150; ++round) {
    // Attribute bytes from a small set (many equal keys) or from every value.
    const bool narrow = round % 2 == 0;
    auto attr = [&]() {
      // Narrow rounds draw 0, 127 or 254, which gives many ties along with negative and wrapped
      // keys: layer 254 with colour 254 makes 65024 + 4064 = 69088, which wraps to 3552.
      const int v = narrow ? std::uniform_int_distribution<int>(0, 2)(rng) * 127
                           : std::uniform_int_distribution<int>(0, 255)(rng);
      return static_cast<std::uint8_t>(v);
    };
    const std::size_t nl = drawSize(rng);
    const std::size_t nc = drawSize(rng);
    const std::size_t np = drawSize(rng);
    const std::size_t nt = drawSize(rng);
    const std::size_t fill = 2001;  // a little past the largest count
    // Refilled each round, since the round before left the tables ordered. Strings such as "17/3"
    // name both record and round, so one left over from an earlier round would not match.
    for (std::size_t i = 1; i <= fill; ++i) {
      const auto tag = static_cast<std::uint16_t>(i);
      t.lines[i] = makeLine(attr(), attr(), attr(), tag);
      t.circles[i] = makeCircle(attr(), attr(), attr(), tag);
      t.points[i] = makePoint(attr(), attr(), tag);
      t.texts[i] = makeText(attr(), attr(), tag);
      t.textStrings[i] = makeString(std::to_string(i) + "/" + std::to_string(round));
    }
    t.textStringOf.clear();  // the strings were put in by hand, in file order
    t.lineCount = static_cast<std::int16_t>(nl);
    t.circleCount = static_cast<std::int16_t>(nc);
    t.pointCount = static_cast<std::int16_t>(np);
    t.textCount = static_cast<std::int16_t>(nt);

    std::vector<LineRecord> lines(t.lines.begin(), t.lines.begin() + fill + 1);
    std::vector<CircleRecord> circles(t.circles.begin(), t.circles.begin() + fill + 1);
    std::vector<PointRecord> points(t.points.begin(), t.points.begin() + fill + 1);
    std::vector<TextRecord> texts(t.texts.begin(), t.texts.begin() + fill + 1);
    std::vector<TextString> strings(t.textStrings.begin(), t.textStrings.begin() + fill + 1);
    referenceOrder(lines, nl);
    referenceOrder(circles, nc);
    referenceOrder(points, np);
    // The reference moves the strings themselves, so strings[i] is what textString(t, i) must find
    // through its map.
    referenceOrder(texts, nt, &strings);

    orderTables(t);

    bool same = true;
    // Starts at the unused element 0 and runs past all four counts, so a stray write on either
    // side of the ordered range also fails the round.
    for (std::size_t i = 0; i <= fill; ++i) {
      same = same && sameBytes(t.lines[i], lines[i]) && sameBytes(t.circles[i], circles[i]) &&
             sameBytes(t.points[i], points[i]) && sameBytes(t.texts[i], texts[i]) &&
             sameString(textString(t, i), strings[i]);
    }
    if (!same) {
      ADD_FAILURE() << "round " << round << ", counts " << nl << " " << nc << " " << np << " "
                    << nt;
      break;
    }
  }
}

}  // namespace
}  // namespace figconv
