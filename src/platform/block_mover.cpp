#include "platform/block_mover.hpp"

#include <algorithm>
#include <system_error>

#include "platform/processors.hpp"

namespace platform {

namespace {

// A handle moves in the background from its first transfer of this many
// bytes on: a whole block of the channels (2 MiB), so that more are to
// come. A file
// read or written in smaller pieces (a log, a title, a small table) moves
// in place: starting threads and handing them its few blocks cost more than
// the transfers (a run on a table of 1,000 bytes took 11.3 ms with movers,
// 7.7 ms without), and a table read whole in one block, or an output written
// whole at its close, would start a thread for nothing but the end.
constexpr std::size_t kLargeTransfer = std::size_t{2048} * 1024;

// A block is read in pieces only where each piece is worth a thread's
// hand-over, and a piece starts on a page, as the page cache holds it.
constexpr std::size_t kSmallestPiece = std::size_t{64} * 1024;
constexpr std::size_t kPieceAlign = 4096;

}  // namespace

int readPiecesWorthIt() { return processorBudget(freeProcessors()).readPieces; }

BlockMover::BlockMover(FileHandle handle, const MoverSystem& system, int pieces)
    : handle_(handle),
      system_(system),
      spin_(processorBudget(freeProcessors()).moversSpin ? kShortSpin : std::chrono::microseconds(0)),
      pieces_(system.readAt != nullptr && system.position != nullptr && system.setPosition != nullptr
                  ? std::clamp(pieces, 1, kMostReadPieces)
                  : 1) {}

BlockMover::State BlockMover::waitFor(State a, State b, Handshake& handshake) {
  State s = State::idle;
  handshake.wait(
      [&] {
        s = state_.load(std::memory_order_seq_cst);
        return s == a || s == b;
      },
      spin_);
  return s;
}

void BlockMover::tell(State state, Handshake& handshake) {
  state_.store(state, std::memory_order_seq_cst);
  handshake.wake();
}

bool BlockMover::start(char* readInto, const char* writeFrom, std::size_t size) {
  if (!thread_.joinable()) {
    try {
      thread_ = startWorkerThread([this] { run(); });
    } catch (const std::system_error&) { return false; }
  }
  readInto_ = readInto;
  writeFrom_ = writeFrom;
  size_ = size;
  tell(State::asked, asked_);
  busy_ = true;
  return true;
}

bool BlockMover::startAt(char* into, std::size_t size, std::uint64_t offset) {
  atOffset_ = true;
  offset_ = offset;
  return start(into, nullptr, size);
}

TransferResult BlockMover::finish() {
  // A transfer the mover has not taken up by now is made here: the
  // program's thread never waits for a mover that the scheduler has not
  // run, and is then no slower than with no mover at all.
  State asked = State::asked;
  if (state_.compare_exchange_strong(asked, State::idle, std::memory_order_acq_rel))
    result_ = move();
  else
    waitFor(State::done, State::done, done_);
  state_.store(State::idle, std::memory_order_relaxed);
  busy_ = false;
  return result_;
}

void BlockMover::stop() {
  if (!thread_.joinable()) return;
  if (busy_) finish();
  tell(State::quit, asked_);
  thread_.join();
}

void BlockMover::run() {
  for (;;) {
    if (waitFor(State::asked, State::quit, asked_) == State::quit) return;
    // The program's thread may have taken the transfer up itself (finish).
    State asked = State::asked;
    if (!state_.compare_exchange_strong(asked, State::moving, std::memory_order_acq_rel)) continue;
    result_ = move();
    tell(State::done, done_);
  }
}

TransferResult BlockMover::move() {
  if (atOffset_) return system_.readAt(handle_, readInto_, size_, offset_);
  if (readInto_ != nullptr) return read(readInto_, size_);
  return system_.transfer(handle_, nullptr, writeFrom_, size_);
}

TransferResult BlockMover::read(char* into, std::size_t size) {
  if (pieces_ > 1 && size >= 2 * kSmallestPiece) {
    if (helpers_.empty()) {
      for (int i = 1; i < pieces_; ++i) helpers_.push_back(std::make_unique<BlockMover>(handle_, system_, 1));
    }
    return readInPieces(into, size);
  }
  return system_.transfer(handle_, into, nullptr, size);
}

// One thread's copy from the page cache is slower than the survey's work on
// the bytes, so a block is read in pieces at once: the first here, the
// others by the helpers, each at its offset. The block holds the pieces'
// bytes in file order up to the first one that came short or failed, and
// the position moves past them, as after one read of them all; a failure
// after the first piece is left for the next read to meet.
TransferResult BlockMover::readInPieces(char* into, std::size_t size) {
  std::uint64_t at = 0;
  if (!system_.position(handle_, at)) return system_.transfer(handle_, into, nullptr, size);
  const std::size_t count = helpers_.size() + 1;
  const std::size_t piece = (size / count + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
  auto pieceSize = [&](std::size_t k) { return std::min(size, (k + 1) * piece) - std::min(size, k * piece); };
  bool handedOver[kMostReadPieces] = {};
  for (std::size_t k = 1; k < count; ++k)
    if (pieceSize(k) > 0) handedOver[k] = helpers_[k - 1]->startAt(into + k * piece, pieceSize(k), at + k * piece);
  TransferResult joined{};
  bool whole = true;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t want = pieceSize(k);
    if (want == 0) break;
    TransferResult r{};
    if (handedOver[k]) {
      r = helpers_[k - 1]->finish();
    } else if (whole) {
      r = system_.readAt(handle_, into + k * piece, want, at + k * piece);
    }
    if (!whole) continue;  // the helpers' later pieces are waited for and dropped
    if (r.error != FileError::none) {
      if (k == 0) joined.error = r.error;
      whole = false;
      continue;
    }
    joined.count += r.count;
    if (r.count < want) whole = false;
  }
  if (!system_.setPosition(handle_, at + joined.count)) return {0, FileError::io};
  return joined;
}

void BlockMovers::noteMoved(FileHandle handle, std::size_t bytes) {
  if (bytes < kLargeTransfer) return;
  for (Allowed& a : allowed_)
    if (a.handle == handle) a.large = true;
}

BlockMover* BlockMovers::moverFor(FileHandle handle) {
  static const bool overlap = freeProcessors() > 1;
  if (!overlap) return nullptr;
  auto allowed = std::find_if(allowed_.begin(), allowed_.end(), [&](const Allowed& a) { return a.handle == handle; });
  if (allowed == allowed_.end() || !allowed->large) return nullptr;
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
  std::erase_if(allowed_, [&](const Allowed& a) { return a.handle == handle; });
}

void MovingFileService::startRead(FileHandle handle, char* data, std::size_t size) {
  BlockMover* mover = movers_.moverFor(handle);
  if (mover == nullptr || !mover->start(data, nullptr, size)) FileService::startRead(handle, data, size);
}

TransferResult MovingFileService::finishRead(FileHandle handle) {
  BlockMover* mover = movers_.busy(handle);
  if (mover != nullptr) return mover->finish();
  const TransferResult read = FileService::finishRead(handle);
  movers_.noteMoved(handle, read.count);
  return read;
}

void MovingFileService::abandonRead(FileHandle handle) {
  BlockMover* mover = movers_.busy(handle);
  if (mover != nullptr)
    mover->finish();
  else
    FileService::abandonRead(handle);
}

void MovingFileService::startWrite(FileHandle handle, const char* data, std::size_t size) {
  movers_.noteMoved(handle, size);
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
