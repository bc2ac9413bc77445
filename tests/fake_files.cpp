/*
 * Keeps a disk in memory as a map from name to contents and puts it behind the platform's file
 * service from construction to destruction. An open hands out a number that leads to a name and an
 * offset. Reads and writes look the contents up by that name, so a change made through one handle
 * shows through the others.
 */
#include "fake_files.hpp"

#include <algorithm>
#include <functional>

namespace testing_support {

FakeFiles::FakeFiles() { platform::setFileService(this); }
FakeFiles::~FakeFiles() { platform::setFileService(nullptr); }

std::string FakeFiles::fullName(const std::string& name) { return "/fake/" + name; }

platform::FileIdentity FakeFiles::identify(const std::string& name) {
  if (!files.count(name)) return {};
  return {true, 1, std::hash<std::string>{}(name)};
}

platform::OpenResult FakeFiles::openRead(const std::string& name) {
  if (openReadError) return {-1, *openReadError, false, {}};
  if (!files.count(name)) return {-1, FileError::notFound, false, {}};
  // Only opens that succeed are counted, and the swap replaces the stored contents for good, so
  // handles already open on the name see it too.
  if (++readOpens_[name] == 2 && fromSecondRead.count(name)) files[name] = fromSecondRead[name];
  open_[next_] = Open{name};
  return {next_++, FileError::none, true, identify(name)};
}

platform::OpenResult FakeFiles::openWrite(const std::string& name) {
  if (openWriteError) return {-1, *openWriteError, false, {}};
  if (!files.count(name)) return {-1, FileError::notFound, false, {}};
  open_[next_] = Open{name};
  return {next_++, FileError::none, true, identify(name)};
}

platform::FileError FakeFiles::create(const std::string& name) {
  ++creates;
  if (createError) return *createError;
  files[name];
  return FileError::none;
}

platform::TransferResult FakeFiles::read(platform::FileHandle handle, char* data, std::size_t size) {
  ++reads;
  Open& f = open_.at(handle);
  if (readError && f.readSoFar >= readErrorAfter) return {0, *readError};
  const std::string& body = files[f.name];
  // The inner min gives 0 bytes left, not a wrapped huge number, when a truncation has put the
  // offset past the end.
  std::size_t n = std::min({size, readChunk, body.size() - std::min(body.size(), f.offset)});
  if (readError) n = std::min(n, readErrorAfter - f.readSoFar);
  std::copy_n(body.data() + f.offset, n, data);
  f.offset += n;
  f.readSoFar += n;
  return {n, FileError::none};
}

platform::TransferResult FakeFiles::write(platform::FileHandle handle, const char* data, std::size_t size) {
  ++writes;
  if (writeError) return {0, *writeError};
  Open& f = open_.at(handle);
  std::string& body = files[f.name];
  std::size_t n = size;
  // With room for 8 bytes and an offset of 5, a write of 10 stores 3 and reports no error; the
  // short count alone shows the full disk.
  if (diskRoom) n = std::min(n, *diskRoom > f.offset ? *diskRoom - f.offset : 0);
  if (body.size() < f.offset + n) body.resize(f.offset + n);
  std::copy_n(data, n, body.begin() + static_cast<std::ptrdiff_t>(f.offset));
  f.offset += n;
  return {n, FileError::none};
}

platform::FileError FakeFiles::truncate(platform::FileHandle handle) {
  ++truncates;
  if (truncateError) return *truncateError;
  files[open_.at(handle).name].clear();
  return FileError::none;
}

platform::FileError FakeFiles::close(platform::FileHandle handle) {
  ++closes;
  // The handle goes before the fault is returned, so openCount() falls even when the close fails.
  open_.erase(handle);
  if (closeError) return *closeError;
  return FileError::none;
}

}  // namespace testing_support
