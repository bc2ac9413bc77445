// The Windows build takes the code pages by number.
#include "platform/encoding_names.hpp"

namespace platform {

std::string encodingNamesHint() {
  return "give a code page by its number, as cp850, windows-1252 or iso-8859-15, or utf-8, latin1 or ascii";
}

}  // namespace platform
