/*
 * Answers a System's calls from memory. The add functions fill a table of entries found through a
 * hash index, and opening a file gives a handle with its own read position in that entry. Each
 * counted operation first steps its call counter and takes the fault injected for that call
 * number, so a fault must be set before the call it is meant for. Writes collect in one output
 * string, limited by the capacity set.
 */
#include "fake_system.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace figtest {

using namespace figconv;

namespace {

std::size_t hashOf(const std::string& path) { return std::hash<std::string_view>{}(path); }

}  // namespace

// The slot count starts at a power of two and is only ever doubled, which lets find() and index()
// use size - 1 as a mask.
FakeSystem::FakeSystem() : slots_(64, 0) {}

void FakeSystem::reset() {
  entryCount_ = 0;  // each entry is made new when it is taken again
  // The index keeps its grown size, but no old entry number may stay in it: find() would still
  // reach entries past entryCount_.
  std::memset(slots_.data(), 0, slots_.size() * sizeof slots_[0]);
  restart();
}

// Call counts start again from zero and pending faults are dropped, so faults for the next run go
// in after this call. Handle numbers repeat too: one kept from before may name a different file
// afterwards.
void FakeSystem::restart() {
  injections_.clear();
  calls_ = {};
  handles_.clear();
  nextHandle_ = 3;
  output_.clear();
  characterDevice = false;
  errorIsTerminal = false;
  errors.clear();
  interrupts = 0;
  outputCapacity = static_cast<std::size_t>(-1);
  recordPaths = true;
  queries.clear();
  opened.clear();
  writeSizes.clear();
  openFiles = 0;
}

// Probes slot by slot from the hash's own place, wrapping at the end: with 64 slots, hash 130
// starts at 130 & 63 = 2, then tries 3 and 4. The loop ends only at a match or a free slot, so the
// index must never be full; entryFor() sees to that.
const FakeSystem::Entry* FakeSystem::find(const std::string& path) const {
  const std::size_t hash = hashOf(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t taken = slots_[slot];
    if (taken == 0) return nullptr;
    const Entry& entry = entries_[taken - 1];
    if (entry.hash == hash && entry.path == path) return &entry;
  }
}

// Does not look for an equal path, so the caller must know that there is none, and the entry's
// hash must already be set.
void FakeSystem::index(std::size_t entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = entries_[entry].hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(entry + 1);
}

// The reference holds only until the next new path, which may grow entries_ and move its elements.
FakeSystem::Entry& FakeSystem::entryFor(const std::string& path) {
  if (const Entry* found = find(path))
    return entries_[static_cast<std::size_t>(found - entries_.data())];
  // Below entries_.size() this takes over an entry left from before a reset(), with its storage,
  // which is why every field is set again here.
  if (entryCount_ == entries_.size()) entries_.emplace_back();
  Entry& entry = entries_[entryCount_];
  entry.path.assign(path);
  entry.hash = hashOf(path);
  entry.directory = entry.device = entry.file = false;
  entry.bytes.clear();
  ++entryCount_;
  // With 64 slots the 33rd entry gives 66 > 64 and the index grows to 128. The mask changes with
  // the size, so all entries are placed anew from their stored hashes, the new one included.
  if (entryCount_ * 2 > slots_.size()) {
    // At most half the slots taken, so that a probe ends soon.
    slots_.assign(slots_.size() * 2, 0);
    for (std::size_t i = 0; i < entryCount_; ++i) index(i);
  } else {
    index(entryCount_ - 1);
  }
  return entry;
}

void FakeSystem::addFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  addFile(path, bytes.data(), bytes.size());
}

void FakeSystem::addFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  Entry& entry = entryFor(path);
  entry.file = true;
  entry.bytes.assign(bytes, bytes + size);
}

void FakeSystem::addDirectory(const std::string& path) { entryFor(path).directory = true; }

void FakeSystem::addDevice(const std::string& path) { entryFor(path).device = true; }

// One fault for each operation and call number: a second one replaces the first, as injectionFor()
// stops at its first match.
void FakeSystem::inject(Operation operation, int nth, Injection injection) {
  for (auto& [call, injected] : injections_) {
    if (call.first == operation && call.second == nth) {
      injected = injection;
      return;
    }
  }
  injections_.push_back({{operation, nth}, injection});
}

void FakeSystem::failAt(Operation operation, int nth, std::uint16_t error) {
  inject(operation, nth, Injection{Injection::fail, error, 0});
}

void FakeSystem::shortenAt(Operation operation, int nth, std::size_t count) {
  inject(operation, nth, Injection{Injection::shorten, 0, count});
}

void FakeSystem::interruptAt(Operation operation, int nth, std::size_t cutAt) {
  inject(operation, nth, Injection{Injection::interrupt, 0, cutAt});
}

void FakeSystem::endFileAtRead(int nth, std::size_t count) {
  inject(Operation::read, nth, Injection{Injection::endFile, 0, count});
}

int FakeSystem::calls(Operation operation) const {
  return calls_[static_cast<std::size_t>(operation)];
}

// Must run exactly once in each counted operation, since it steps the count even when no fault
// matches. An interrupt is noted here, before the operation does its work.
const FakeSystem::Injection* FakeSystem::injectionFor(Operation operation) {
  const int call = ++calls_[static_cast<std::size_t>(operation)];
  for (const auto& [when, injection] : injections_) {
    if (when.first != operation || when.second != call) continue;
    if (injection.kind == Injection::interrupt) ++interrupts;
    return &injection;
  }
  return nullptr;
}

FakeSystem::OpenFile& FakeSystem::openFile(FileHandle file) {
  for (OpenFile& open : handles_) {
    if (open.handle == file) return open;
  }
  throw std::out_of_range("FakeSystem: no open file with this handle");
}

// NoCut is the largest size_t, so the minimum is the entry's real size unless an injected end came
// first.
std::size_t FakeSystem::sizeOf(const OpenFile& open) const {
  return std::min(entries_[open.entry].bytes.size(), open.endsAt);
}

AttributeResult FakeSystem::queryAttributes(const std::string& path) {
  if (recordPaths) queries.push_back(path);
  const Injection* injection = injectionFor(Operation::query);
  if (injection && injection->kind == Injection::fail) return {};
  const Entry* entry = find(path);
  if (entry == nullptr) return {};
  if (entry->directory) return {true, AttributeDirectory};
  if (entry->file || entry->device) return {true, 0};
  return {};
}

OpenResult FakeSystem::openForReading(const std::string& path) {
  if (recordPaths) opened.push_back(path);
  const Injection* injection = injectionFor(Operation::open);
  if (injection && injection->kind == Injection::fail) return {-1, injection->error};
  const Entry* entry = find(path);
  // Tested before the file flag, so a path added as both is refused as a device. A path that is
  // only a directory gets the same error as a missing one.
  if (entry != nullptr && entry->device) return {-1, 5, "not a regular file", true};
  if (entry == nullptr || !entry->file) return {-1, 2};
  const FileHandle handle = nextHandle_++;
  // Keeps the entry's number, not its address, because adding entries while a file is open may
  // move them.
  handles_.push_back({handle, static_cast<std::size_t>(entry - entries_.data()), 0, NoCut});
  ++openFiles;
  return {handle, 0};
}

ReadResult FakeSystem::read(FileHandle file, std::uint8_t* target, std::size_t count) {
  const Injection* injection = injectionFor(Operation::read);
  if (injection && injection->kind == Injection::fail) return {0, injection->error};
  OpenFile& open = openFile(file);
  const std::size_t size = sizeOf(open);
  // Guards the unsigned subtraction: the position can lie past the end if the file was added again
  // with fewer bytes while open.
  std::size_t available = open.position < size ? size - open.position : 0;
  if (injection && injection->kind == Injection::shorten)
    available = std::min(available, injection->count);
  if (injection && injection->kind == Injection::endFile) {
    available = std::min(available, injection->count);
    // Lasts beyond this call: in a 10-byte file at position 4, a count of 3 sets the end at 7, and
    // a read of 8 delivers 3 bytes and the next one none.
    open.endsAt = open.position + available;
  }
  const std::size_t delivered = std::min(count, available);
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (delivered > 0)
    std::memcpy(target, entries_[open.entry].bytes.data() + open.position, delivered);
  open.position += delivered;
  return {delivered, 0};
}

// Gives the entry's whole size even after an injected end, and -1 for a handle that is not open.
std::int64_t FakeSystem::fileSize(FileHandle file) {
  for (const OpenFile& open : handles_) {
    if (open.handle == file) return static_cast<std::int64_t>(entries_[open.entry].bytes.size());
  }
  return -1;
}

EndOfFileResult FakeSystem::endOfFile(FileHandle file) {
  const Injection* injection = injectionFor(Operation::endOfFile);
  if (injection && injection->kind == Injection::fail) return {true, injection->error};
  const OpenFile& open = openFile(file);
  return {open.position >= sizeOf(open), 0};
}

// An injected failure is reported only after the handle is gone, so a failed close still releases
// the file.
std::uint16_t FakeSystem::close(FileHandle file) {
  const Injection* injection = injectionFor(Operation::close);
  handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                [file](const OpenFile& open) { return open.handle == file; }),
                 handles_.end());
  --openFiles;
  if (injection && injection->kind == Injection::fail) return injection->error;
  return 0;
}

WriteResult FakeSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  // Records the size asked for, before any fault, so failed and shortened writes are listed too.
  writeSizes.push_back(count);
  const Injection* injection = injectionFor(Operation::write);
  WriteResult result;
  if (injection && injection->kind == Injection::fail) {
    result.error = injection->error;
    return result;
  }
  // The inner minimum keeps the difference from wrapping when the capacity is set below what is
  // already stored. With capacity 10, 8 bytes stored and 5 more offered, room is 2 and the write
  // ends as full.
  std::size_t room = outputCapacity - std::min(outputCapacity, output_.size());
  if (injection && injection->kind != Injection::fail) room = std::min(room, injection->count);
  result.stored = std::min(count, room);
  output_.append(reinterpret_cast<const char*>(data), result.stored);
  // A short write caused by shortenAt() sets neither flag; the caller sees only the smaller count.
  if (result.stored < count) {
    if (injection && injection->kind == Injection::interrupt)
      result.interrupted = true;
    else if (!injection)
      result.full = true;
  }
  return result;
}

}  // namespace figtest
