// The window steps that the plain and the wide forms of the line batches
// share. Private to line_batch.cpp, line_batch_wide.cpp and line_chunks.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "runtime/byte_scan.hpp"
#include "runtime/channel_table.hpp"

namespace runtime::channels {

// A survey of the lines lying whole in a channel's buffer, window by window.
struct Survey {
  std::size_t lineStart;
  std::size_t stopAt = std::numeric_limits<std::size_t>::max();  // no line starting here or later is taken
  std::int64_t counted = 0;         // bytes counted from the first window up to the current one
  std::int64_t countedAtStart = 0;  // ... and up to lineStart
  std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
  std::int64_t most = 0;
  std::int64_t lines = 0;
};

// Takes the lines that end in the window at `window`, whose line stops and
// counted bytes `stops` and `matches` show; false at a line left to
// readLine. kPopcount: the processor counts bits itself.
template <bool kPopcount>
[[gnu::always_inline]] inline bool surveyWindow(Survey& s, const char* buf, std::size_t window, std::uint64_t stops,
                                                std::uint64_t matches) {
  for (; stops != 0; stops &= stops - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(stops));
    const std::size_t q = window + i;
    const StopMeaning meaning = stopMeaning(buf, s.lineStart, q);
    if (meaning == StopMeaning::inLine) continue;
    if (meaning == StopMeaning::forReadLine) return false;
    const std::uint64_t before = matches & ((std::uint64_t{1} << i) - 1);
    const std::int64_t upToEnd =
        s.counted + static_cast<std::int64_t>(kPopcount ? static_cast<unsigned>(__builtin_popcountll(before))
                                                        : countBits64(before));
    const std::int64_t inLine = upToEnd - s.countedAtStart;
    s.fewest = std::min(s.fewest, inLine);
    s.most = std::max(s.most, inLine);
    ++s.lines;
    s.countedAtStart = upToEnd;  // neither the CR nor an LF is the counted byte
    s.lineStart = afterLineEnd(buf, q);
    if (s.lineStart >= s.stopAt) return false;
  }
  return true;
}

// The lines lying whole in a channel's buffer, taken window by window.
struct Spans {
  std::size_t lineStart;
  std::string_view* lines;
  std::size_t count;
  std::size_t most;
  std::size_t stopAt = std::numeric_limits<std::size_t>::max();  // as Survey's
};

// Takes the lines that end in the window at `window`, whose line stops
// `stops` shows; false at a line left to readLine or when enough are taken.
[[gnu::always_inline]] inline bool spanWindow(Spans& s, const char* buf, std::size_t window, std::uint64_t stops) {
  for (; stops != 0; stops &= stops - 1) {
    const std::size_t q = window + static_cast<unsigned>(std::countr_zero(stops));
    const StopMeaning meaning = stopMeaning(buf, s.lineStart, q);
    if (meaning == StopMeaning::inLine) continue;
    if (meaning == StopMeaning::forReadLine) return false;
    s.lines[s.count++] = {buf + s.lineStart, q - s.lineStart};
    s.lineStart = afterLineEnd(buf, q);
    if (s.count == s.most || s.lineStart >= s.stopAt) return false;
  }
  return true;
}

// The window loops: the lines from `from` on whose CR stands before `last`,
// in 64-byte windows that may reach past the valid bytes (the buffer is
// followed by kLinePadding readable bytes; stops at or past `last` are
// masked off). In line_batch.cpp.
void surveyPlain(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte);
void spanPlain(Spans& s, const char* buf, std::size_t from, std::size_t last);

#if defined(VELDRAK_AVX2_TARGET)
// The same with the wide masks; they are in line_batch_wide.cpp.
VELDRAK_AVX2_TARGET void surveyWide(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte);
VELDRAK_AVX2_TARGET void spanWide(Spans& s, const char* buf, std::size_t from, std::size_t last);
#endif

}  // namespace runtime::channels
