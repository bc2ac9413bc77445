// Shared by the file services of every system: threads that move one block
// at a time for one handle while the program goes on with the block before.
//
// Only handles that a service allows get one: reading ahead from a regular
// file takes no byte from anyone else, and the bytes a write leaves there are
// the same whenever it is made. Pipes, terminals and devices never do.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/files.hpp"
#include "platform/processors.hpp"
#include "platform/spin_wait.hpp"

namespace platform {

/// What a mover needs from its system.
struct MoverSystem {
  /// Moves one block: a read into `readInto`, or a write from `writeFrom`
  /// (the other one null).
  TransferResult (*transfer)(FileHandle handle, char* readInto, const char* writeFrom, std::size_t size);
  /// Reads at `offset` and leaves the handle's position as it was; null
  /// where the system reads only at the position (a block is then read in
  /// one piece).
  TransferResult (*readAt)(FileHandle handle, char* into, std::size_t size, std::uint64_t offset) = nullptr;
  /// The handle's position; false when the system cannot tell it.
  bool (*position)(FileHandle handle, std::uint64_t& offset) = nullptr;
  /// Sets the handle's position; false when it could not.
  bool (*setPosition)(FileHandle handle, std::uint64_t offset) = nullptr;
};

/// Into how many pieces, read at once, a mover cuts a block it reads: the
/// processor budget's readPieces.
int readPiecesWorthIt();

/// The thread of one handle.
class BlockMover {
 public:
  /// A mover that reads a block in `pieces` pieces at once, where the
  /// system can read at an offset: one on its own thread, the others on
  /// helpers of its own, made at the first read.
  BlockMover(FileHandle handle, const MoverSystem& system, int pieces = readPiecesWorthIt());
  BlockMover(const BlockMover&) = delete;
  BlockMover& operator=(const BlockMover&) = delete;
  ~BlockMover() { stop(); }

  FileHandle handle() const { return handle_; }
  bool busy() const { return busy_; }

  /// Hands a read into `readInto` or a write from `writeFrom` (the other one
  /// null) to the thread, starting it first; false when no thread can be
  /// had, and the caller makes the transfer itself.
  bool start(char* readInto, const char* writeFrom, std::size_t size);
  /// Gives the result of the transfer handed over last: waits for it where
  /// the thread has taken it up, and makes it on the calling thread where
  /// the thread has not yet (the scheduler put it off).
  TransferResult finish();
  /// Waits for a transfer under way and ends the thread.
  void stop();

 private:
  enum class State { idle, asked, moving, done, quit };
  void run();
  // Makes the transfer handed over, on whichever thread took it up.
  TransferResult move();
  // Hands a helper the read of one piece at `offset`.
  bool startAt(char* into, std::size_t size, std::uint64_t offset);
  TransferResult read(char* into, std::size_t size);
  TransferResult readInPieces(char* into, std::size_t size);
  // Waits at `handshake` until the state is one of `a` and `b`.
  State waitFor(State a, State b, Handshake& handshake);
  // Sets the state and wakes the side that waits at `handshake`.
  void tell(State state, Handshake& handshake);

  const FileHandle handle_;
  const MoverSystem& system_;
  const std::chrono::microseconds spin_;  // how long a wait spins before it sleeps
  const int pieces_;
  bool busy_ = false;  // the program's side: a transfer handed over and not yet finished
  WorkerThread thread_;
  std::atomic<State> state_{State::idle};
  Handshake asked_;  // the mover waits here for a transfer, or to quit
  Handshake done_;   // the program waits here for the transfer's end
  // Written by the side that hands the state over, before it does.
  char* readInto_ = nullptr;         // a read's block, or
  const char* writeFrom_ = nullptr;  // a write's bytes
  std::size_t size_ = 0;
  bool atOffset_ = false;  // a helper's piece, read at offset_
  std::uint64_t offset_ = 0;
  TransferResult result_;
  // Made and used by the thread that took up a read: the mover's, or the
  // program's at finish.
  std::vector<std::unique_ptr<BlockMover>> helpers_;
};

/// The movers of one file service, one for each allowed handle, made at its
/// first transfer.
class BlockMovers {
 public:
  explicit BlockMovers(const MoverSystem& system) : system_(system) {}

  /// Lets `handle` move in the background (a regular file's) once it has
  /// moved a large block (noteMoved).
  void allow(FileHandle handle) { allowed_.push_back({handle, false}); }
  /// Notes that `bytes` of `handle` were moved, or are about to be, in one
  /// transfer: from a large one on, the handle moves in the background.
  void noteMoved(FileHandle handle, std::size_t bytes);
  /// The mover of an allowed handle that has moved a large block, made now
  /// if need be; nullptr for any other handle (it moves in place: a small
  /// file never waits for a thread to start) and where the process runs on
  /// one processor, or one free at its start, where a mover would only take
  /// turns with the program and cost the switches.
  BlockMover* moverFor(FileHandle handle);
  /// The mover of `handle` with a transfer under way, or nullptr.
  BlockMover* busy(FileHandle handle);
  /// Forgets `handle`, waiting for a transfer under way and ending its thread.
  void drop(FileHandle handle);

 private:
  struct Allowed {
    FileHandle handle;
    bool large;  // has moved a large block
  };
  const MoverSystem& system_;
  std::vector<Allowed> allowed_;
  std::vector<std::unique_ptr<BlockMover>> movers_;
};

/// A file service whose allowed handles move their blocks on a mover of
/// their own; every other handle transfers as FileService does by default.
class MovingFileService : public FileService {
 public:
  void startRead(FileHandle handle, char* data, std::size_t size) override;
  TransferResult finishRead(FileHandle handle) override;
  void abandonRead(FileHandle handle) override;
  void startWrite(FileHandle handle, const char* data, std::size_t size) override;
  TransferResult finishWrite(FileHandle handle) override;

 protected:
  explicit MovingFileService(const MoverSystem& system) : movers_(system) {}

  /// Lets `handle` move in the background (a regular file's).
  void allowMover(FileHandle handle) { movers_.allow(handle); }
  /// Before `handle` is closed: waits for a transfer under way, ends its
  /// mover and gives up what was read ahead.
  void forget(FileHandle handle);

 private:
  BlockMovers movers_;
};

}  // namespace platform
