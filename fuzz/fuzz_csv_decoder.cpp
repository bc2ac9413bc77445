// The spreadsheet decoding over arbitrary bytes: 64 bytes at a time where
// it can against byte by byte, the table given in two blocks. Both must
// give the same tool's form, fault (its line and field), header, header
// line end, bytes seen and state at the end.
//
// Input: byte 0 tells where the first block ends (0 to 255 parts of 255
// of the rest); the rest is the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/csv_form.hpp"

namespace {

struct Result {
  bool ok = false;
  std::string out;
  run::CsvFault fault;
  run::LineEnd headerEnd = run::LineEnd::crLf;
  std::string header;
  run::BytesSeen seen{};
  bool inQuotes = false;
  bool ended = false;
};

Result decode(std::string_view table, std::size_t cut, bool wide) {
  run::csvWideDecoding = wide;
  run::CsvDecoder decoder{run::Carriers{}};
  Result r;
  r.ok = decoder.convert(table.substr(0, cut), r.out) && decoder.convert(table.substr(cut), r.out);
  r.inQuotes = decoder.inQuotes();
  r.ended = decoder.ended();
  if (r.ok) r.ok = decoder.finish(r.out);
  r.fault = decoder.fault();
  r.headerEnd = decoder.headerEnd();
  r.header = decoder.headerLine();
  r.seen = decoder.seen();
  run::csvWideDecoding = true;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view table(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = table.size() * data[0] / 255;
  const Result wide = decode(table, cut, true);
  const Result narrow = decode(table, cut, false);
  if (wide.ok != narrow.ok || wide.out != narrow.out || wide.fault.kind != narrow.fault.kind ||
      wide.fault.line != narrow.fault.line || wide.fault.field != narrow.fault.field ||
      wide.headerEnd != narrow.headerEnd || wide.header != narrow.header || wide.seen != narrow.seen ||
      wide.inQuotes != narrow.inQuotes || wide.ended != narrow.ended) {
    std::fprintf(stderr, "csv decoder: the two forms differ\n");
    std::abort();
  }
  return 0;
}
