// The table on its way in and out of the tool's working directory: put in
// as a link where it can go as it is, else as a copy with its byte order
// mark set aside and LF lines given CR LF; the output given back the form
// the table came in.
#pragma once

#include <cstdio>
#include <string>

namespace run {

/// How the table came, and so what the output is given back.
struct TableForm {
  bool bom = false;      ///< it began with a UTF-8 byte order mark, set aside
  bool lfLines = false;  ///< it held no CR at all; its LFs were made CR LF
};

/// Puts `table` in as `target`. A table starting with a byte order mark
/// (when `handleBom`) or holding no CR at all (when `convertLf`) is copied
/// without the mark and with CR LF for every LF; any other is linked (or
/// copied where no link can be made). Returns 0 or the C library's error
/// code (errno).
int placeTable(const std::string& table, const std::string& target, bool convertLf, bool handleBom, TableForm& form);

/// Copies the tool's output `source` to `to` in the table's form: the mark
/// put back, CR LF made LF again. Returns 0 or errno.
int restoreOutput(const std::string& source, std::FILE* to, const TableForm& form);

/// The shape of a table as the tool reads it: lines end at a CR (with an LF
/// after it taken along) unless an LF stands just before it in the line,
/// the byte 26 ends the data, and every ';' counts as a separator.
struct Shape {
  long long headerFields = 0;  ///< fields of the first line
  long long badLine = 0;       ///< the first other line with another count; 0 for none
  long long badFields = 0;     ///< its field count
  bool lastLineEmpty = false;  ///< the last line is empty (and counts as one field)
  long long lines = 0;         ///< lines read
  int error = 0;               ///< errno of a failed open or read; 0 when read whole
};

/// Reads `table`'s shape; a last empty line is not taken for a bad one.
/// With `headerOnly`, stops after the first line.
Shape readShape(const std::string& table, bool headerOnly);

}  // namespace run
