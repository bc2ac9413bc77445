// The wide (AVX2) forms of the data pass's walk, in field_walker_wide.cpp;
// DataWalk takes them where the processor allows. Private to the field
// walker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fields/field_walker.hpp"

namespace fields::detail {

#if defined(VELDRAK_AVX2_TARGET)
/// Classifies and lists the `count` lines from `base` on, the last of which
/// ends `n` bytes after it (at most kTableBytes): each line's end is a
/// stop. Reads 4 bytes before `base` and up to 64 after base + n.
VELDRAK_AVX2_TARGET void prepareWide(WideTables& s, const char* base, const std::string_view* lines, std::size_t count,
                                     std::size_t n);

/// Classifies `line` (at most kWideLine bytes) by itself and rebuilds it
/// into `out` without field `drop`; returns its length. Reads 4 bytes
/// before the line and up to 64 after it.
VELDRAK_AVX2_TARGET std::size_t dropWide(WideTables& s, std::string_view line, std::int64_t drop, char* out);

/// Rebuilds `line`, one of the lines prepareWide classified from `base` on,
/// into `out` without field `drop`; returns its length.
VELDRAK_AVX2_TARGET std::size_t walkPrepared(const WideTables& s, const char* base, std::string_view line,
                                             std::int64_t drop, char* out);

/// DataWalk::walkRun's walk over lines `first` to `last` - 1 of `lines`,
/// which prepareWide classified from `base` on; with `lineEnds`, each line's
/// end from `out` is put there.
VELDRAK_AVX2_TARGET BatchRebuilt walkBatch(const WideTables& s, const char* base, const std::string_view* lines,
                                           std::size_t first, std::size_t last, std::int64_t drop, char* out,
                                           std::size_t budget, std::uint32_t* lineEnds);
#endif

}  // namespace fields::detail
