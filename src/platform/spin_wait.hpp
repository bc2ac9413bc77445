// Waits between threads that spin a short while before they sleep.
//
// On this kind of machine waking a sleeping thread costs the thread that
// wakes it tens of microseconds, often more than the work it hands over, so
// a thread that expects its next piece of work soon looks for it a little
// while before it sleeps, and the other wakes it only when it sleeps.
// Spinning pays only where each thread of the run has a processor of its
// own; where they must take turns, a spinning thread keeps another from its
// work, and the waits sleep at once.
#pragma once

#include <chrono>

namespace platform {

/// How long a wait spins before it sleeps: about the program's work on one
/// block of a file. The block movers wait that long for the next block, the
/// workers for the next chunks while the program stores a block or reads
/// the next, and the program for a transfer; with shorter spins they slept
/// there, and each wake-up cost the program tens of microseconds.
constexpr auto kBlockSpin = std::chrono::microseconds(200);

/// Waits between the program and the file service's threads spin only
/// where the program and both movers have a processor each (the workers
/// start only where they have theirs too, see runtime/work_ahead.hpp): on
/// fewer, they sleep at once.
constexpr int kSpinProcessors = 3;

/// Tells the processor that the thread is spinning.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// Spins until `ready()` holds or `time` is over; true when it holds. With
/// a time of 0 it asks once.
template <class Ready>
bool spinFor(Ready ready, std::chrono::microseconds time) {
  if (ready()) return true;
  if (time.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      relax();
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace platform
