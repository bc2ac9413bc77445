#include "run/csv_table.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

namespace run {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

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
  Carriers carriers;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::fseek(in.get(), form.bom ? static_cast<long>(kBom.size()) : 0, SEEK_SET) != 0) {
      placed.copy = {errorOr(EIO), false};
      return placed;
    }
    errno = 0;
    File out(std::fopen(target.c_str(), "wb"));
    if (!out) {
      placed.copy = {errorOr(EACCES), true};
      return placed;
    }
    CsvDecoder decoder(carriers);
    StreamResult r = streamTable(in.get(), out.get(), decoder);
    if (r.error != 0) {
      placed.copy = {r.error, !r.readFailed};
      return placed;
    }
    if (r.refused) {
      placed.fault = decoder.fault();
      return placed;
    }
    if (std::fclose(out.release()) != 0) {
      placed.copy = {errorOr(ENOSPC), true};
      return placed;
    }
    if (carriersFree(carriers, decoder.seen())) {
      form.csv = true;
      form.carriers = carriers;
      form.lineEnd = decoder.headerEnd();
      form.header = decoder.headerLine();
      return placed;
    }
    // The table holds a byte that was to carry: once more with others.
    if (!chooseCarriers(decoder.seen(), carriers)) break;
  }
  placed.noCarriers = true;
  return placed;
}

}  // namespace run
