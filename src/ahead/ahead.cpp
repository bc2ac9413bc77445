/*
 * Turns a pass's byte count into a thread count, by a size threshold and then the processor
 * budget.
 */
#include "ahead/ahead.hpp"

#include "platform/processors.hpp"

namespace ahead {

int mostWorkers = platform::kMostWorkers;
std::uint64_t leastBytesForWorkers = kLeastBytesForWorkers;
int processors = 0;

int processorsForPasses() { return processors > 0 ? processors : platform::freeProcessors(); }

int workersWorthStarting(std::uint64_t bytes) {
  // The bound itself passes: by default 262143 bytes give no workers, 262144 go on to the budget.
  if (bytes < leastBytesForWorkers) return 0;
  return platform::processorBudget(processorsForPasses(), mostWorkers).workers;
}

int surveyWorkersWorthStarting(std::uint64_t bytes) {
  if (bytes < leastBytesForWorkers) return 0;
  return platform::processorBudget(processorsForPasses(), mostWorkers).surveyReaders;
}

}  // namespace ahead
