// Spreadsheet exports through the tool: a ';' table in the common CSV form,
// where a field in double quotes may hold ';', CR, LF and a doubled quote,
// is put into the tool's form, and the tool's output is given the CSV form
// back. In the tool's form every ';' separates, every CR LF ends a line and
// no field holds a quote; what a quoted field held of those four is carried
// by four bytes the table does not hold (its carriers), restored on the way
// out. The quotes around a field and the blanks outside them are left out:
// the tool trims every field of its blanks anyway.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/block_form.hpp"

namespace run {

/// The bytes that carry a quoted field's ';', CR, LF and quote through the tool.
struct Carriers {
  char separator = '\x01';
  char cr = '\x02';
  char lf = '\x03';
  char quote = '\x04';
};

/// Which of the 256 byte values a table holds.
using BytesSeen = std::array<bool, 256>;

/// True when none of `carriers` is among `seen`.
bool carriersFree(const Carriers& carriers, const BytesSeen& seen);

/// Picks four carriers that `seen` does not hold, from the control bytes
/// first: never NUL, CR, LF, 26, ';', '"', a blank or a letter, bytes the
/// tool or its command line give a meaning. Returns false when the table
/// holds every one of them.
bool chooseCarriers(const BytesSeen& seen, Carriers& carriers);

/// A column name typed as the header's value, in the tool's form.
std::string carriedName(std::string_view name, const Carriers& carriers);

/// A text of the tool's form (a column name in its log) with the carried
/// bytes given back as they were, without quotes around them.
std::string restoredText(std::string_view text, const Carriers& carriers);

/// How the lines of a table end.
enum class LineEnd : std::uint8_t { crLf, lf, cr };

/// The bytes of `end`.
std::string_view lineEndText(LineEnd end);

/// Where and why a table is not in the CSV form.
struct CsvFault {
  enum Kind : std::uint8_t {
    none,
    quoteInField,    ///< a quote inside a field that does not start with one
    textAfterQuote,  ///< something but blanks between a closing quote and ';' or the line end
    quoteNotClosed,  ///< a quote opened and never closed
  };
  Kind kind = none;
  long long line = 0;   ///< the table's line, counting every line break (1 for the first)
  long long field = 0;  ///< the field of its row (1 for the first)
};

/// The words for a fault, as "line 3, field 2: a quote inside a field that
/// does not start with one".
std::string faultText(const CsvFault& fault);

/// How many quotes `text` holds.
std::size_t countQuotes(std::string_view text);

/// Whether the decoders take 64 bytes at a time where the bytes allow it
/// (on where the processor can): tests turn it off to run the form that
/// goes byte by byte, which gives the same results for every input.
extern bool csvWideDecoding;

/// Decodes a CSV table (after its byte order mark) into the tool's form:
/// every row ends in CR LF; a quoted field loses its quotes and the blanks
/// outside them, its ';', CR, LF and doubled quotes go as the carriers. A
/// NUL is left out and the byte 26 ends the data, as the tool reads them.
/// A CR outside quotes ends a row, with an LF after it taken along.
class CsvDecoder final : public BlockForm {
 public:
  /// `atTableStart`: its first row is the table's header; a decoder for a
  /// later stretch of rows takes none for it.
  explicit CsvDecoder(const Carriers& carriers, bool atTableStart = true);
  bool convert(std::string_view block, std::string& out) override;
  bool finish(std::string& out) override;

  /// The fault met; kind none while there is none.
  const CsvFault& fault() const { return fault_; }
  /// Every byte that could be a carrier and was met in the table.
  const BytesSeen& seen() const { return seen_; }
  /// The end of the first row: the line end the output gets; CR LF when
  /// the first row has none.
  LineEnd headerEnd() const { return headerEnd_; }
  /// The first row as the table holds it, without its line end.
  const std::string& headerLine() const { return header_; }
  /// True inside the quotes of a field (every quote met so far made it
  /// go in or out).
  bool inQuotes() const { return state_ == State::quoted; }
  /// Goes on where `later`, which decoded the bytes right after these from
  /// the start of a row, ended: its state and the bytes it met become this
  /// decoder's. Lines and fields it counted are not added.
  void continueWith(const CsvDecoder& later);
  /// True once the byte 26 ended the data.
  bool ended() const { return ended_; }

 private:
  enum class State : std::uint8_t { fieldStart, plain, quoted, quoteInQuoted, afterQuote, afterCr };
  char* endRow(LineEnd end, char* o);
  bool fail(CsvFault::Kind kind);
  // A quoted field opens here (its place is kept for a quote never closed).
  void openQuote();
  // A ';' ended a field: the next starts at `p`, quoted from the byte after
  // it where it opens with a quote.
  void startField(const char*& p, const char* end);
  // Decodes the 64 bytes from `p` (at least 80 of them readable) into `o`
  // at once, moving `o` on, and returns 0, where they hold nothing the
  // byte-by-byte form must look at; where they do, or hold too few bytes
  // to turn to gain by it, does nothing and returns how many bytes from `p`
  // to take byte by byte.
  std::size_t wideChunk(const char* p, char*& o);

  Carriers carriers_;
  std::array<std::uint8_t, 256> kind_{};  // what each byte is to the decoder
  State state_ = State::fieldStart;
  CsvFault fault_;
  BytesSeen seen_{};
  LineEnd headerEnd_ = LineEnd::crLf;
  std::string header_;
  long long rows_ = 0;      // rows ended so far
  long long line_ = 1;      // the table's line the decoder stands on
  long long field_ = 1;     // the field of the row it stands on
  long long openLine_ = 0;  // where the quoted field open now began
  long long openField_ = 0;
  // The byte before was a CR inside quotes: an LF now is no new line.
  bool quotedCr_ = false;
  bool ended_ = false;  // the byte 26 was met: the data ends there
};

/// Encodes the tool's output back into the CSV form: the quotes the tool
/// put around every field stay, a carried quote becomes a doubled quote,
/// the other carriers their bytes again, and every line end the table's.
class CsvEncoder final : public BlockForm {
 public:
  CsvEncoder(const Carriers& carriers, LineEnd lineEnd);
  bool convert(std::string_view block, std::string& out) override;

 private:
  // What each byte of the tool's output becomes: kSame, kDrop or a byte.
  std::array<std::int16_t, 256> map_{};
  char quote_;
};

}  // namespace run
