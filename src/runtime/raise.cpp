/*
 * Turns each way a run can end into a thrown RunEnded, stamped with gPlace as it stands at the
 * throw unless raiseErrorAt is handed another place.
 */
#include "runtime/raise.hpp"

namespace runtime {

std::uint16_t gPlace = 0;

[[noreturn]] void endRun() { throw RunEnded{EndReason::normal, 0, gPlace}; }
[[noreturn]] void stopRun() { throw RunEnded{EndReason::stop, 0, gPlace}; }
[[noreturn]] void raiseError(int number) { raiseErrorAt(number, gPlace); }
[[noreturn]] void raiseErrorAt(int number, std::uint16_t place) { throw RunEnded{EndReason::error, number, place}; }
[[noreturn]] void breakRun() { throw RunEnded{EndReason::breakKey, 0, gPlace}; }
[[noreturn]] void breakRunOnRequest() { throw RunEnded{EndReason::endRequest, 0, gPlace}; }

}  // namespace runtime
