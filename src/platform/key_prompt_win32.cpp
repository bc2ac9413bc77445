// STAND-IN until the Windows console lands: the run is never interactive,
// so the prompt is never shown and does not wait.
#include "platform/key_prompt.hpp"

namespace platform {

void waitForKey() {}

}  // namespace platform
