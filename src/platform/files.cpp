#include "platform/files.hpp"

#include <algorithm>

namespace platform {

// The default transfers: a read is made when its result is asked for, a write
// at once. A system whose files can move bytes in the background overrides
// these for the handles where that is safe.

std::vector<FileService::Started>::iterator FileService::findStarted(FileHandle handle) {
  return std::find_if(started_.begin(), started_.end(), [&](const Started& s) { return s.handle == handle; });
}

void FileService::startRead(FileHandle handle, char* data, std::size_t size) {
  started_.push_back({handle, data, size, {}});
}

TransferResult FileService::finishRead(FileHandle handle) {
  auto it = findStarted(handle);
  if (it == started_.end()) return {};
  Started s = *it;
  started_.erase(it);
  return read(s.handle, s.data, s.size);
}

void FileService::abandonRead(FileHandle handle) {
  std::erase_if(started_, [&](const Started& s) { return s.handle == handle; });
}

void FileService::startWrite(FileHandle handle, const char* data, std::size_t size) {
  started_.push_back({handle, nullptr, size, write(handle, data, size)});
}

TransferResult FileService::finishWrite(FileHandle handle) {
  auto it = findStarted(handle);
  if (it == started_.end()) return {};
  TransferResult result = it->result;
  started_.erase(it);
  return result;
}

FileError FileService::holdForWriting(FileHandle) { return FileError::none; }

std::uint64_t FileService::sizeOf(FileHandle) { return kUnknownSize; }

bool FileService::readsAtOffsets(FileHandle) { return false; }

TransferResult FileService::readAt(FileHandle, char*, std::size_t, std::uint64_t) { return {0, FileError::other}; }

FileError FileService::seek(FileHandle, std::uint64_t) { return FileError::other; }

namespace {
FileService* gCurrent = nullptr;  // a test's service, or null for the system's
}  // namespace

FileService& fileService() { return gCurrent != nullptr ? *gCurrent : systemFileService(); }

void setFileService(FileService* service) { gCurrent = service; }

}  // namespace platform
