// The passes computed ahead take their buffers with the array new that
// returns null, and go on with the work on the program's thread when one
// cannot be had. This test program replaces that form of the array new, so
// that the nth allocation made through it fails: each one failing in turn,
// the run gives the files and the console of a run without workers.
#include <cstddef>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "seam_runs.hpp"

namespace {

int gArrayNews = 0;  // allocations through the form below since the count was reset
int gFailing = 0;    // the one that fails; 0: none

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (++gArrayNews == gFailing) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) { return nullptr; }
}

namespace faults {
namespace {

TEST(MemoryFaults, EachBufferOfThePassesAheadMissingInTurnEndsAsWithoutWorkers) {
  const std::string table = multiChunkTable();
  const WholeRun off = runWithWorkers(0, table, {});
  ASSERT_NE(off.console.find("Read and killed: 11764 lines."), std::string::npos) << off.console;
  // Survey workers that read the input themselves, and ones that count the
  // channel's buffer.
  for (bool offsetReads : {true, false}) {
    gFailing = 0;
    gArrayNews = 0;
    runWithWorkers(3, table, {}, offsetReads);
    const int allocations = gArrayNews;
    // The data pass's slots and line ends, and the survey's read slots.
    ASSERT_GE(allocations, offsetReads ? 3 : 2);
    for (int nth = 1; nth <= allocations; ++nth) {
      SCOPED_TRACE((offsetReads ? "reads at offsets, allocation " : "allocation ") + std::to_string(nth));
      gFailing = nth;
      gArrayNews = 0;
      const WholeRun on = runWithWorkers(3, table, {}, offsetReads);
      EXPECT_GE(gArrayNews, nth);
      EXPECT_EQ(on.console, off.console);
      EXPECT_EQ(on.files, off.files);
    }
  }
  gFailing = 0;
}

}  // namespace
}  // namespace faults
