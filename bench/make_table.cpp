// Writes a deterministic semicolon table for the benchmarks to standard output.
//
//   veldrak_make_table [--size BYTES] [--columns N] [--line-length BYTES] [--seed S]
//
// The table looks like a spreadsheet export: a header of unique column names
// (the second one is "Name"), then data lines of exactly N fields with CR LF
// line ends, stopping once at least BYTES bytes are written. Fields mix bare
// and quoted values, blanks around them, empty ones, decimal commas, dates,
// codes and free text; quote characters only ever enclose a whole field, so
// every peer parses the table the same way. --line-length sets the average
// line length; without it the fields take their natural widths (about 90
// bytes a line for 12 columns). The same arguments always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Options {
  std::uint64_t size = 1ULL << 30;
  std::size_t columns = 12;
  std::size_t lineLength = 0;  // 0: natural field widths
  std::uint64_t seed = 1;
};

// splitmix64: small, fast, and the same on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

constexpr std::string_view kWords[] = {"apple",   "pear",     "delivery",  "Berlin", "north", "invoice", "open",
                                       "paid",    "Mueller",  "warehouse", "Item",   "blue",  "small",   "returned",
                                       "ok",      "see note", "Hamburg",   "large",  "batch", "express", "Koeln",
                                       "pending", "damaged",  "Schmidt",   "order",  "red",   "spare"};
constexpr std::string_view kNames[] = {"Id",   "Name",   "Price",  "Qty",    "City",     "Date",
                                       "Code", "Status", "Weight", "Remark", "Customer", "Total"};

void word(Random& rng, std::string& out) { out += kWords[rng.below(std::size(kWords))]; }

void number(Random& rng, std::string& out, std::size_t digits) {
  for (std::size_t i = 0; i < digits; ++i) out += static_cast<char>('0' + rng.below(10));
}

// Free text of about `width` bytes: words and blanks.
void text(Random& rng, std::string& out, std::size_t width) {
  std::size_t start = out.size();
  word(rng, out);
  while (out.size() - start + 1 < width) {
    out += ' ';
    word(rng, out);
  }
  if (out.size() - start > width && width > 0) out.resize(start + width);
}

// One value whose kind depends on its column, so columns look alike from line
// to line as in a real export; `width` is a target for free text (0: natural).
void value(Random& rng, std::string& out, std::size_t column, std::size_t width) {
  std::size_t kind = column % 7;
  if (width > 0 && width < 4) {
    // Very short fields: a word fragment, a digit or nothing.
    std::size_t start = out.size();
    if (rng.below(8) != 0) word(rng, out);
    out.resize(start + std::min(out.size() - start, width));
    return;
  }
  if (width > 24) kind = 1;  // long fields are free text
  switch (kind) {
    case 0: number(rng, out, 1 + rng.below(7)); break;  // an id
    case 1: text(rng, out, width > 0 ? width : 4 + rng.below(20)); break;
    case 2:  // a decimal comma price
      number(rng, out, 1 + rng.below(4));
      out += ',';
      number(rng, out, 2);
      break;
    case 3: number(rng, out, 1 + rng.below(3)); break;
    case 4:  // a date
      number(rng, out, 2);
      out += '.';
      number(rng, out, 2);
      out += ".20";
      number(rng, out, 2);
      break;
    case 5:  // a code
      out += static_cast<char>('A' + rng.below(26));
      out += '-';
      number(rng, out, 4);
      break;
    default: word(rng, out); break;
  }
}

// One field as an export writes it: sometimes empty, sometimes quoted,
// sometimes with blanks inside the quotes or around a bare value.
void field(Random& rng, std::string& out, std::size_t column, std::size_t width) {
  std::size_t shape = rng.below(20);
  if (shape == 0) return;  // empty
  bool quoted = shape < 8;
  bool blanks = shape == 8 || shape == 9;
  if (quoted) out += '"';
  if (blanks) out += ' ';
  value(rng, out, column, width);
  if (blanks) out += "  ";
  if (quoted) out += '"';
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view key = argv[i];
    std::uint64_t v = std::strtoull(argv[i + 1], nullptr, 10);
    if (key == "--size")
      o.size = v;
    else if (key == "--columns")
      o.columns = static_cast<std::size_t>(v);
    else if (key == "--line-length")
      o.lineLength = static_cast<std::size_t>(v);
    else if (key == "--seed")
      o.seed = v;
    else
      return false;
  }
  return argc % 2 == 1 && o.columns >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs("usage: veldrak_make_table [--size BYTES] [--columns N] [--line-length BYTES] [--seed S]\n", stderr);
    return 2;
  }
  Random rng{o.seed};
  // The bytes of a field when a line length is asked for: the line less its
  // separators and line end, shared out over the columns.
  std::size_t width = 0;
  if (o.lineLength > 0) {
    std::size_t room = o.lineLength > o.columns + 1 ? o.lineLength - o.columns - 1 : o.columns;
    width = std::max<std::size_t>(1, room / o.columns);
  }

  std::string block;
  block.reserve(1 << 20);
  for (std::size_t c = 0; c < o.columns; ++c) {
    if (c > 0) block += ';';
    if (c < std::size(kNames))
      block += kNames[c];
    else
      block += "Field" + std::to_string(c + 1);
  }
  block += "\r\n";
  std::uint64_t written = 0;
  while (written + block.size() < o.size) {
    for (std::size_t c = 0; c < o.columns; ++c) {
      if (c > 0) block += ';';
      field(rng, block, c, width);
    }
    block += "\r\n";
    if (block.size() >= (1 << 20) - 65536) {
      if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
      written += block.size();
      block.clear();
    }
  }
  if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
