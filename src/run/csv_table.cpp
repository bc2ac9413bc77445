#include "run/csv_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/job_files.hpp"

namespace run {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A table is decoded in blocks of this size, each cut into stretches of
// rows that threads decode at once; a smaller block goes in one stretch.
constexpr std::size_t kBlock = std::size_t{16} << 20;
constexpr std::size_t kLeastStretch = std::size_t{1} << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file written in large blocks, with room set aside ahead of them: the
// room past its end goes back before it is closed.
struct RoomCloser {
  void operator()(std::FILE* f) const {
    platform::returnRoom(f);
    std::fclose(f);
  }
};
using RoomFile = std::unique_ptr<std::FILE, RoomCloser>;

int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

// Where the row after the first line end outside quotes from `from` on
// begins, with `inQuotes` telling the state at `from`; npos for none.
std::size_t nextRowStart(std::string_view block, std::size_t from, bool inQuotes) {
  for (std::size_t i = from; i < block.size(); ++i) {
    char c = block[i];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && (c == '\n' || c == '\r')) {
      if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n') ++i;
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Runs `job` on a thread of its own, or here and now where none can be had
// (the thread returned is then not joinable).
template <typename Job>
std::thread besideOrHere(Job job) {
  try {
    return std::thread(job);
  } catch (const std::system_error&) {
    job();
    return {};
  }
}

// Joins those of `threads` that run.
void joinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

// Makes `outs` `n` empty texts, keeping the room they had.
void reuse(std::vector<std::string>& outs, std::size_t n) {
  outs.resize(n);
  for (std::string& o : outs) o.clear();
}

// Decodes `block`, which follows what `decoder` decoded so far, in stretches
// of whole rows on up to `threads` threads, into `outs` in their order. A
// quote toggles the state in and out of quotes in every well-formed table,
// so the count of quotes before a place tells where the next row starts.
// False when a stretch met a fault: its line is not known here, and a
// stretch after a fault may have started inside a field, so the caller
// decodes the table again in one stretch. A stretch no thread can be had
// for is counted and decoded here, with the same bytes.
bool decodeInStretches(std::string_view block, CsvDecoder& decoder, const Carriers& carriers, unsigned threads,
                       std::vector<std::string>& outs) {
  std::size_t n = std::min<std::size_t>(threads, block.size() / kLeastStretch);
  if (n < 2) {
    reuse(outs, 1);
    return decoder.convert(block, outs[0]);
  }
  std::size_t piece = block.size() / n;
  std::vector<std::size_t> quotes(n, 0);
  {
    std::vector<std::thread> counting;
    for (std::size_t i = 0; i + 1 < n; ++i)
      counting.push_back(besideOrHere([&, i]() { quotes[i] = countQuotes(block.substr(i * piece, piece)); }));
    joinAll(counting);
  }
  std::vector<std::size_t> starts = {0};
  bool inQuotes = decoder.inQuotes();
  for (std::size_t i = 1; i < n; ++i) {
    inQuotes = inQuotes != (quotes[i - 1] % 2 == 1);
    std::size_t at = nextRowStart(block, i * piece, inQuotes);
    if (at != std::string_view::npos && at > starts.back() && at < block.size()) starts.push_back(at);
  }
  starts.push_back(block.size());
  std::size_t stretches = starts.size() - 1;
  reuse(outs, stretches);
  std::vector<std::unique_ptr<CsvDecoder>> later;
  std::vector<char> done(stretches, 0);
  {
    std::vector<std::thread> decoding;
    for (std::size_t k = 1; k < stretches; ++k) {
      later.push_back(std::make_unique<CsvDecoder>(carriers, false));
      decoding.push_back(besideOrHere([&, k, d = later.back().get()]() {
        done[k] = d->convert(block.substr(starts[k], starts[k + 1] - starts[k]), outs[k]) ? 1 : 0;
      }));
    }
    done[0] = decoder.convert(block.substr(0, starts[1]), outs[0]) ? 1 : 0;
    joinAll(decoding);
  }
  if (done[0] == 0) return false;
  for (std::size_t k = 1; k < stretches; ++k) {
    if (decoder.ended()) {
      // The data ended in an earlier stretch: the rest is no part of it.
      outs.resize(k);
      break;
    }
    if (done[k] == 0) return false;
    decoder.continueWith(*later[k - 1]);
  }
  return true;
}

// What one decoding of the whole table gave.
struct Decoding {
  CopyError copy;
  bool refused = false;  // a fault, or (in stretches) a stretch that met one
  bool seenCarrier = false;
};

// One block on its way: its bytes as read, and their tool's form by stretches.
struct Batch {
  std::unique_ptr<char[]> bytes{new char[kBlock]};
  std::size_t got = 0;
  int readError = 0;
  std::vector<std::string> outs;
};

// Reads the next block of `in` into `b`.
void readBatch(std::FILE* in, Batch& b) {
  errno = 0;
  b.got = std::fread(b.bytes.get(), 1, kBlock, in);
  b.readError = b.got == 0 && std::ferror(in) ? errorOr(EIO) : 0;
}

// Writes the stretches of `b`; 0 or errno.
int writeBatch(std::FILE* out, const Batch& b) {
  for (const std::string& o : b.outs) {
    platform::setAsideRoom(out, o.size());
    if (int e = writeBlock(out, o); e != 0) return e;
  }
  return 0;
}

// Decodes `in` from `skip` on into the new `target` with `carriers`,
// `threads` at a time (1: in one stretch, faults named exactly). While a
// block is decoded the next is read and the one before written, each on a
// thread of its own.
Decoding decodeTable(std::FILE* in, long skip, const std::string& target, const Carriers& carriers, unsigned threads,
                     CsvDecoder& decoder) {
  Decoding result;
  if (std::fseek(in, skip, SEEK_SET) != 0) {
    result.copy = {errorOr(EIO), false};
    return result;
  }
  errno = 0;
  RoomFile out(std::fopen(target.c_str(), "wb"));
  if (!out) {
    result.copy = {errorOr(EACCES), true};
    return result;
  }
  Batch batches[3];
  readBatch(in, batches[0]);
  int writeError = 0;
  std::thread writing;
  auto joinWriting = [&]() {
    if (writing.joinable()) writing.join();
  };
  for (std::size_t k = 0;; ++k) {
    Batch& now = batches[k % 3];
    if (now.readError != 0) {
      joinWriting();
      result.copy = {now.readError, false};
      return result;
    }
    if (now.got == 0 || decoder.ended()) break;
    Batch& next = batches[(k + 1) % 3];
    std::thread reading = besideOrHere([&]() { readBatch(in, next); });
    const bool decoded =
        decodeInStretches(std::string_view(now.bytes.get(), now.got), decoder, carriers, threads, now.outs);
    if (reading.joinable()) reading.join();
    joinWriting();
    if (writeError != 0) {
      result.copy = {writeError, true};
      return result;
    }
    if (!decoded) {
      result.refused = true;
      return result;
    }
    writing = besideOrHere([&, b = &now]() { writeError = writeBatch(out.get(), *b); });
  }
  joinWriting();
  if (writeError != 0) {
    result.copy = {writeError, true};
    return result;
  }
  std::string rest;
  if (!decoder.finish(rest)) {
    result.refused = true;
    return result;
  }
  std::FILE* written = out.release();
  platform::returnRoom(written);
  if (std::fclose(written) != 0) {
    result.copy = {errorOr(ENOSPC), true};
    return result;
  }
  result.seenCarrier = !carriersFree(carriers, decoder.seen());
  return result;
}

}  // namespace

CsvPlacement placeCsvTable(const std::string& table, const std::string& target, bool handleBom, TableForm& form) {
  CsvPlacement placed;
  errno = 0;
  File in(std::fopen(table.c_str(), "rb"));
  if (!in) {
    placed.copy = {errorOr(ENOENT), false};
    return placed;
  }
  char head[3] = {};
  std::size_t got = std::fread(head, 1, sizeof head, in.get());
  form.bom = handleBom && std::string_view(head, got) == kBom;
  form.lfLines = false;
  long skip = form.bom ? static_cast<long>(kBom.size()) : 0;
  unsigned threads = std::max(1U, std::min(8U, std::thread::hardware_concurrency()));
  Carriers carriers;
  for (int attempt = 0; attempt < 2;) {
    CsvDecoder decoder(carriers);
    Decoding d = decodeTable(in.get(), skip, target, carriers, threads, decoder);
    if (d.copy.error != 0) {
      placed.copy = d.copy;
      return placed;
    }
    if (d.refused && threads > 1) {
      // Once more in one stretch, which names where the fault lies.
      threads = 1;
      continue;
    }
    if (d.refused) {
      placed.fault = decoder.fault();
      return placed;
    }
    if (!d.seenCarrier) {
      form.csv = true;
      form.carriers = carriers;
      form.lineEnd = decoder.headerEnd();
      form.header = decoder.headerLine();
      return placed;
    }
    // The table holds a byte that was to carry: once more with others.
    if (!chooseCarriers(decoder.seen(), carriers)) break;
    ++attempt;
  }
  placed.noCarriers = true;
  return placed;
}

}  // namespace run
