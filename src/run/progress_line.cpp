/*
 * Prints throttled progress text to standard error; update() and clear() share the width last
 * shown, so each knows how much to blank out.
 */
#include "run/progress_line.hpp"

#include <cstdio>

namespace run {

ProgressLine::ProgressLine(bool enabled, std::uint64_t total)
    : enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()), lastShown_(start_) {}

void ProgressLine::update(std::uint64_t done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - start_).count();
  // The wait of a second also keeps the division below away from zero; the rate is the average
  // since construction.
  if (seconds < 1.0 || now - lastShown_ < std::chrono::milliseconds(250)) return;
  lastShown_ = now;
  std::string text = "veldrak-run: " + byteFigure(static_cast<double>(done)) + " of " +
                     byteFigure(static_cast<double>(total_)) + ", " + byteFigure(static_cast<double>(done) / seconds) +
                     "/s";
  std::size_t width = text.size();
  // Blanks over what a longer line before left; no escape sequence, so any
  // console shows it.
  if (width < shownWidth_) text.append(shownWidth_ - width, ' ');
  // Kept without the blanks: 40 characters, then 35, adds 5 blanks and stores 35.
  shownWidth_ = width;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::clear() {
  if (shownWidth_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shownWidth_, ' ').c_str());
  std::fflush(stderr);
  // A second clear() in a row then prints nothing.
  shownWidth_ = 0;
}

std::string byteFigure(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // 1536 gives 1.5 KiB; the bound keeps the index inside units, so 2048 TiB stays in TiB.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  return text;
}

}  // namespace run
