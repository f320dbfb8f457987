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

// A chunk holds as many records as fit into 64 KiB at their longest, and the
// ring 32 chunks: the helpers run up to some 6 ms of hand-overs ahead, so
// that the run's thread rarely has to wait for one to wake.
constexpr std::size_t ChunkBytes = 64 * 1024;
constexpr std::uint32_t RingSlots = 32;

// The run's thread wakes the helpers that wait for a free slot once per this
// many chunks, not at every one.
constexpr std::uint32_t WakeEvery = 8;

// How often the run's thread looks for its next chunk before it goes to
// sleep: waking up costs more than a short wait.
constexpr int LooksBeforeSleep = 4000;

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

}  // namespace

// The tasks, taken by the helpers in turn: first the ordering of each group's
// table, once it is read, then the chunks in stream order. A chunk's slot is
// free once the chunk RingSlots before it is handed over, and its group must
// be ordered. Every helper takes the ordering tasks before any chunk, so an
// ordering of a table that was read is always finished before a helper
// leaves; the ordering of a table that was not read is given up at a stop.
class Ahead {
 public:
  Ahead(FigureTables& tables, int mostRecords) : tables_(tables) {
    std::size_t slotBytes = 0;
    for (const Group group : Groups) {
      const int count = groupCount(tables, group);
      const std::size_t most = maxRecordBytes(group);
      const int records = std::max(1, std::min(mostRecords, static_cast<int>(ChunkBytes / most)));
      for (int from = 1; from <= count; from += records) {
        chunks_.push_back({group, from, std::min(count + 1, from + records)});
        slotBytes = std::max(slotBytes, static_cast<std::size_t>(records) * most);
      }
    }
    for (Slot& slot : slots_) slot.bytes.reset(new std::uint8_t[slotBytes]);
  }

  // The helper's loop.
  void help() {
    OrderingStorage ordering;
    for (;;) {
      const std::uint32_t task = nextTask_.fetch_add(1, std::memory_order_relaxed);
      if (task < std::size(Groups)) {
        const std::atomic<bool>& read = read_[task];
        waitUntil(progress_, [this, &read] {
          return read.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire);
        });
        if (!read.load(std::memory_order_acquire)) continue;
        orderGroup(tables_, Groups[task], ordering);
        ordered_[task].store(true, std::memory_order_release);
        wake(progress_);
        continue;
      }
      const std::uint32_t number = task - static_cast<std::uint32_t>(std::size(Groups));
      if (number >= chunks_.size() || !waitForSlot(number)) return;
      const Chunk& chunk = chunks_[number];
      const std::atomic<bool>& ordered = ordered_[static_cast<std::size_t>(chunk.group)];
      waitUntil(progress_, [this, &ordered] {
        return ordered.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire);
      });
      if (!ordered.load(std::memory_order_acquire)) return;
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
      const auto ready = [&slot, number] {
        return slot.ready.load(std::memory_order_acquire) == number + 1;
      };
      for (int look = 0; look < LooksBeforeSleep && !ready(); ++look) {
      }
      waitUntil(progress_, ready);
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

  // The loader is done with the group's table.
  void tableRead(Group group) {
    read_[static_cast<std::size_t>(group)].store(true, std::memory_order_release);
    wake(progress_);
  }

  // Lets every helper leave once it has finished the task in hand.
  void stop() {
    stopping_.store(true, std::memory_order_release);
    wake(room_);
    wake(progress_);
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
  std::array<std::atomic<bool>, std::size(Groups)> read_{};
  std::array<std::atomic<bool>, std::size(Groups)> ordered_{};
  std::mutex mutex_;
  std::condition_variable progress_;  // a chunk is ready, a table read or ordered, or a stop
  std::condition_variable room_;      // chunks handed over, or the run's thread stopped
};

namespace {

long recordsInAll(const FigureTables& tables) {
  long records = 0;
  for (const Group group : Groups) {
    const int count = groupCount(tables, group);
    if (count > 0) records += count;
  }
  return records;
}

}  // namespace

AheadWriter::AheadWriter(const WritingAhead& settings, FigureTables& tables,
                         const OutputChannel& channel)
    : settings_(settings),
      system_(*channel.system),
      tables_(tables),
      wanted_(settings.helpers > 0 && !channel.characterDevice) {}

AheadWriter::~AheadWriter() { stop(); }

void AheadWriter::tableRead(Group group) {
  if (ahead_ == nullptr) {
    if (!wanted_) return;
    wanted_ = false;  // decided at the first table, once for all
    start();
    if (ahead_ == nullptr) return;
  }
  ahead_->tableRead(group);
}

void AheadWriter::start() {
  if (recordsInAll(tables_) < settings_.fromRecords) return;
  unsigned helpers = settings_.helpers;
  if (settings_.fitToCores) {
    const unsigned cores = system_.processorCount();
    helpers = std::min(helpers, cores > 1 ? cores - 1 : 0u);
  }
  if (helpers == 0) return;
  auto ahead = std::make_unique<Ahead>(tables_, std::max(settings_.chunkRecords, 1));
  threads_.reserve(helpers);
  for (unsigned h = 0; h < helpers; ++h) {
    try {
      threads_.emplace_back([raw = ahead.get()] { raw->help(); });
    } catch (const std::system_error&) {
      break;  // as many helpers as the system gives
    }
  }
  if (!threads_.empty()) ahead_ = std::move(ahead);
}

bool AheadWriter::write(OutputChannel& channel) {
  const bool written = ahead_->write(channel);
  stop();
  return written;
}

void AheadWriter::stop() {
  if (ahead_ == nullptr) return;
  ahead_->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  ahead_.reset();
}

}  // namespace figconv
