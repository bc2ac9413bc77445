// Unit benchmarks: the line reader, the separator count, the field walker and
// the spreadsheet decoding,
// each in bytes per second over table-like input held in memory, so that the
// figures show the code and not the disk.
//
//   build/release/bench/veldrak_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_walker.hpp"
#include "run/csv_form.hpp"
#include "runtime/byte_scan.hpp"
#include "runtime/line_batch.hpp"
#include "runtime/text_channel.hpp"
#include "support/fault_files.hpp"

namespace {

// A table of `bytes` bytes with `columns` fields a line of `width` bytes
// each, give or take a sixteenth, some quoted, some with blanks, CR LF line ends.
std::string makeTable(std::size_t bytes, std::size_t columns, std::size_t width) {
  std::string t;
  t.reserve(bytes + 65536);
  std::uint64_t x = 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  while (t.size() < bytes) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) t += ';';
      std::uint64_t r = next();
      bool quoted = r % 3 == 0;
      if (quoted) t += '"';
      if (r % 7 == 0) t += ' ';
      std::size_t n = width - width / 16 + (r >> 8) % (width / 8 + 1);
      for (std::size_t i = 0; i < n; ++i) t += static_cast<char>("abcdefgh 1234,.XYZ"[(r >> (i % 50)) % 18]);
      if (quoted) t += '"';
    }
    t += "\r\n";
  }
  return t;
}

// Args: columns, field width.
void lineShapes(benchmark::internal::Benchmark* b) { b->Args({12, 6})->Args({3, 2})->Args({200, 6})->Args({12, 2400}); }

void BM_FindLineStop(benchmark::State& state) {
  std::string t =
      makeTable(4 << 20, static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    const char* p = t.data();
    const char* end = p + t.size();
    std::size_t stops = 0;
    while (p < end) {
      p = runtime::findLineStop(p, end) + 1;
      ++stops;
    }
    benchmark::DoNotOptimize(stops);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size()));
}
BENCHMARK(BM_FindLineStop)->Apply(lineShapes);

// The separator count of whole lines, as the survey makes it.
void BM_CountSeparators(benchmark::State& state) {
  std::string t =
      makeTable(4 << 20, static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::vector<std::string_view> lines;
  for (std::string_view rest = t; !rest.empty();) {
    std::size_t cr = rest.find('\r');
    lines.push_back(rest.substr(0, cr));
    rest.remove_prefix(cr + 2);
  }
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::string_view line : lines) total += runtime::countByte(line.data(), line.data() + line.size(), ';');
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size()));
}
BENCHMARK(BM_CountSeparators)->Apply(lineShapes);

// Runs `body` over a whole table read through channel 1, the file service
// in memory (reads hand out whatever is asked for): the channel is opened
// before each round and closed after it; `body` reads the table to its end
// and returns a figure to keep.
template <class Body>
void overChannel(benchmark::State& state, Body body) {
  std::string t =
      makeTable(16 << 20, static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  testing_support::FaultFiles files;
  files.files["IN"] = t;
  for (auto _ : state) {
    runtime::openChannel("I", 1, "IN");
    benchmark::DoNotOptimize(body());
    runtime::closeChannels({1});
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size()));
}

// readLine over a whole table.
void BM_ReadLine(benchmark::State& state) {
  overChannel(state, [] {
    std::size_t bytes = 0;
    while (!runtime::atEnd(1)) bytes += runtime::readLine(1).size();
    return bytes;
  });
}
BENCHMARK(BM_ReadLine)->Apply(lineShapes);

// The survey over a whole table: line by line (read, then count), and a
// block at a time (countLines, readLine for the lines a block leaves), as
// the survey pass makes it.
void BM_SurveyByLine(benchmark::State& state) {
  overChannel(state, [] {
    std::size_t separators = 0;
    while (!runtime::atEnd(1)) {
      std::string_view line = runtime::readLine(1);
      separators += runtime::countByte(line.data(), line.data() + line.size(), ';');
    }
    return separators;
  });
}
BENCHMARK(BM_SurveyByLine)->Apply(lineShapes);

void BM_SurveyByBlock(benchmark::State& state) {
  overChannel(state, [] {
    std::int64_t lines = 0;
    while (!runtime::atEnd(1)) {
      runtime::LineTally block = runtime::countLines(1, ';', 64 * 1024);
      if (block.lines == 0) {
        benchmark::DoNotOptimize(runtime::readLine(1));
        block.lines = 1;
      }
      lines += block.lines;
    }
    return lines;
  });
}
BENCHMARK(BM_SurveyByBlock)->Apply(lineShapes);

// The lines taken as the data pass takes them: batches of up to 256 lines
// within 16 KiB (takeLines), readLine for the lines a batch leaves. The
// figure includes the copy of each block into the channel's buffer.
void BM_TakeLines(benchmark::State& state) {
  std::vector<std::string_view> batch(256);
  overChannel(state, [&batch] {
    std::size_t lines = 0;
    while (!runtime::atEnd(1)) {
      std::size_t taken = runtime::takeLines(1, batch.data(), batch.size(), fields::kBatchBytes);
      if (taken == 0) {
        benchmark::DoNotOptimize(runtime::readLine(1));
        taken = 1;
      }
      lines += taken;
    }
    return lines;
  });
}
BENCHMARK(BM_TakeLines)->Apply(lineShapes);

// Every line of a table rebuilt by `walk(line, out)`, which returns the
// rebuilt size. The lines lie in one buffer with headroom before the first
// and padding behind the last, as the channel delivers them.
struct FramedTable {
  std::string bytes;
  std::vector<std::string_view> lines;
  std::size_t size = 0;  // the table's own bytes
};

FramedTable framedTable(const benchmark::State& state) {
  FramedTable f;
  f.bytes = makeTable(4 << 20, static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  f.size = f.bytes.size();
  f.bytes.insert(0, runtime::kLineHeadroom, '\n');
  f.bytes.append(runtime::kLinePadding, '\0');
  std::string_view rest(f.bytes.data() + runtime::kLineHeadroom, f.size);
  while (!rest.empty()) {
    std::size_t cr = rest.find('\r');
    f.lines.push_back(rest.substr(0, cr));
    rest.remove_prefix(cr + 2);
  }
  return f;
}

template <class Walk>
void walkTable(benchmark::State& state, Walk walk) {
  const FramedTable t = framedTable(state);
  std::string output(fields::kRebuildRoom, ' ');
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::string_view line : t.lines) bytes += walk(line, output.data());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size));
}

// The plain walk, every line rebuilt without field 2.
void BM_RebuildLine(benchmark::State& state) {
  auto dropSecond = [](std::int64_t index, std::string_view) { return index != 2; };
  walkTable(state, [&](std::string_view line, char* out) {
    return fields::rebuildInto(line, dropSecond, out, runtime::kLinePadding);
  });
}
BENCHMARK(BM_RebuildLine)->Apply(lineShapes);

// The same walk as the data pass makes it of a line by itself: walkLine,
// wide where the processor allows.
void BM_RebuildDropping(benchmark::State& state) {
  fields::DataWalk walk(2, runtime::kLinePadding, runtime::kLineHeadroom);
  walkTable(state, [&walk](std::string_view line, char* out) { return walk.walkLine(line, out); });
}
BENCHMARK(BM_RebuildDropping)->Apply(lineShapes);

// The walk in batches of 64 lines, each batch classified once, as the data
// pass takes lines lying whole in the input's buffer.
void BM_RebuildPrepared(benchmark::State& state) {
  const FramedTable t = framedTable(state);
  std::string output(fields::kRebuildRoom, ' ');
  fields::DataWalk walk(2, runtime::kLinePadding, runtime::kLineHeadroom);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::size_t first = 0; first < t.lines.size(); first += 64) {
      const std::size_t count = std::min<std::size_t>(64, t.lines.size() - first);
      walk.prepareBatch(t.lines.data() + first, count);
      for (std::size_t i = 0; i < count; ++i) bytes += walk.walkNext(output.data());
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size));
}
BENCHMARK(BM_RebuildPrepared)->Apply(lineShapes);

// As the data pass walks: batches of up to 256 lines, each batch rebuilt in
// one run, the lines one after the other with their line ends.
void BM_RebuildBatch(benchmark::State& state) {
  const FramedTable t = framedTable(state);
  std::string output(4 * fields::kBatchBytes + fields::kRebuildRoom, ' ');
  fields::DataWalk walk(2, runtime::kLinePadding, runtime::kLineHeadroom);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::size_t first = 0; first < t.lines.size();) {
      // As takeLines gives them: lines ending within kBatchBytes.
      std::size_t count = 1;
      while (count < 256 && first + count < t.lines.size() &&
             static_cast<std::size_t>(t.lines[first + count].data() + t.lines[first + count].size() -
                                      t.lines[first].data()) < fields::kBatchBytes)
        ++count;
      walk.prepareBatch(t.lines.data() + first, count);
      std::size_t done = 0;
      while (done < count) {
        fields::BatchRebuilt run = walk.walkRun(output.data(), 4 * fields::kBatchBytes);
        if (run.lines == 0) {
          bytes += walk.walkNext(output.data());
          run.lines = 1;
        }
        bytes += run.bytes;
        done += run.lines;
      }
      first += count;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size));
}
BENCHMARK(BM_RebuildBatch)->Apply(lineShapes);

}  // namespace

// The spreadsheet decoding of a table with LF line ends into the tool's
// form, 64 bytes at a time where it can (third argument 1) or byte by byte.
void BM_CsvDecode(benchmark::State& state) {
  std::string t =
      makeTable(16 << 20, static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
  run::csvWideDecoding = state.range(2) != 0;
  std::string out;
  for (auto _ : state) {
    run::CsvDecoder decoder{run::Carriers{}};
    out.clear();
    if (!decoder.convert(t, out)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(out.data());
  }
  run::csvWideDecoding = true;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.size()));
}
BENCHMARK(BM_CsvDecode)
    ->Args({12, 6, 0})
    ->Args({12, 6, 1})
    ->Args({12, 2, 0})
    ->Args({12, 2, 1})
    ->Args({3, 60, 0})
    ->Args({3, 60, 1});

BENCHMARK_MAIN();
