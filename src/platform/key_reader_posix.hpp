// Shared by the POSIX pause and key prompt: one key read from a terminal, and
// not a byte more, so the keys typed after it stay in the input.
#pragma once

#include <string>

namespace platform {

/// Reads one key from `fd`, a terminal that reads single bytes (canonical
/// mode off, VMIN 1): a byte, or all the bytes of a key that sends several
/// (an escape sequence; a UTF-8 character when the terminal takes UTF-8).
/// Waits for the first byte; the others of a key come together with it, and
/// are waited for only briefly. Empty when the input is gone.
std::string readOneKey(int fd);

}  // namespace platform
