#include "runtime/line_chunks.hpp"

#include "runtime/byte_scan.hpp"
#include "runtime/line_batch_steps.hpp"

namespace runtime {

std::size_t chunkLineStart(const char* buf, std::size_t from, std::size_t at, std::size_t limit) {
  if (at <= from) return from;
  // Going back over CR and LF bytes only: the byte before them went into a
  // line and was not an LF, so a CR right after it would end that line.
  std::size_t p = at;
  while (p > from && (buf[p - 1] == kCR || buf[p - 1] == kLF)) --p;
  bool lineStart = p == from;
  if (!lineStart && (buf[p - 1] == 0 || buf[p - 1] == kEndOfData)) return kStartUnknown;
  bool lastWasLF = false;
  for (;;) {
    if (lineStart && p >= at) return p;
    if (p >= limit) return kStartUnknown;
    const char b = buf[p];
    if (b == kCR && !lastWasLF) {
      ++p;
      if (p >= limit) return kStartUnknown;  // whether an LF goes with it is not known
      if (buf[p] == kLF) ++p;
      lineStart = true;
      continue;
    }
    if (b == 0 || b == kEndOfData) return kStartUnknown;
    lineStart = false;
    if (p >= at && b != kCR && b != kLF) {
      // Inside a line past `at`: on to its next stop in one search.
      const auto q = static_cast<std::size_t>(findLineStop(buf + p, buf + limit) - buf);
      if (q >= limit || buf[q] != kCR) return kStartUnknown;
      lastWasLF = buf[q - 1] == kLF;
      p = q;
      continue;
    }
    lastWasLF = b == kLF;
    ++p;
  }
}

LineTally surveyChunk(const char* buf, std::size_t start, std::size_t chunkEnd, std::size_t last, char byte) {
  LineTally tally;
  tally.next = start;
  if (start >= chunkEnd) return tally;
  channels::Survey s;
  s.lineStart = start;
  s.stopAt = chunkEnd;
  if (start < last) {
#if defined(VELDRAK_AVX2_TARGET)
    if (useAvx2)
      channels::surveyWide(s, buf, start, last, byte);
    else
#endif
      channels::surveyPlain(s, buf, start, last, byte);
  }
  tally.next = s.lineStart;
  tally.leftOver = s.lineStart < chunkEnd;
  if (s.lines > 0) {
    tally.lines = s.lines;
    tally.fewest = s.fewest;
    tally.most = s.most;
  }
  return tally;
}

std::size_t spanChunk(const char* buf, std::size_t start, std::size_t chunkEnd, std::size_t last,
                      std::string_view* lines, std::size_t most, std::size_t& next) {
  next = start;
  if (start >= chunkEnd || start >= last || most == 0) return 0;
  channels::Spans s{start, lines, 0, most, chunkEnd};
#if defined(VELDRAK_AVX2_TARGET)
  if (useAvx2)
    channels::spanWide(s, buf, start, last);
  else
#endif
    channels::spanPlain(s, buf, start, last);
  next = s.lineStart;
  return s.count;
}

}  // namespace runtime
