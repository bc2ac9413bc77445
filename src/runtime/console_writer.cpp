#include "runtime/console_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/console.hpp"
#include "platform/process.hpp"

namespace runtime {

ConsoleWriter gConsole;

namespace {

// Code page 437 as Unicode, for bytes that the terminal shows as glyphs.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x2208, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of a valid UTF-8 sequence starting at `p`, or 0 when there is none.
std::size_t utf8Length(const unsigned char* p, std::size_t avail) {
  unsigned char b = p[0];
  std::size_t len;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) { len = 2; min = 0x80; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; min = 0x800; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; min = 0x10000; }
  else return 0;
  if (avail < len) return 0;
  char32_t cp = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// What a terminal receives for bytes meant for the eye: printable ASCII as it
// is, a valid UTF-8 sequence as the user's own character, every other byte as
// its code page 437 glyph. No byte from outside reaches the terminal raw.
void renderForTerminal(std::string& out, std::string_view bytes, bool utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b == '\r' || b == '\n') {
      out += "\r\n";
      ++i;
    } else if (b == '\t' || b == 7) {
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 32 && b < 127) {
      out += static_cast<char>(b);
      ++i;
    } else if (std::size_t len = utf8 && b >= 0x80 ? utf8Length(p + i, n - i) : 0; len > 0) {
      out.append(bytes.data() + i, len);
      i += len;
    } else if (utf8) {
      appendUtf8(out, kCp437[b]);
      ++i;
    } else {
      out += b >= 0x80 ? static_cast<char>(b) : '?';
      ++i;
    }
  }
}

// Follows the stream column over bytes as they are written.
void advanceColumn(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\r': case '\n': case 11: case 12: gConsole.column = 1; break;
      case '\t': gConsole.column = ((gConsole.column - 1) / 8 + 1) * 8 + 1; break;
      case '\0': break;
      default: ++gConsole.column; break;
    }
  }
}

// Writes the characters of an item; CR and LF become CR LF, code 0 is dropped.
void writeChars(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  if (gConsole.terminal) {
    renderForTerminal(out, bytes, gConsole.utf8);
  } else {
    for (char c : bytes) {
      if (c == '\r' || c == '\n') out += "\r\n";
      else if (c != '\0') out += c;
    }
  }
  platform::writeOut(out);
  advanceColumn(bytes);
}

void printItem(std::string_view item, bool endLine) {
  if (!itemFits(item.size()) && gConsole.column > 1) writeChars("\r");
  writeChars(item);
  if (endLine) writeChars("\r");
}

}  // namespace

void startConsole() {
  gConsole.terminal = platform::isTerminal(1);
  // Until the terminal's own screen handling is in place, a terminal is
  // written to as a stream too; the choice is kept for what follows it.
  gConsole.mode = gConsole.terminal ? ConsoleMode::screen : ConsoleMode::stream;
  platform::ScreenSize size = platform::screenSize();
  gConsole.width = size.columns;
  gConsole.rows = size.rows;
  gConsole.column = 1;
  gConsole.utf8 = platform::terminalIsUtf8();
}

void clearScreen() {
  if (gConsole.terminal) {
    platform::writeOut("\x1b[H\x1b[2J");
  } else {
    platform::clearControllingTerminal();
  }
  gConsole.column = 1;
}

bool itemFits(std::size_t length) {
  long long p = gConsole.column - 1;
  long long w = gConsole.width;
  return !(length >= 256 || p > w || w - p < static_cast<long long>(length));
}

void printText(std::string_view text, bool endLine) { printItem(text, endLine); }

void printValue(float value, bool endLine) {
  std::string item = formatValue(value);
  item += ' ';
  printItem(item, endLine);
}

void writeRaw(std::string_view bytes) {
  if (gConsole.terminal) {
    std::string out;
    renderForTerminal(out, bytes, gConsole.utf8);
    platform::writeOut(out);
  } else {
    platform::writeOut(bytes);
  }
  advanceColumn(bytes);
}

std::string formatValue(float value) {
  std::string out = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) return out + "0";
  if (std::isnan(value)) return out + "NAN";
  if (std::isinf(value)) return out + "INF";

  // The exact decimal expansion of the value, widened to double; a float's
  // expansion never has more than 112 significant digits.
  char buf[160];
  double wide = std::fabs(static_cast<double>(value));
  auto res = std::to_chars(buf, buf + sizeof buf, wide, std::chars_format::scientific, 120);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t ePos = sci.find('e');
  int exp10 = 0;
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exp10);
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, ePos - 2));  // 121 digits; the first stands at 10^exp10

  // First 16 significant digits, rounded half up at the 16th; then 7, with
  // the 8th digit alone deciding.
  auto roundAt = [&](std::size_t keep) {
    bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(std::min(keep, digits.size()));
    if (up) {
      std::size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exp10;
      } else {
        ++digits[i - 1];
      }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  };
  roundAt(16);
  if (digits.size() > 7) roundAt(7);

  int n = static_cast<int>(digits.size());
  int e = exp10 - (n - 1);  // the power of ten of the last digit
  if (e >= -7 && n + e <= 7) {
    int k = n + e;
    if (k > 0) {
      out.append(digits, 0, static_cast<std::size_t>(std::min(n, k)));
      if (k > n) out.append(static_cast<std::size_t>(k - n), '0');
      if (n > k) {
        out += '.';
        out.append(digits, static_cast<std::size_t>(k), std::string::npos);
      }
    } else {
      out += '.';
      out.append(static_cast<std::size_t>(-k), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    int shown = e + n - 1;
    out += 'E';
    out += shown < 0 ? '-' : '+';
    int mag = shown < 0 ? -shown : shown;
    out += static_cast<char>('0' + mag / 10);
    out += static_cast<char>('0' + mag % 10);
  }
  return out;
}

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  std::size_t start = 0;
  while (start < joined.size() && joined[start] == ' ') ++start;
  std::size_t stop = start;
  while (stop < joined.size() && joined[stop] != '\r' && joined[stop] != '\0') ++stop;
  std::string tail = joined.substr(start, stop - start);
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return tail;
}

std::string dateText() {
  platform::LocalTime t = platform::localTime();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string timeText() {
  platform::LocalTime t = platform::localTime();
  return timeTextOf(t.hour, t.minute, t.second, t.hundredths);
}

std::string timeTextOf(int hour, int minute, int second, int hundredths) {
  if (hundredths >= 50) ++second;
  if (second >= 60) { second -= 60; ++minute; }
  if (minute >= 60) { minute -= 60; ++hour; }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
  return buf;
}

}  // namespace runtime
