// The table on its way in and out of the tool's working directory: put in
// as a link where it can go as it is, else as a copy with its byte order
// mark set aside and LF lines given CR LF; the output given back the form
// the table came in.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/block_form.hpp"
#include "run/csv_form.hpp"

namespace run {

/// How the table came, and so what the output is given back.
struct TableForm {
  bool bom = false;                 ///< it began with a UTF-8 byte order mark, set aside
  bool lfLines = false;             ///< it held no CR at all; its LFs were made CR LF
  bool csv = false;                 ///< it was read as a spreadsheet export (--csv)
  Carriers carriers;                ///< with csv: the bytes that carry its quoted fields' ones
  LineEnd lineEnd = LineEnd::crLf;  ///< with csv: the line end the output gets
  std::string header;               ///< with csv: its first row as it holds it

  /// The output is not the tool's bytes as they are.
  bool changesOutput() const { return bom || lfLines || csv; }
};

/// The form the tool's output is given back by (the mark aside).
std::unique_ptr<BlockForm> outputForm(const TableForm& form);

/// The byte order mark that `form` puts back, or none.
std::string_view markOf(const TableForm& form);

/// A copy that failed: the C library's error code (errno), and whether it
/// was the writing that failed (else the reading).
struct CopyError {
  int error = 0;
  bool writing = false;
};

/// Puts `table` in as `target`. A table starting with a byte order mark
/// (when `handleBom`) or holding no CR at all (when `convertLf`) is copied
/// without the mark and with CR LF for every LF; any other is linked (or
/// copied where no link can be made).
CopyError placeTable(const std::string& table, const std::string& target, bool convertLf, bool handleBom,
                     TableForm& form);

/// Copies the tool's output `source` to `to` in the table's form: the mark
/// put back, CR LF made LF again. Returns 0 or errno.
int restoreOutput(const std::string& source, std::FILE* to, const TableForm& form);

/// The shape of a table as the tool reads it: lines end at a CR (with an LF
/// after it taken along) unless an LF stands just before it in the line,
/// NUL is dropped, the byte 26 ends the data, and every ';' counts as a
/// separator, also one inside quotes.
struct Shape {
  std::string header;          ///< the first line's bytes (without its NULs)
  long long headerFields = 0;  ///< fields of the first line
  long long badLine = 0;       ///< the first other line with another count; 0 for none
  long long badFields = 0;     ///< its field count
  /// The first line holding a ';' inside quotes: a field that opens a quote
  /// (after blanks) whose closing quote comes after a ';' on the line; 0 for
  /// none. A quote character written twice inside quotes stands for one.
  long long quotedSeparatorLine = 0;
  bool lastLineEmpty = false;  ///< the last line is empty (and counts as one field)
  long long lines = 0;         ///< lines read
  int error = 0;               ///< errno of a failed open or read; 0 when read whole
};

struct StretchMasks;

/// Reads a table's shape from its bytes handed over in pieces of any size.
class ShapeReader {
 public:
  /// With `headerOnly`, only the first line is read.
  explicit ShapeReader(bool headerOnly) : headerOnly_(headerOnly) {}
  /// A reader of a stretch of lines after a header of `headerFields`
  /// fields, from the start of a line on; `afterCr` when that line follows
  /// a CR that ended the one before (an LF first then goes with that CR).
  static ShapeReader afterHeader(long long headerFields, bool afterCr = false);
  /// Takes the next bytes; false once no more are needed.
  bool take(std::string_view bytes);
  /// The shape of the bytes taken; a last empty line is not taken for a
  /// bad one.
  Shape finish();
  /// Lines ended so far.
  long long lines() const { return shape_.lines; }
  /// The header's field count, once its line has ended.
  long long headerFields() const { return shape_.headerFields; }
  /// Goes on where `later` (an afterHeader reader of the bytes right after
  /// these, which end a line) ended: its lines are counted on from these.
  void continueWith(const ShapeReader& later);

 private:
  void endLine();
  // Takes bytes from `from` on, one at a time, up to the end of the line
  // (its LF aside) or of the bytes; where it stopped.
  std::size_t takeLine(std::string_view bytes, std::size_t from);
  // Takes the whole lines from `at`, a line's start, on that hold no NUL and
  // no byte 26, by their masks; where it stopped (a line's start, or the end).
  std::size_t takeWholeLines(std::string_view bytes, std::size_t at, StretchMasks& masks);

  enum class Quote { none, inside, closing };
  Shape shape_;
  bool headerOnly_;
  bool done_ = false;
  long long fields_ = 1;
  long long length_ = 0;    // bytes in the line so far
  bool lastWasLf_ = false;  // the byte before went into the line and was an LF
  bool crEnded_ = false;    // the line before ended at a CR; an LF now goes with it
  bool open_ = false;       // a byte of a new line has been taken
  bool lastEmpty_ = false;
  bool fieldStart_ = true;  // only blanks so far in this field
  Quote quote_ = Quote::none;
  bool crossed_ = false;  // a ';' came inside the quotes of this field
};

/// Reads `table`'s shape (ShapeReader over the whole file): a large one in
/// stretches of lines on several threads, `stretches` of them when given.
/// A `stop` set meanwhile ends the reading with the error ECANCELED.
Shape readShape(const std::string& table, bool headerOnly, const std::atomic<bool>* stop = nullptr,
                unsigned stretches = 0);

/// The fields of `header` (1 for the first) that the tool takes for the
/// column `name`: cut at every ';', one quote character off each end, blanks
/// off both ends, A to Z equal to a to z.
std::vector<long long> fieldsNamed(std::string_view header, std::string_view name);

/// True when `table` holds a quote character anywhere, or when it cannot be
/// read whole.
bool holdsQuote(const std::string& table);

}  // namespace run
