/*
 * Turns the arguments into an Options by walking them once, left to right, against one table that
 * says which member each option sets. Long and short spellings share that table, so a repeated
 * option overwrites the earlier value, while columns accumulate. The column checks wait until the
 * walk is over, because --csv may come after the names it affects. The first problem ends the
 * parse and is returned as text, with whatever was read before it left in the struct. The help
 * text is a separate literal, so a new option has to be added in both places.
 */
#include "run/options.hpp"

#include <string_view>

namespace run {

namespace {

// An option and where its value goes; `flag` options take no value.
struct OptionSpec {
  char shortName;  ///< 0 when there is none
  std::string_view longName;
  std::string Options::*value;
  // Exactly one of `value` and `flag` is set in each row. The parser tests `flag` and, when it is
  // null, writes through `value` without another check.
  bool Options::*flag;
  // What the flag becomes when the option is seen: false for switches that turn off a member
  // starting as true, such as --ragged on checkShape.
  bool flagValue;
};

// Row order does not affect matching, but a new long name can make a shortened form ambiguous:
// --ver already fits both verbose and version, while --vers fits one.
const OptionSpec kSpecs[] = {
    {'i', "input", &Options::input, nullptr, false},
    {'o', "output", &Options::output, nullptr, false},
    {'e', "encoding", &Options::encoding, nullptr, false},
    {0, "tool", &Options::tool, nullptr, false},
    {0, "title", &Options::titleFile, nullptr, false},
    {0, "log", &Options::logFile, nullptr, false},
    {0, "no-line-ends", nullptr, &Options::convertLineEnds, false},
    {0, "no-bom", nullptr, &Options::handleBom, false},
    {0, "ragged", nullptr, &Options::checkShape, false},
    {0, "csv", nullptr, &Options::csv, true},
    {'q', "quiet", nullptr, &Options::quiet, true},
    {'v', "verbose", nullptr, &Options::verbose, true},
    {0, "help", nullptr, &Options::help, true},
    {0, "version", nullptr, &Options::version, true},
};

const OptionSpec* byShortName(char c) {
  for (const OptionSpec& s : kSpecs)
    if (s.shortName == c) return &s;
  return nullptr;
}

}  // namespace

std::string parseOptions(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" or an empty argument is too short to be an option and goes to the columns; the
    // empty one is refused after the loop.
    if (optionsEnded || a.size() < 2 || (a[0] != '-' && a != "/?")) {
      options.columns.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "/?") {  // the help switch of Windows programs
      options.help = true;
      continue;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      std::size_t eq = body.find('=');
      // Without '=', `eq` is npos and substr takes the whole body. Only the first '=' splits, so
      // --input=a=b gives the value "a=b".
      std::string_view name = body.substr(0, eq);
      // A long option may be shortened to any prefix that names one option.
      const OptionSpec* found = nullptr;
      int matches = 0;
      for (const OptionSpec& s : kSpecs) {
        // A full name wins at once, resetting any prefix matches counted so far, so an option
        // whose name begins a longer one stays usable.
        if (s.longName == name) {
          found = &s;
          matches = 1;
          break;
        }
        if (s.longName.substr(0, name.size()) == name) {
          found = &s;
          ++matches;
        }
      }
      if (matches == 0) return "unrecognized option '" + a + "'";
      if (matches > 1) return "option '" + a + "' is ambiguous";
      if (found->flag != nullptr) {
        if (eq != std::string_view::npos) return "option '--" + std::string(found->longName) + "' takes no value";
        options.*(found->flag) = found->flagValue;
      } else if (eq != std::string_view::npos) {
        options.*(found->value) = std::string(body.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so "--input --csv" reads a table
        // named "--csv". Advancing `i` keeps the outer loop from parsing it again.
        options.*(found->value) = args[++i];
      } else {
        return "option '--" + std::string(found->longName) + "' needs a value";
      }
      continue;
    }
    // Short options, bundled: -qv, -iTABLE, -i TABLE.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const OptionSpec* s = byShortName(a[k]);
      if (s == nullptr) return std::string("invalid option -- '") + a[k] + "'";
      if (s->flag != nullptr) {
        options.*(s->flag) = s->flagValue;
        continue;
      }
      // A value option ends the bundle: in -qvi the value is the next argument, in -iq it is "q",
      // not the quiet flag.
      if (k + 1 < a.size()) {
        options.*(s->value) = a.substr(k + 1);
      } else if (i + 1 < args.size()) {
        options.*(s->value) = args[++i];
      } else {
        return std::string("option requires a value -- '") + a[k] + "'";
      }
      break;
    }
  }
  // Reached only when every argument parsed, so an unknown option is still reported beside --help.
  if (options.help || options.version) return {};
  if (options.columns.empty()) return "no column given";
  for (const std::string& c : options.columns) {
    // This catches names made only of spaces as well as empty ones, since both give npos.
    if (c.find_first_not_of(' ') == std::string::npos) return "a column name must not be empty";
    // The tool's command line ends at a CR, and no header field holds one;
    // a spreadsheet export's can, and goes to the tool carried.
    if (options.csv && c.find('\0') != std::string::npos) return "a column name must not hold a NUL";
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would stop before it.
    if (!options.csv && c.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return "a column name must not hold a CR, LF or NUL";
  }
  return {};
}

// The adjacent literals join into one string, so each line needs its own \n. The exit status list
// must agree with ExitCode in job.hpp.
std::string helpText() {
  return "Usage: veldrak-run [OPTION]... COLUMN... [-i TABLE] [-o OUTPUT]\n"
         "Remove each COLUMN from the semicolon-separated TABLE with veldrak and write\n"
         "the rest to OUTPUT, with an exit code that tells how the job went.\n"
         "\n"
         "With no TABLE, or when TABLE is -, read standard input; with no OUTPUT, or\n"
         "when OUTPUT is -, write standard output. Each COLUMN is one argument, matched\n"
         "by the tool's own rules (A to Z taken as equal to a to z, blanks trimmed).\n"
         "\n"
         "  -i, --input=TABLE     read TABLE\n"
         "  -o, --output=OUTPUT   write OUTPUT; it is replaced only after a clean run\n"
         "  -e, --encoding=ENC    the table is in ENC: convert each COLUMN to it from\n"
         "                        the locale's encoding (default: names go as typed)\n"
         "      --no-line-ends    pass a table without CR as it is (default: read its\n"
         "                        LF lines and give OUTPUT LF line ends again)\n"
         "      --no-bom          leave a UTF-8 byte order mark in the table (default:\n"
         "                        set it aside and put it back on OUTPUT)\n"
         "      --ragged          accept rows whose field count differs from the\n"
         "                        header's (default: the job fails); a ';' inside\n"
         "                        quotes still fails without --csv\n"
         "      --csv             read TABLE as a spreadsheet export: a field in\n"
         "                        double quotes may hold ';', line breaks and \"\"\n"
         "                        for a quote; name a COLUMN by its header value;\n"
         "                        OUTPUT gets every field quoted and TABLE's line end\n"
         "      --title=FILE      keep the header line the tool wrote (VELDRAK.TIT)\n"
         "      --log=FILE        keep the tool's run records (VELDRAK.LOG)\n"
         "      --tool=PROGRAM    run PROGRAM as the tool (default: the veldrak beside\n"
         "                        veldrak-run, else the one on the PATH)\n"
         "  -q, --quiet           no notes and no progress line; errors still show\n"
         "  -v, --verbose         show the tool's console lines as they come\n"
         "      --help, /?        show this help and exit\n"
         "      --version         show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0  the columns were removed and OUTPUT written\n"
         "  1  a column is not in the table's header\n"
         "  2  a usage error, a TABLE that cannot be read, a name not convertible to ENC\n"
         "  3  the shape check failed: a ';' inside quotes, a column named twice in the\n"
         "     header, rows whose field count differs from the header's, or (--csv)\n"
         "     TABLE is not in the CSV form\n"
         "  4  the tool reported a run-time error, or OUTPUT could not be written\n"
         "  130  the job was interrupted\n"
         "After any failure OUTPUT is left as it was.\n";
}

}  // namespace run
