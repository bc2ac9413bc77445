/*
 * Stands in for the platform's file service with files held in memory, so that tests can make
 * chosen calls fail. An open ties a handle to a name and the ordinal of that open; later calls
 * look the handle up and work on the body stored under the name, so handles on one name share its
 * bytes but not their position. The calls that can be made to fail are logged first and then
 * matched against the faults, so failed calls are in the log too. One mutex guards the log, the
 * faults and the open handles.
 */
#include "support/fault_files.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace testing_support {

namespace {

// Copies at most `size` bytes of `body` from `offset` on into `data`; how
// many there were.
std::size_t copyOut(const std::string& body, std::uint64_t offset, char* data, std::size_t size) {
  // Clamping the offset first keeps the subtraction below from wrapping: with a body of 10 bytes,
  // offset 8 and size 4 give 2 bytes, and offset 12 gives 0, which reads as the end.
  const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, body.size()));
  const std::size_t n = std::min(size, body.size() - from);
  std::copy_n(body.data() + from, n, data);
  return n;
}

}  // namespace

using platform::FileError;
using platform::FileHandle;
using platform::OpenResult;
using platform::TransferResult;

const char* callName(Call call) {
  switch (call) {
    case Call::openRead: return "openRead";
    case Call::openWrite: return "openWrite";
    case Call::create: return "create";
    case Call::hold: return "hold";
    case Call::read: return "read";
    case Call::readAt: return "readAt";
    case Call::write: return "write";
    case Call::truncate: return "truncate";
    case Call::close: return "close";
    case Call::any: break;
  }
  return "any";
}

FaultFiles::FaultFiles() { platform::setFileService(this); }
FaultFiles::~FaultFiles() { platform::setFileService(nullptr); }

// The two vectors run in parallel, so each fault gets its own counter of matching calls, starting
// at 0 from here. The ordinals of opens are not reset with it.
void FaultFiles::fail(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
  seen_.push_back(0);
}

void FaultFiles::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  seen_.clear();
}

// A size of 0 among them would make a read return no bytes, which a reader takes for the end of
// the file.
void FaultFiles::readInPieces(std::vector<std::size_t> sizes) {
  std::lock_guard lock(mutex_);
  pieces_ = std::move(sizes);
  turn_ = 0;
}

std::size_t FaultFiles::count(Call kind) const {
  std::lock_guard lock(mutex_);
  if (kind == Call::any) return log_.size();
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [kind](const LoggedCall& c) { return c.call == kind; }));
}

std::size_t FaultFiles::openCount() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

// Needs the lock held, and the pointer is good only while it is, since adding a fault may move the
// vector. Each fault that matches is counted even once an earlier one has been chosen, so its nth
// counts all matching calls. With nth 2 the first match passes, the second is hit and the third
// passes; with nth 0 every match is hit.
const Fault* FaultFiles::hit(Call kind, const std::string& name, int number) {
  const Fault* first = nullptr;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (f.call != Call::any && f.call != kind) continue;
    if (!f.file.empty() && f.file != name) continue;
    if (f.open != 0 && f.open != number) continue;
    ++seen_[i];
    if (first == nullptr && (f.nth == 0 || f.nth == seen_[i])) first = &f;
  }
  return first;
}

void FaultFiles::record(Call kind, const std::string& name, std::size_t size) { log_.push_back({kind, name, size}); }

OpenResult FaultFiles::opened(const std::string& name, int number) {
  const FileHandle handle = next_++;
  open_[handle] = Open{name, number};
  return {handle, FileError::none, true, identityOf(name)};
}

std::string FaultFiles::fullName(const std::string& name) { return "/fake/" + name; }

// Takes no lock because opened calls it with the lock held. The identity comes from the name
// alone, so changed contents keep it.
platform::FileIdentity FaultFiles::identityOf(const std::string& name) const {
  if (!files.contains(name)) return {};
  return {true, 1, std::hash<std::string>{}(name)};
}

platform::FileIdentity FaultFiles::identify(const std::string& name) {
  std::lock_guard lock(mutex_);
  return identityOf(name);
}

OpenResult FaultFiles::openRead(const std::string& name) {
  std::lock_guard lock(mutex_);
  record(Call::openRead, name, 0);
  // Counted before the fault and the existence check, so a failed open uses up an ordinal as well.
  // Reads and writes share the count.
  const int number = ++opens_[name];
  if (const Fault* f = hit(Call::openRead, name, number)) return {-1, f->error, false, {}};
  if (!files.contains(name)) return {-1, FileError::notFound, false, {}};
  // Only opens that got this far count here. The new body replaces the stored one, so handles
  // already open on the name see it too.
  if (++readOpens_[name] == 2 && fromSecondRead.contains(name)) files[name] = fromSecondRead[name];
  return opened(name, number);
}

OpenResult FaultFiles::openWrite(const std::string& asked) {
  std::lock_guard lock(mutex_);
  record(Call::openWrite, asked, 0);
  // The log keeps the name asked for, while the ordinal, the faults and the handle's identity go
  // by the name pointed to.
  auto pointed = pointedElsewhereAtOpen.find(asked);
  const std::string name = pointed != pointedElsewhereAtOpen.end() ? pointed->second : asked;
  const int number = ++opens_[name];
  if (const Fault* f = hit(Call::openWrite, name, number)) return {-1, f->error, false, {}};
  if (!files.contains(name)) return {-1, FileError::notFound, false, {}};
  return opened(name, number);
}

FileError FaultFiles::holdForWriting(FileHandle handle) {
  std::lock_guard lock(mutex_);
  const Open& h = open_.at(handle);
  record(Call::hold, h.name, 0);
  if (const Fault* f = hit(Call::hold, h.name, h.number)) return f->error;
  if (std::find(heldByAnotherRun.begin(), heldByAnotherRun.end(), h.name) != heldByAnotherRun.end())
    return FileError::sharing;
  return FileError::none;
}

FileError FaultFiles::create(const std::string& name) {
  std::lock_guard lock(mutex_);
  record(Call::create, name, 0);
  // Creating is no open: the ordinal is that of the latest open, 0 if there was none.
  if (const Fault* f = hit(Call::create, name, opens_[name])) return f->error;
  // Adds an empty body if there is none and leaves an existing one as it is.
  files[name];
  return FileError::none;
}

TransferResult FaultFiles::read(FileHandle handle, char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  Open& h = open_.at(handle);
  record(Call::read, h.name, size);
  if (const Fault* f = hit(Call::read, h.name, h.number)) {
    // With after 100 and the position at 60, a read of 64 gives 40 bytes and no error; the error
    // comes with a later read that the fault also matches.
    if (h.offset >= f->after) return {0, f->error};
    size = std::min(size, f->after - h.offset);
  }
  if (!pieces_.empty()) size = std::min(size, pieces_[turn_++ % pieces_.size()]);
  const std::size_t n = copyOut(files[h.name], h.offset, data, size);
  h.offset += n;
  h.moved += n;
  return {n, FileError::none};
}

TransferResult FaultFiles::write(FileHandle handle, const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  Open& h = open_.at(handle);
  record(Call::write, h.name, size);
  const Fault* f = hit(Call::write, h.name, h.number);
  // As the system does on a full disk: what fits is written, then the error.
  const bool fails = f != nullptr && h.moved + size > f->after;
  // The limit counts bytes moved through this handle, not its position. With after 100 and 60
  // moved, a write of 64 stores 40 and fails, while one of 40 succeeds. The inner min gives 0 when
  // more than the limit has already moved.
  const std::size_t n = fails ? f->after - std::min(f->after, h.moved) : size;
  std::string& body = files[h.name];
  // Only ever grows the body, so overwriting the middle keeps the tail; a gap before the position
  // fills with zero bytes.
  if (body.size() < h.offset + n) body.resize(h.offset + n);
  std::copy_n(data, n, body.begin() + static_cast<std::ptrdiff_t>(h.offset));
  h.offset += n;
  h.moved += n;
  return {n, fails ? f->error : FileError::none};
}

std::uint64_t FaultFiles::sizeOf(FileHandle handle) {
  std::lock_guard lock(mutex_);
  return files[open_.at(handle).name].size();
}

bool FaultFiles::readsAtOffsets(FileHandle) { return offsetReads; }

TransferResult FaultFiles::readAt(FileHandle handle, char* data, std::size_t size, std::uint64_t offset) {
  // Runs before the lock is taken, so the hook may itself call this object.
  if (beforeReadAt) beforeReadAt(offset);
  std::lock_guard lock(mutex_);
  Open& h = open_.at(handle);
  record(Call::readAt, h.name, size);
  if (!offsetReads) return {0, FileError::other};
  if (const Fault* f = hit(Call::readAt, h.name, h.number)) {
    if (offset >= f->after) return {0, f->error};
    size = std::min<std::uint64_t>(size, f->after - offset);
  }
  return {copyOut(files[h.name], offset, data, size), FileError::none};
}

FileError FaultFiles::seek(FileHandle handle, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (!offsetReads) return FileError::other;
  open_.at(handle).offset = static_cast<std::size_t>(offset);
  return FileError::none;
}

FileError FaultFiles::truncate(FileHandle handle) {
  std::lock_guard lock(mutex_);
  Open& h = open_.at(handle);
  record(Call::truncate, h.name, 0);
  if (const Fault* f = hit(Call::truncate, h.name, h.number)) return f->error;
  // Empties the whole body but leaves the handle's position, so a write without a seek to 0 first
  // would start with a gap.
  files[h.name].clear();
  return FileError::none;
}

FileError FaultFiles::close(FileHandle handle) {
  std::lock_guard lock(mutex_);
  // A copy, because the erase below destroys the entry while the name and ordinal are still
  // needed.
  const Open h = open_.at(handle);
  record(Call::close, h.name, 0);
  open_.erase(handle);  // the handle is gone whatever the answer
  if (const Fault* f = hit(Call::close, h.name, h.number)) return f->error;
  return FileError::none;
}

}  // namespace testing_support
