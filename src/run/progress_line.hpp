// The progress line on standard error: bytes done of the table's size and
// the rate, shown only on a terminal and only once a job has run for a
// second, rewritten in place and wiped before any other message.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace run {

class ProgressLine {
 public:
  /// `enabled` false (not a terminal, or --quiet) shows nothing ever.
  ProgressLine(bool enabled, std::uint64_t total);
  /// Shows `done` bytes of the total, at most four times a second.
  void update(std::uint64_t done);
  /// Wipes the line if it is shown.
  void clear();

 private:
  bool enabled_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
  std::size_t shownWidth_ = 0;
};

/// A byte count as a short figure: "980 B", "12.3 MiB", "1.0 GiB".
std::string byteFigure(double bytes);

}  // namespace run
