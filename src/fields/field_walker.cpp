// The field walker's templates live in its header; here is the data pass's
// walk, which knows its keep decision beforehand and so can classify a whole
// line at once. The wide forms of that walk are in field_walker_wide.cpp.
#include "fields/field_walker.hpp"

#include "fields/field_walker_wide.hpp"

namespace fields {

namespace {
// The walk byte by byte, out of line so that the wide path's caller stays
// small.
[[gnu::noinline]] std::size_t rebuildDroppingPlainly(std::string_view line, std::int64_t drop, char* out,
                                                     std::size_t padding) {
  return rebuildInto(
      line, [drop](std::int64_t index, std::string_view) { return index != drop; }, out, padding);
}
}  // namespace

void DataWalk::prepareBatch(const std::string_view* lines, std::size_t count) {
  lines_ = lines;
  count_ = count;
  next_ = 0;
  base_ = nullptr;
  covered_ = 0;
#if defined(VELDRAK_AVX2_TARGET)
  if (!runtime::useAvx2 || padding_ < 64 || headroom_ < 4 || count == 0) return;
  // The lines that end within kBatchBytes of the first one's start, each no
  // longer than kWideLine, are classified together: positions up to the
  // last one's end, where its last field stops.
  const char* base = lines[0].data();
  std::size_t covered = 0;
  while (covered < count && lines[covered].size() <= kWideLine &&
         static_cast<std::size_t>(lines[covered].data() + lines[covered].size() - base) < kBatchBytes)
    ++covered;
  if (covered == 0) return;
  const std::string_view& lastLine = lines[covered - 1];
  const auto n = static_cast<std::size_t>(lastLine.data() + lastLine.size() - base);
  detail::prepareWide(*tables_, base, lines, covered, n);
  base_ = base;
  covered_ = covered;
#endif
}

BatchRebuilt DataWalk::walkRun([[maybe_unused]] char* out, [[maybe_unused]] std::size_t budget,
                               [[maybe_unused]] std::uint32_t* lineEnds) {
#if defined(VELDRAK_AVX2_TARGET)
  if (next_ < covered_) {
    const BatchRebuilt run = detail::walkBatch(*tables_, base_, lines_, next_, covered_, drop_, out, budget, lineEnds);
    next_ += run.lines;
    return run;
  }
#endif
  return {0, 0};
}

std::size_t DataWalk::walkNext(char* out) {
  const std::size_t i = next_++;
  const std::string_view line = lines_[i];
#if defined(VELDRAK_AVX2_TARGET)
  if (i < covered_) {
    // As a line by itself: the statement check at the first cut and at the last.
    runtime::statementCheck(kPlaceCutField);
    std::size_t size = detail::walkPrepared(*tables_, base_, line, drop_, out);
    runtime::statementCheck(kPlaceCutField);
    return size;
  }
#endif
  // The lines from here on are none the tables cover: this one may take them.
  return walkAlone(line, out, true);
}

std::size_t DataWalk::walkLine(std::string_view line, char* out) {
  // The tables are the batch's while lines they cover are left.
  return walkAlone(line, out, next_ >= covered_);
}

std::size_t DataWalk::walkAlone(std::string_view line, char* out, [[maybe_unused]] bool mayTakeTables) {
#if defined(VELDRAK_AVX2_TARGET)
  if (mayTakeTables && runtime::useAvx2 && padding_ >= 64 && headroom_ >= 4 && line.size() <= kWideLine) {
    // The walk takes the statement check at its first cut and at its last:
    // nothing reaches the console or a file in between, so a request that
    // comes while a line is walked is taken at the same point of the output
    // as by a check at every cut.
    runtime::statementCheck(kPlaceCutField);
    std::size_t size = detail::dropWide(*tables_, line, drop_, out);
    runtime::statementCheck(kPlaceCutField);
    return size;
  }
#endif
  return rebuildDroppingPlainly(line, drop_, out, padding_);
}

}  // namespace fields
