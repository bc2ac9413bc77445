// STAND-IN until the Windows console lands: no pause key reaches the run,
// and a pause asked for ends at once.
#include "platform/pause.hpp"

#include "platform/process.hpp"

namespace platform {

void beginPause() {}
int awaitPauseKey() { return kAnyKeyRequest; }
void endPause() {}

}  // namespace platform
