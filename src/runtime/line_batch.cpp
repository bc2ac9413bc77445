// The line batches: the lines lying whole in a reading channel's buffer,
// counted (countLines) or taken (takeLines) 64 bytes at a time, exactly as
// readLine would deliver them one by one. The wide forms of the window loops
// are in line_batch_wide.cpp.
#include "runtime/line_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runtime/byte_scan.hpp"
#include "runtime/channel_table.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/line_batch_steps.hpp"
#include "runtime/line_chunks.hpp"
#include "runtime/raise.hpp"

namespace runtime {
namespace channels {

void surveyPlain(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte) {
  for (std::size_t window = from; window < last; window += 64) {
    const WindowMasks masks = windowMasks64(buf + window, byte);
    std::uint64_t stops = masks.stops;
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!surveyWindow<false>(s, buf, window, stops, masks.matches)) return;
    s.counted += masks.count;
  }
}

// Windows as in surveyPlain.
void spanPlain(Spans& s, const char* buf, std::size_t from, std::size_t last) {
  for (std::size_t window = from; window < last; window += 64) {
    std::uint64_t stops = lineStopMask64(buf + window);
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!spanWindow(s, buf, window, stops)) return;
  }
}

}  // namespace channels

using namespace channels;

LineTally countLines(int number, char byte, std::size_t limit) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  if (!ch.moreData || ch.pos >= ch.end || limit < 2) return {};
  // A line is taken when its CR stands before `last`: the byte after the CR,
  // which says whether an LF goes with it, is then in the buffer too, and
  // the line with its end lies within `limit` bytes.
  const std::size_t last = std::min(ch.end - 1, ch.pos + limit - 1);
  const LineTally t = surveyChunk(ch.buffer, ch.pos, ch.end, last, byte);
  ch.pos = t.next;
  return t;
}

BufferedBytes bufferedBytes(int number) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  if (!ch.moreData) return {ch.buffer, ch.pos, ch.pos, ch.blocks};
  return {ch.buffer, ch.pos, ch.end, ch.blocks};
}

void takeBuffered(int number, std::size_t pos) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  ch.pos = pos;
}

std::size_t takeLines(int number, std::string_view* lines, std::size_t most, std::size_t limit) {
  TextChannel& ch = channelFor(number, kBadFileNameOrNumber);
  if (!ch.reading) raiseError(kBadFileMode);
  if (!ch.moreData || ch.pos + 2 > ch.end || most == 0 || limit < 2) return 0;
  // As in countLines, a line is taken when its CR stands before `last`.
  const std::size_t last = std::min(ch.end - 1, ch.pos + limit - 1);
  std::size_t next = ch.pos;
  const std::size_t count = spanChunk(ch.buffer, ch.pos, ch.end, last, lines, most, next);
  ch.pos = next;
  return count;
}

}  // namespace runtime
