#include "fake_system.hpp"

#include <algorithm>
#include <cstring>

namespace figtest {

using namespace figconv;

void FakeSystem::addFile(const std::string& path, std::vector<std::uint8_t> bytes) {
  files_[path] = std::move(bytes);
}

void FakeSystem::addDirectory(const std::string& path) { directories_.insert(path); }

void FakeSystem::addDevice(const std::string& path) { devices_.insert(path); }

void FakeSystem::failAt(Operation operation, int nth, std::uint16_t error) {
  injections_[{operation, nth}] = Injection{Injection::fail, error, 0};
}

void FakeSystem::shortenAt(Operation operation, int nth, std::size_t count) {
  injections_[{operation, nth}] = Injection{Injection::shorten, 0, count};
}

void FakeSystem::interruptAt(Operation operation, int nth, std::size_t cutAt) {
  injections_[{operation, nth}] = Injection{Injection::interrupt, 0, cutAt};
}

void FakeSystem::endFileAtRead(int nth, std::size_t count) {
  injections_[{Operation::read, nth}] = Injection{Injection::endFile, 0, count};
}

int FakeSystem::calls(Operation operation) const {
  return calls_[static_cast<std::size_t>(operation)];
}

const FakeSystem::Injection* FakeSystem::injectionFor(Operation operation) {
  const int call = ++calls_[static_cast<std::size_t>(operation)];
  if (injections_.empty()) return nullptr;
  auto found = injections_.find({operation, call});
  if (found == injections_.end()) return nullptr;
  if (found->second.kind == Injection::interrupt) ++interrupts;
  return &found->second;
}

AttributeResult FakeSystem::queryAttributes(const std::string& path) {
  queries.push_back(path);
  const Injection* injection = injectionFor(Operation::query);
  if (injection && injection->kind == Injection::fail) return {};
  if (directories_.count(path)) return {true, AttributeDirectory};
  if (files_.count(path) || devices_.count(path)) return {true, 0};
  return {};
}

OpenResult FakeSystem::openForReading(const std::string& path) {
  opened.push_back(path);
  const Injection* injection = injectionFor(Operation::open);
  if (injection && injection->kind == Injection::fail) return {-1, injection->error};
  if (devices_.count(path)) return {-1, 5, "not a regular file", true};
  if (!files_.count(path)) return {-1, 2};
  const FileHandle handle = nextHandle_++;
  handles_[handle] = {path, 0};
  ++openFiles;
  return {handle, 0};
}

ReadResult FakeSystem::read(FileHandle file, std::uint8_t* target, std::size_t count) {
  const Injection* injection = injectionFor(Operation::read);
  if (injection && injection->kind == Injection::fail) return {0, injection->error};
  auto& [path, position] = handles_.at(file);
  const auto& bytes = files_.at(path);
  std::size_t size = bytes.size();
  if (const auto cut = endsAt_.find(file); cut != endsAt_.end()) size = std::min(size, cut->second);
  std::size_t available = position < size ? size - position : 0;
  if (injection && injection->kind == Injection::shorten)
    available = std::min(available, injection->count);
  if (injection && injection->kind == Injection::endFile) {
    available = std::min(available, injection->count);
    endsAt_[file] = position + available;
  }
  const std::size_t delivered = std::min(count, available);
  if (delivered > 0) std::memcpy(target, bytes.data() + position, delivered);
  position += delivered;
  return {delivered, 0};
}

std::int64_t FakeSystem::fileSize(FileHandle file) {
  const auto found = handles_.find(file);
  if (found == handles_.end()) return -1;
  return static_cast<std::int64_t>(files_.at(found->second.first).size());
}

EndOfFileResult FakeSystem::endOfFile(FileHandle file) {
  const Injection* injection = injectionFor(Operation::endOfFile);
  if (injection && injection->kind == Injection::fail) return {true, injection->error};
  const auto& [path, position] = handles_.at(file);
  std::size_t size = files_.at(path).size();
  if (const auto cut = endsAt_.find(file); cut != endsAt_.end()) size = std::min(size, cut->second);
  return {position >= size, 0};
}

std::uint16_t FakeSystem::close(FileHandle file) {
  const Injection* injection = injectionFor(Operation::close);
  handles_.erase(file);
  endsAt_.erase(file);
  --openFiles;
  if (injection && injection->kind == Injection::fail) return injection->error;
  return 0;
}

WriteResult FakeSystem::writeStandardOutput(const std::uint8_t* data, std::size_t count) {
  writeSizes.push_back(count);
  const Injection* injection = injectionFor(Operation::write);
  WriteResult result;
  if (injection && injection->kind == Injection::fail) {
    result.error = injection->error;
    return result;
  }
  std::size_t room = outputCapacity - std::min(outputCapacity, output_.size());
  if (injection && injection->kind != Injection::fail) room = std::min(room, injection->count);
  result.stored = std::min(count, room);
  output_.append(reinterpret_cast<const char*>(data), result.stored);
  if (result.stored < count) {
    if (injection && injection->kind == Injection::interrupt)
      result.interrupted = true;
    else if (!injection)
      result.full = true;
  }
  return result;
}

}  // namespace figtest
