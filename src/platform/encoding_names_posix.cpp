// The system's own conversions take the names its iconv lists.
#include "platform/encoding_names.hpp"

namespace platform {

std::string encodingNamesHint() { return "'iconv -l' lists the names this system knows"; }

}  // namespace platform
