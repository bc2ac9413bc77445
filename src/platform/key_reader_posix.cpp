// A terminal gives no sign where one key's bytes end: they are read one at a
// time, as far as the form of the key says (the byte after an escape, the
// parameters of a control sequence up to its final byte, the continuation
// bytes of a UTF-8 character), and the input is never read ahead.
#include "platform/key_reader_posix.hpp"

#include <poll.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace platform {
namespace {

// How long the next byte of a key may take: a terminal sends a key's bytes in
// one write, so they are normally there at once.
constexpr int kKeyGapMs = 50;
// No key sends a longer sequence; a longer one is taken in pieces.
constexpr std::size_t kLongestKey = 16;

// Appends the next byte of a key, if it comes within the gap.
bool takeNext(int fd, std::string& key) {
  struct pollfd in {
    fd, POLLIN, 0
  };
  if (::poll(&in, 1, kKeyGapMs) <= 0 || (in.revents & POLLIN) == 0) return false;
  char c = 0;
  if (::read(fd, &c, 1) != 1) return false;
  key += c;
  return true;
}

// A control sequence's parameter and intermediate bytes; any other byte ends it.
bool continuesSequence(char c) { return c >= 0x20 && c <= 0x3F; }

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string readOneKey(int fd) {
  std::string key;
  char first = 0;
  if (::read(fd, &first, 1) != 1) return key;
  key += first;
  if (first == '\x1b') {
    // Esc alone, Alt with a key (ESC and the key), ESC O and one byte, or a
    // control sequence ESC [ ... final byte; the Linux console's F1 to F5
    // send ESC [ [ and a letter.
    if (!takeNext(fd, key)) return key;
    if (key[1] == 'O') {
      takeNext(fd, key);
    } else if (key[1] == '[') {
      if (!takeNext(fd, key)) return key;
      if (key[2] == '[') {
        takeNext(fd, key);
      } else {
        while (continuesSequence(key.back()) && key.size() < kLongestKey && takeNext(fd, key)) {}
      }
    }
    return key;
  }
  const auto lead = static_cast<unsigned char>(first);
  if (lead >= 0x80 && terminalIsUtf8()) {
    const std::size_t length = utf8Length(lead);
    while (key.size() < length && takeNext(fd, key) && isContinuation(static_cast<unsigned char>(key.back()))) {}
  }
  return key;
}

}  // namespace platform
