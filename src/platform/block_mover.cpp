#include "platform/block_mover.hpp"

#include <algorithm>
#include <system_error>

#include "platform/processors.hpp"

namespace platform {

bool BlockMover::start(char* readInto, const char* writeFrom, std::size_t size) {
  if (!thread_.joinable()) {
    try {
      thread_ = startWorkerThread([this] { run(); });
    } catch (const std::system_error&) { return false; }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readInto_ = readInto;
    writeFrom_ = writeFrom;
    size_ = size;
    state_ = State::asked;
  }
  asked_.notify_one();
  busy_ = true;
  return true;
}

TransferResult BlockMover::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return state_ == State::done; });
  state_ = State::idle;
  busy_ = false;
  return result_;
}

void BlockMover::stop() {
  if (!thread_.joinable()) return;
  if (busy_) finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::quit;
  }
  asked_.notify_one();
  thread_.join();
}

void BlockMover::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    asked_.wait(lock, [&] { return state_ == State::asked || state_ == State::quit; });
    if (state_ == State::quit) return;
    lock.unlock();
    TransferResult r = system_.transfer(handle_, readInto_, writeFrom_, size_);
    lock.lock();
    result_ = r;
    state_ = State::done;
    done_.notify_one();
  }
}

BlockMover* BlockMovers::moverFor(FileHandle handle) {
  static const bool overlap = usableProcessors() > 1;
  if (!overlap) return nullptr;
  if (std::find(allowed_.begin(), allowed_.end(), handle) == allowed_.end()) return nullptr;
  for (auto& m : movers_)
    if (m->handle() == handle) return m.get();
  return movers_.emplace_back(std::make_unique<BlockMover>(handle, system_)).get();
}

BlockMover* BlockMovers::busy(FileHandle handle) {
  for (auto& m : movers_)
    if (m->handle() == handle && m->busy()) return m.get();
  return nullptr;
}

void BlockMovers::drop(FileHandle handle) {
  std::erase_if(movers_, [&](const std::unique_ptr<BlockMover>& m) { return m->handle() == handle; });
  std::erase(allowed_, handle);
}

void MovingFileService::startRead(FileHandle handle, char* data, std::size_t size) {
  BlockMover* mover = movers_.moverFor(handle);
  if (mover == nullptr || !mover->start(data, nullptr, size)) FileService::startRead(handle, data, size);
}

TransferResult MovingFileService::finishRead(FileHandle handle) {
  BlockMover* mover = movers_.busy(handle);
  return mover != nullptr ? mover->finish() : FileService::finishRead(handle);
}

void MovingFileService::abandonRead(FileHandle handle) {
  BlockMover* mover = movers_.busy(handle);
  if (mover != nullptr)
    mover->finish();
  else
    FileService::abandonRead(handle);
}

void MovingFileService::startWrite(FileHandle handle, const char* data, std::size_t size) {
  BlockMover* mover = movers_.moverFor(handle);
  if (mover == nullptr || !mover->start(nullptr, data, size)) FileService::startWrite(handle, data, size);
}

TransferResult MovingFileService::finishWrite(FileHandle handle) {
  BlockMover* mover = movers_.busy(handle);
  return mover != nullptr ? mover->finish() : FileService::finishWrite(handle);
}

void MovingFileService::forget(FileHandle handle) {
  movers_.drop(handle);  // waits for a transfer under way
  FileService::abandonRead(handle);
}

}  // namespace platform
