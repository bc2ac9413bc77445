/*
 * Turns the command line and the clock, both read through the platform layer, into plain strings;
 * nothing is kept between calls, so each date or time text takes its own reading.
 */
#include "runtime/system_texts.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace runtime {

std::string commandLineText(int argc, char** argv) { return platform::commandLineTail(argc, argv); }

std::string commandTail(std::string_view commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  std::size_t stop = start;
  while (stop < commandLine.size() && commandLine[stop] != '\r' && commandLine[stop] != '\0') ++stop;
  // For an empty or all-blank line `start` equals the size, which substr accepts, giving an empty
  // tail.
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
  // The carry runs upward and stops at the hour: 23:59:59 with 50 hundredths passes through second
  // 60 and minute 60 to 24:00:00.
  if (hundredths >= 50) ++second;
  if (second >= 60) {
    second -= 60;
    ++minute;
  }
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
  return buf;
}

}  // namespace runtime
