// What the tests of each system's own file service share: bytes whose
// blocks all differ, and a file read to its end a block at a time into
// alternating buffers, each read started before the block before it is
// taken, as a reading channel does.
#pragma once

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.hpp"

namespace testing_support {

inline std::string sampleBytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

/// The bytes of `handle` from its position to its end, read in blocks of
/// `block` bytes; a failed read ends them, and fails the test.
inline std::string readInTurn(platform::FileService& files, platform::FileHandle handle, std::size_t block) {
  std::string buffers[2] = {std::string(block, '\0'), std::string(block, '\0')};
  std::string got;
  int which = 0;
  files.startRead(handle, buffers[which].data(), block);
  for (;;) {
    const platform::TransferResult r = files.finishRead(handle);
    if (r.error != platform::FileError::none) {
      ADD_FAILURE() << "a read failed after " << got.size() << " bytes";
      break;
    }
    if (r.count == 0) break;
    const int ready = which;
    which = 1 - which;
    files.startRead(handle, buffers[which].data(), block);
    got.append(buffers[ready], 0, r.count);
  }
  return got;
}

}  // namespace testing_support
