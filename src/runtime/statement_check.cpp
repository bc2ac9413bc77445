#include "runtime/statement_check.hpp"

#include "runtime/run_end.hpp"

namespace runtime {

std::uint16_t gPlace = 0;

void takeRequests() {
  if (platform::keyRequests & platform::kBreakRequest) {
    platform::keyRequests = 0;
    breakRun();
  }
}

}  // namespace runtime
