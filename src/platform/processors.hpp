// The processors this process may run on: how many worker threads are worth
// starting beside the program's own thread.
#pragma once

#include <functional>
#include <thread>

namespace platform {

/// How many processors the system lets this process run on now (its
/// affinity, where the system has one); at least 1. A process started on one
/// processor (taskset -c 0, a container limited to one) gets 1.
int usableProcessors();

/// Starts a thread beside the program's own (a worker, or a file's block
/// mover) that runs `body`; throws std::system_error as std::thread does.
/// On POSIX it takes no signal: the run's requests all go to the program's
/// own thread, where the pause and the key prompt wait for them with the
/// signals blocked in between.
std::thread startWorkerThread(std::function<void()> body);

}  // namespace platform
