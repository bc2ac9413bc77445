#include "ahead/ahead.hpp"

#include "platform/processors.hpp"

namespace ahead {

int mostWorkers = platform::kMostWorkers;
std::uint64_t leastBytesForWorkers = kLeastBytesForWorkers;

int workersWorthStarting(std::uint64_t bytes) {
  if (bytes < leastBytesForWorkers) return 0;
  return platform::processorBudget(platform::usableProcessors(), mostWorkers).workers;
}

int surveyWorkersWorthStarting(std::uint64_t bytes) {
  if (bytes < leastBytesForWorkers) return 0;
  return platform::processorBudget(platform::usableProcessors(), mostWorkers).surveyReaders;
}

}  // namespace ahead
