// The processors this process may run on: how many worker threads are worth
// starting beside the program's own thread, and how they are started.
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

/// Settles, before the run's first thread and first large allocation, how
/// the process starts threads and takes memory. Each pass starts threads and
/// takes buffers of its own and gives them back at its end; where a page the
/// process touches for the first time costs microseconds (a virtual machine
/// that hands freed memory back to its host), the next pass should find them
/// again. With the GNU C library: thread stacks of 1 MiB, which it keeps for
/// the next thread (it keeps 40 MiB of them, four of the usual 8 MiB); one
/// heap for every thread, where each thread made one of its own as it ended;
/// and large blocks taken from that heap and kept there when freed, not
/// mapped and unmapped each time. Elsewhere it does nothing.
void settleThreadsAndMemory();

}  // namespace platform
