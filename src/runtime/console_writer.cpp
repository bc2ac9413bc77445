#include "runtime/console_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/console.hpp"
#include "platform/printer.hpp"
#include "platform/process.hpp"
#include "platform/screen_device.hpp"
#include "runtime/screen.hpp"
#include "runtime/text_channel.hpp"

namespace runtime {

ConsoleWriter gConsole;

namespace {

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

// Writes the characters of an item. On the screen they go through its model;
// in the stream CR and LF become CR LF and code 0 is dropped.
void writeChars(std::string_view bytes) {
  if (gConsole.mode == ConsoleMode::screen) {
    screenWrite(bytes);
    gConsole.column = gScreen.column;
    return;
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (c == '\r' || c == '\n') out += "\r\n";
    else if (c != '\0') out += c;
  }
  platform::writeOut(out);
  advanceColumn(bytes);
}

void printItem(std::string_view item, bool endLine) {
  settleTransfers();
  if (!itemFits(item.size()) && gConsole.column > 1) writeChars("\r");
  writeChars(item);
  if (endLine) writeChars("\r");
}

}  // namespace

void startConsole() {
  gConsole.mode = platform::isConsole(1) ? ConsoleMode::screen : ConsoleMode::stream;
  platform::ScreenSize size = platform::screenSize();
  gConsole.width = size.columns;
  gConsole.rows = size.rows;
  gConsole.column = 1;
  startScreen(gConsole.width, gConsole.rows, platform::terminalIsUtf8());
}

void clearScreen() {
  settleTransfers();
  if (gConsole.mode == ConsoleMode::screen) {
    screenClear();
  } else {
    platform::clearControllingTerminal();
  }
  gConsole.column = 1;
}

void giveConsoleBack() {
  platform::closePrinter();
  releaseScreen();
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
  if (gConsole.mode == ConsoleMode::screen) {
    screenWriteRaw(bytes);
    gConsole.column = gScreen.column;
    return;
  }
  platform::writeOut(bytes);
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

std::string commandTail(std::string_view commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  std::size_t stop = start;
  while (stop < commandLine.size() && commandLine[stop] != '\r' && commandLine[stop] != '\0') ++stop;
  std::string tail(commandLine.substr(start, stop - start));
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
