// The processors this process may run on: how many worker threads are worth
// starting beside the program's own thread.
#pragma once

namespace platform {

/// How many processors the system lets this process run on now (its
/// affinity, where the system has one); at least 1. A process started on one
/// processor (taskset -c 0, a container limited to one) gets 1.
int usableProcessors();

}  // namespace platform
