// The reading and rebuilding rules written out a second time, plainly and
// byte by byte, so that tests and fuzz targets can hold the fast code against
// them: a line reader over a whole byte sequence and a rebuild of one line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

constexpr std::size_t kLongestLine = 32766;
constexpr std::size_t kLongestText = 32767;

struct Lines {
  std::vector<std::string> lines;
  bool tooLong = false;  ///< a line of 32,767 bytes or more came after `lines`
};

/// Walks the lines of `bytes`: a CR ends a line (and takes an LF right after
/// it) unless the byte taken just before it in the line was an LF that went
/// into it; an LF alone never ends a line; NUL is dropped; byte 26 ends the
/// data. Calls line(start, text) for each line in order, with the offset of
/// its first byte and its bytes, until it returns false.
template <class Line>
void walkLines(std::string_view bytes, Line line) {
  std::size_t i = 0;
  std::size_t end = bytes.find('\x1a');
  if (end == std::string_view::npos) end = bytes.size();
  while (i < end) {
    const std::size_t start = i;
    std::string text;
    bool lastWasLF = false;
    for (; i < end; ++i) {
      char b = bytes[i];
      if (b == '\r' && !lastWasLF) {
        ++i;
        if (i < end && bytes[i] == '\n') ++i;
        break;
      }
      if (b == '\0') {
        lastWasLF = false;
        continue;
      }
      text += b;
      lastWasLF = b == '\n';
    }
    if (!line(start, std::move(text))) return;
  }
}

/// Every line of `bytes` by the rules of walkLines, up to the first one
/// longer than kLongestLine.
inline Lines readLines(std::string_view bytes) {
  Lines result;
  walkLines(bytes, [&](std::size_t, std::string text) {
    if (text.size() > kLongestLine) {
      result.tooLong = true;
      return false;
    }
    result.lines.push_back(std::move(text));
    return true;
  });
  return result;
}

/// Where each line of `bytes` starts, by the rules of walkLines: the offset
/// of its first byte in `bytes`, up to the line a byte 26 ends the data in
/// (the length limit is not applied).
inline std::vector<std::size_t> lineStarts(std::string_view bytes) {
  std::vector<std::size_t> starts;
  walkLines(bytes, [&](std::size_t start, const std::string&) {
    starts.push_back(start);
    return true;
  });
  return starts;
}

/// How many separators a line holds, as the survey counts them: every one,
/// also one between quote characters.
inline std::int64_t separatorsIn(std::string_view line) {
  return static_cast<std::int64_t>(std::count(line.begin(), line.end(), ';'));
}

/// The fields of a line as cut at every separator (k separators, k + 1 fields).
inline std::vector<std::string_view> cutFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t at = line.find(';');
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line = line.substr(at + 1);
  }
}

/// One quote character off the start, then one off the end, then blanks.
inline std::string_view normalise(std::string_view f) {
  if (!f.empty() && f.front() == '"') f.remove_prefix(1);
  if (!f.empty() && f.back() == '"') f.remove_suffix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  return f;
}

/// The line rebuilt from the fields for which keep(index, field) holds, each
/// quoted, joined by separators; nullopt when it would pass 32,767 bytes at
/// any step (the trailing separator counted before it is taken off).
template <class Keep>
std::optional<std::string> rebuild(std::string_view line, Keep keep) {
  std::vector<std::string_view> fields = cutFields(line);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view f = normalise(fields[i]);
    if (!keep(static_cast<long long>(i + 1), f)) continue;
    out += '"';
    out += f;
    out += '"';
    if (i + 1 < fields.size()) out += ';';
    if (out.size() > kLongestText) return std::nullopt;
  }
  if (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

/// True when `field` with A to Z lower-cased equals `name`.
inline bool matchesName(std::string_view field, std::string_view name) {
  if (field.size() != name.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace reference
