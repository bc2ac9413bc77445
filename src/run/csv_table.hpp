// A spreadsheet export put in as the tool's table (--csv): decoded from the
// CSV form into the tool's, its byte order mark set aside.
#pragma once

#include <string>

#include "run/csv_form.hpp"
#include "run/table_files.hpp"

namespace run {

/// What putting a spreadsheet export in found.
struct CsvPlacement {
  CopyError copy;           ///< a read or write that failed
  CsvFault fault;           ///< where the table is not in the CSV form
  bool noCarriers = false;  ///< the table holds every byte that could carry
};

/// Decodes `table` into `target` (a new file) and fills `form` with what
/// the output needs back. A table that holds one of the carriers first
/// tried is decoded once more with carriers it does not hold.
CsvPlacement placeCsvTable(const std::string& table, const std::string& target, bool handleBom, TableForm& form);

}  // namespace run
