#include "driver/write_ahead.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ordering/attribute_ordering.hpp"
#include "output/figure_writer.hpp"

namespace figconv {

namespace {

// Chunks the ring holds: the helpers run up to 15 chunks ahead of the
// pieces. With 256 records a chunk is at most 88 KiB.
constexpr std::uint32_t RingSlots = 16;

// The run's thread wakes the helpers that wait for a free slot once per this
// many chunks, not at every one.
constexpr std::uint32_t WakeEvery = 4;

struct Chunk {
  Group group;
  int from;
  int to;  // one past the last record
};

struct Slot {
  std::atomic<std::uint32_t> ready{0};  // chunk number + 1 of the bytes it holds
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The tasks, taken by the helpers in turn: first the ordering of each group's
// table, then the chunks in stream order. A chunk's slot is free once the
// chunk RingSlots before it is handed over, and its group must be ordered.
// Every helper takes the ordering tasks before any chunk, so they are all
// taken, and finished, before a helper can leave.
class Ahead {
 public:
  Ahead(FigureTables& tables, int chunkRecords) : tables_(tables) {
    for (const Group group : Groups) {
      const int count = groupCount(tables, group);
      for (int from = 1; from <= count; from += chunkRecords) {
        chunks_.push_back({group, from, std::min(count + 1, from + chunkRecords)});
      }
    }
    const std::size_t slotBytes = static_cast<std::size_t>(chunkRecords) * MaxRecordBytes;
    for (Slot& slot : slots_) slot.bytes.reset(new std::uint8_t[slotBytes]);
  }

  // The helper's loop.
  void help() {
    OrderingStorage ordering;
    for (;;) {
      const std::uint32_t task = nextTask_.fetch_add(1, std::memory_order_relaxed);
      if (task < std::size(Groups)) {
        orderGroup(tables_, Groups[task], ordering);
        ordered_[task].store(true, std::memory_order_release);
        wake(progress_);
        continue;
      }
      const std::uint32_t number = task - static_cast<std::uint32_t>(std::size(Groups));
      if (number >= chunks_.size() || !waitForSlot(number)) return;
      const Chunk& chunk = chunks_[number];
      const std::atomic<bool>& ordered = ordered_[static_cast<std::size_t>(chunk.group)];
      waitUntil(progress_, [&ordered] { return ordered.load(std::memory_order_acquire); });
      Slot& slot = slots_[number % RingSlots];
      slot.size = formatRecords(tables_, chunk.group, chunk.from, chunk.to, slot.bytes.get());
      slot.ready.store(number + 1, std::memory_order_release);
      wake(progress_);
    }
  }

  // The run's thread: the "#" line, then every chunk as it becomes ready.
  bool write(OutputChannel& channel) {
    if (hasNameLine(tables_) && !writeNameLine(channel, tables_)) return false;
    for (std::uint32_t number = 0; number < chunks_.size(); ++number) {
      Slot& slot = slots_[number % RingSlots];
      waitUntil(progress_, [&slot, number] {
        return slot.ready.load(std::memory_order_acquire) == number + 1;
      });
      const std::size_t taken = appendStream(channel, slot.bytes.get(), slot.size);
      if (channel.io->pendingIoError != 0 || channel.io->interrupted) {
        const Chunk& chunk = chunks_[number];
        std::size_t lineStart = 0;
        StreamLine line =
            lineHolding(tables_, chunk.group, chunk.from, chunk.to, taken - 1, lineStart);
        finishLineAfterFault(channel, line, taken - lineStart);
        return checkIoError(channel);
      }
      handedOver_.store(number + 1, std::memory_order_release);
      if ((number + 1) % WakeEvery == 0) wake(room_);
    }
    return true;
  }

  // Lets every helper leave once it has finished the task in hand.
  void stop() {
    stopping_.store(true, std::memory_order_release);
    wake(room_);
  }

 private:
  // False when the run's thread has stopped.
  bool waitForSlot(std::uint32_t number) {
    waitUntil(room_, [this, number] {
      return stopping_.load(std::memory_order_acquire) ||
             number < handedOver_.load(std::memory_order_acquire) + RingSlots;
    });
    return !stopping_.load(std::memory_order_acquire);
  }

  // The state waited for is in atomics, set before wake(); the mutex only
  // makes sure that a waiter either sees the change or is woken by it.
  template <typename Condition>
  void waitUntil(std::condition_variable& change, Condition condition) {
    if (condition()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    change.wait(lock, condition);
  }
  void wake(std::condition_variable& change) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    change.notify_all();
  }

  FigureTables& tables_;
  std::vector<Chunk> chunks_;
  std::array<Slot, RingSlots> slots_;
  std::atomic<std::uint32_t> nextTask_{0};
  std::atomic<std::uint32_t> handedOver_{0};  // chunks the run's thread is done with
  std::atomic<bool> stopping_{false};
  std::array<std::atomic<bool>, std::size(Groups)> ordered_{};
  std::mutex mutex_;
  std::condition_variable progress_;  // a chunk is ready, or a table ordered
  std::condition_variable room_;      // chunks handed over, or the run's thread stopped
};

long recordsInAll(const FigureTables& tables) {
  long records = 0;
  for (const Group group : Groups) {
    const int count = groupCount(tables, group);
    if (count > 0) records += count;
  }
  return records;
}

}  // namespace

WritingAhead writingAheadForThisMachine() {
  WritingAhead ahead;
  const unsigned cores = std::thread::hardware_concurrency();
  ahead.helpers = cores > 1 ? std::min(cores - 1, 3u) : 0;
  return ahead;
}

bool writesAhead(const WritingAhead& ahead, const FigureTables& tables,
                 const OutputChannel& channel) {
  return ahead.helpers > 0 && !channel.characterDevice && channel.io->pendingIoError == 0 &&
         !channel.io->interrupted && recordsInAll(tables) >= ahead.fromRecords;
}

bool orderAndWriteAhead(OutputChannel& channel, FigureTables& tables,
                        const WritingAhead& settings) {
  Ahead ahead(tables, std::max(settings.chunkRecords, 1));
  std::vector<std::thread> threads;
  threads.reserve(settings.helpers);
  for (unsigned h = 0; h < settings.helpers; ++h) {
    try {
      threads.emplace_back([&ahead] { ahead.help(); });
    } catch (const std::system_error&) {
      break;  // as many helpers as the system gives
    }
  }
  if (threads.empty()) {
    orderTables(tables);
    return writeFigure(channel, tables);
  }
  const bool written = ahead.write(channel);
  ahead.stop();
  for (std::thread& thread : threads) thread.join();
  return written;
}

}  // namespace figconv
