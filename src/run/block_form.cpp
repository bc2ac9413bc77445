/*
 * Streams a table from a source to a file while a form rewrites its bytes. streamBlocks reads a
 * block, lets the form append its new bytes to one string, and writes that string out once it
 * holds at least a block's worth. A short read ends the loop; the form then adds its tail and the
 * rest is written. A failure or refusal stops the stream and comes back in the result.
 */
#include "run/block_form.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

namespace run {

namespace {

// Appends `block` to `out` with every byte `drop` left out.
void appendWithout(std::string_view block, char drop, std::string& out) {
  const char* p = block.data();
  const char* end = p + block.size();
  while (p < end) {
    const void* hit = std::memchr(p, drop, static_cast<std::size_t>(end - p));
    const char* stop = hit == nullptr ? end : static_cast<const char*>(hit);
    out.append(p, stop);
    p = stop == end ? end : stop + 1;
  }
}

}  // namespace

bool LfToCrLf::convert(std::string_view block, std::string& out) {
  // Looked for before anything is appended, so a refused block leaves `out` as it was.
  if (block.find('\r') != std::string_view::npos) return false;
  const char* p = block.data();
  const char* end = p + block.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) {
      out.append(p, end);
      break;
    }
    const char* lf = static_cast<const char*>(hit);
    out.append(p, lf);
    out += "\r\n";
    p = lf + 1;
  }
  return true;
}

bool DropCr::convert(std::string_view block, std::string& out) {
  appendWithout(block, '\r', out);
  return true;
}

bool SameBytes::convert(std::string_view block, std::string& out) {
  out.append(block);
  return true;
}

int writeBlock(std::FILE* to, std::string_view bytes) {
  // Cleared so that an old value is not reported; a short write that sets no errno is reported as
  // a full disk.
  errno = 0;
  if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), to) == bytes.size()) return 0;
  return errno != 0 ? errno : ENOSPC;
}

StreamResult streamBlocks(const BlockSource& from, std::FILE* to, BlockForm& form) {
  StreamResult result;
  std::unique_ptr<char[]> buffer(new char[kStreamBlock]);
  std::string out;
  // Room for the block grown by the form (LF to CR LF at most doubles it).
  out.reserve(2 * kStreamBlock + 64);
  auto flush = [&]() {
    result.error = writeBlock(to, out);
    if (result.error == 0) result.written += out.size();
    out.clear();
    return result.error == 0;
  };
  for (;;) {
    int error = 0;
    long long got = from(buffer.get(), kStreamBlock, error);
    if (got < 0) {
      result.error = error != 0 ? error : EIO;
      result.readFailed = true;
      return result;
    }
    // A refusal returns at once, leaving unwritten what earlier blocks put in `out`.
    if (got > 0 && !form.convert(std::string_view(buffer.get(), static_cast<std::size_t>(got)), out)) {
      result.refused = true;
      return result;
    }
    if (out.size() >= kStreamBlock && !flush()) return result;
    // With blocks of 4 MiB, a table of 8 MiB takes a third read, which gives 0 bytes and ends the
    // loop.
    if (static_cast<std::size_t>(got) < kStreamBlock) break;
  }
  if (!form.finish(out)) {
    result.refused = true;
    return result;
  }
  flush();
  return result;
}

StreamResult streamTable(std::FILE* from, std::FILE* to, BlockForm& form) {
  return streamBlocks(
      [from](char* into, std::size_t size, int& error) -> long long {
        errno = 0;
        std::size_t got = std::fread(into, 1, size, from);
        if (got < size && std::ferror(from)) {
          error = errno != 0 ? errno : EIO;
          return -1;
        }
        return static_cast<long long>(got);
      },
      to, form);
}

}  // namespace run
