// FieldWalker: cuts a line into fields at the separator, normalises each
// field (one quote character off each end, then blanks off both ends), asks
// its caller whether to keep each one, and rebuilds the line from the kept
// fields, each in quote characters, joined by the separator.
//
// Also the text operations the walk and its callers are built from, with the
// results the output depends on byte for byte. A blank is code 32 only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/byte_scan.hpp"
#include "runtime/error_numbers.hpp"
#include "runtime/raise.hpp"
#include "runtime/statement_check.hpp"

namespace fields {

/// The longest text value; a join beyond it raises 5.
constexpr std::size_t kMaxTextLength = 32767;

/// The table's two fixed characters; the driver's settings take them from here.
constexpr char kSeparator = ';';
constexpr char kQuote = '"';

/// Turns A to Z into a to z; every other byte stays.
inline void lowerCase(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

/// The text without the blanks at its end.
inline std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// The text without the blanks at its start.
inline std::string_view trimLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

/// True when `field` lower-cased (A to Z only) equals `name` byte for byte.
inline bool equalsLowerCased(std::string_view field, std::string_view name) {
  if (field.size() != name.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

/// One field as cut, normalised: a quote character off the start, then one
/// off the end of what is left, then trailing and leading blanks. Blanks
/// outside the quote characters keep them in the field.
inline std::string_view normaliseField(std::string_view field) {
  if (!field.empty() && field.front() == kQuote) field.remove_prefix(1);
  if (!field.empty() && field.back() == kQuote) field.remove_suffix(1);
  return trimLeadingBlanks(trimTrailingBlanks(field));
}

/// The statement places of the walk, as the error report shows them.
enum : std::uint16_t { kPlaceCutField = 0x0200, kPlaceJoin = 0x0220 };

/// Room a rebuilt line needs in an output buffer: the longest text, and the
/// bytes past its end that copying a short field in one piece may touch.
constexpr std::size_t kRebuildRoom = kMaxTextLength + 64;

namespace detail {

// Copies a field of `size` bytes from `from`; when 32 bytes from `from` on
// may be read (`pieceReadable`), a short field is moved in one 32-byte piece,
// which may write up to 31 bytes past the field's end.
inline void copyField(char* to, const char* from, std::size_t size, bool pieceReadable) {
  if (pieceReadable && size <= 32) {
    std::memcpy(to, from, 32);
  } else if (size > 0) {
    std::memcpy(to, from, size);
  }
}

}  // namespace detail

/// Rebuilds `line` into `out`, which has kRebuildRoom bytes, and returns the
/// rebuilt line's length. `padding` bytes after the line may be read (their
/// values do not matter); they let short pieces be moved whole. Calls
/// keepField(index, field) once per field, in order, with the 1-based index
/// and the normalised field, after the field is cut and before the next one;
/// it answers true to keep. A line with k separators has k + 1 fields. The
/// output never ends in a separator. Raises 5 when the output would exceed
/// 32,767 bytes; `out` then holds no line.
template <class KeepField>
std::size_t rebuildInto(std::string_view line, KeepField&& keepField, char* out, std::size_t padding = 0) {
  const char* const base = line.data();
  const std::size_t size = line.size();
  const std::size_t readable = size + padding;
  char* w = out;
  std::int64_t index = 0;
  // The separators of a 64-byte window of the line, one bit each, taken as
  // the fields are cut; the next window is read when these run out.
  std::size_t window = 0;
  std::uint64_t separators = runtime::byteMask64(base, size, readable, kSeparator);
  std::size_t start = 0;
  for (;;) {
    runtime::statementCheck(kPlaceCutField);
    while (separators == 0 && window + 64 < size) {
      window += 64;
      separators = runtime::byteMask64(base + window, size - window, readable - window, kSeparator);
    }
    const bool cut = separators != 0;
    const std::size_t stop = cut ? window + static_cast<std::size_t>(std::countr_zero(separators)) : size;
    separators &= separators - 1;
    // Normalise [a, b): a quote character off each end, then the blanks.
    std::size_t a = start;
    std::size_t b = stop;
    if (padding > 0) {
      // The four bytes that decide are read at once, and the quote tests are
      // sums, not branches: whether a field is quoted varies from field to
      // field and would be guessed wrong half the time. Only blanks at an
      // end, which are rare, take the loops. The reads stay within the line
      // and the byte after it.
      const std::size_t n = b - a;
      const char first = base[a];
      const char second = base[a + 1 - (n == 0)];
      const char last = base[b - (b > 0)];
      const char beforeLast = base[b - (b > 0) - (b > 1)];
      const std::size_t quoteFirst = std::size_t{n > 0} & std::size_t{first == kQuote};
      const std::size_t quoteLast = std::size_t{n > quoteFirst} & std::size_t{last == kQuote};
      a += quoteFirst;
      b -= quoteLast;
      const char edgeFirst = quoteFirst ? second : first;
      const char edgeLast = quoteLast ? beforeLast : last;
      if (a < b && (edgeFirst == ' ' || edgeLast == ' ')) {
        while (a < b && base[b - 1] == ' ') --b;
        while (a < b && base[a] == ' ') ++a;
      }
    } else {
      std::string_view field = normaliseField(std::string_view(base + a, b - a));
      a = static_cast<std::size_t>(field.data() - base);
      b = a + field.size();
    }
    const std::size_t length = b - a;
    ++index;
    // One statement check a field, at its cut: nothing reaches the console
    // or a file between a field's cut and its join, so a request is seen at
    // the same point of the output; the failing join still names its place.
    if (keepField(index, std::string_view(base + a, length))) {
      // Each kept field adds two quote characters and, when a separator
      // followed it in the line, that separator.
      std::size_t grown = static_cast<std::size_t>(w - out) + length + 2 + (cut ? 1 : 0);
      if (grown > kMaxTextLength) {
        runtime::statementCheck(kPlaceJoin);
        runtime::raiseError(runtime::kIllegalFunctionCall);
      }
      w[0] = kQuote;
      detail::copyField(w + 1, base + a, length, padding >= 32);  // a is within the line
      w[length + 1] = kQuote;
      w[length + 2] = kSeparator;  // stays only when a separator followed
      w = out + grown;
    }
    if (!cut) break;
    start = stop + 1;
  }
  // A separator stands at the end only when the last field was dropped after
  // a kept one; at most one can.
  if (w != out && w[-1] == kSeparator) --w;
  return static_cast<std::size_t>(w - out);
}

/// rebuildInto for callers that want the line in a string: rebuilds `line`
/// into `output` and returns it; as rebuildInto otherwise.
template <class KeepField>
std::string_view rebuildLine(std::string_view line, KeepField&& keepField, std::string& output) {
  output.resize(kRebuildRoom);
  output.resize(rebuildInto(line, keepField, output.data()));
  return output;
}

/// The longest line the wide walk takes; a longer one cannot reach the
/// length limit with the quote characters added.
constexpr std::size_t kWideLine = 8192;
static_assert(3 * kWideLine + 2 <= kMaxTextLength);

/// How many bytes of a batch DataWalk::prepareBatch classifies at once.
constexpr std::size_t kBatchBytes = std::size_t{16} * 1024;

/// What DataWalk::walkRun did: how many lines it rebuilt, and the bytes
/// they take with their line ends.
struct BatchRebuilt {
  std::size_t lines = 0;
  std::size_t bytes = 0;
};

namespace detail {

#if defined(VELDRAK_AVX2_TARGET)
// The tables the wide walk classifies a line, or a batch of consecutive
// lines, into, by position from the first byte classified
// (field_walker_wide.cpp says what they hold). They are filled before they
// are read, so they are left uninitialised.
constexpr std::size_t kTableBytes = kBatchBytes > kWideLine ? kBatchBytes : kWideLine;
static_assert(kTableBytes < 65536 - 64, "positions are listed in 16 bits");
constexpr std::size_t kTableWords = kTableBytes / 64 + 2;
struct WideTables {
  alignas(32) unsigned char lead[kTableBytes + 128];
  alignas(32) unsigned char trail[kTableBytes + 128];
  std::uint64_t stops[kTableWords];
  std::uint32_t before[kTableWords];
  // Every position can be a stop; the listing writes up to 8 entries past
  // the last.
  std::uint16_t ends[kTableBytes + 64];
};
#endif

}  // namespace detail

/// The data pass's walk: the bytes, and the errors, of rebuildInto with a
/// decision that keeps every field but the one numbered `drop` (none when no
/// field has that number). It takes lines a batch at a time and walks them
/// in order, or a line by itself. Where the processor allows, a batch's
/// lines (and a line by itself no longer than kWideLine) are classified 32
/// bytes at a time instead of byte by byte, into tables the walk holds: one
/// walk for each thread that walks lines. The tables (about 70 KiB) lie on
/// the heap, so that a walk may stand on any stack, also a small one.
class DataWalk {
 public:
  /// A walk dropping field `drop` of lines before which `headroom` bytes and
  /// after which `padding` bytes may be read; their values do not matter.
  /// Throws std::bad_alloc when there is no room for its tables.
  DataWalk(std::int64_t drop, std::size_t padding, std::size_t headroom)
      : drop_(drop),
        padding_(padding),
        headroom_(headroom)
#if defined(VELDRAK_AVX2_TARGET)
        ,
        tables_(std::make_unique_for_overwrite<detail::WideTables>())
#endif
  {
  }

  /// Starts a batch: `count` consecutive lines of one buffer, in order, as
  /// takeLines gives them (at least the line end stands between two of
  /// them). The lines lying within kBatchBytes of the first one's start are
  /// classified together, which is cheaper than one by one. The lines must
  /// stay in place until the batch is walked; lines left of the batch
  /// before are given up.
  void prepareBatch(const std::string_view* lines, std::size_t count);

  /// How many lines of the batch are not walked yet.
  std::size_t linesLeft() const { return count_ - next_; }

  /// Rebuilds the batch's next lines one after the other from `out` on,
  /// each followed by CR LF, and stops: after the line that reaches
  /// `budget` bytes, before a line when a request waits (so it is taken
  /// right after the lines done), or at the first line the batch's
  /// classification does not cover (lines 0 when that is the next one:
  /// walkNext takes it). Every line of a batch that is covered is short
  /// enough to raise nothing. `out` must have kRebuildRoom bytes past every
  /// place before out + budget. With `lineEnds`, the end of each line
  /// rebuilt (behind its CR LF) is put there, counted from `out`.
  BatchRebuilt walkRun(char* out, std::size_t budget, std::uint32_t* lineEnds = nullptr);

  /// Rebuilds the batch's next line (linesLeft() must be at least 1) into
  /// `out`, which has kRebuildRoom bytes, and returns its length. Raises 5
  /// as rebuildInto; the line then counts as walked.
  std::size_t walkNext(char* out);

  /// Rebuilds `line`, one of no batch, into `out`, which has kRebuildRoom
  /// bytes, and returns its length. Raises 5 as rebuildInto. The batch's
  /// lines left are walked as before.
  std::size_t walkLine(std::string_view line, char* out);

 private:
  // A line by itself: the wide way, in the tables, when `mayTakeTables`
  // and the line allows, else byte by byte.
  std::size_t walkAlone(std::string_view line, char* out, bool mayTakeTables);

  std::int64_t drop_;
  std::size_t padding_;
  std::size_t headroom_;
  // The batch: its lines, the next one to walk, the first byte classified,
  // and how many of its lines the tables cover (none without the wide
  // walk; a line walked by itself then takes the tables).
  const std::string_view* lines_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  const char* base_ = nullptr;
  std::size_t covered_ = 0;
#if defined(VELDRAK_AVX2_TARGET)
  std::unique_ptr<detail::WideTables> tables_;
#endif
};

}  // namespace fields
