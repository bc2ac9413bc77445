// A table streamed from one file to another in large blocks, each block
// turned into another form on the way (line ends changed, a spreadsheet
// export decoded or encoded). The blocks are read and written whole, so a
// gigabyte costs a few hundred system calls, not half a million.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace run {

/// The size of one block read or written.
inline constexpr std::size_t kStreamBlock = std::size_t{4} << 20;

/// One way of turning a table's bytes into another form, block by block;
/// a form may keep state from one block to the next.
class BlockForm {
 public:
  BlockForm() = default;
  BlockForm(const BlockForm&) = delete;
  BlockForm& operator=(const BlockForm&) = delete;
  virtual ~BlockForm() = default;
  /// Appends the new form of `block` to `out`. Returns false when the bytes
  /// cannot be turned (the form says why); nothing more is then asked of it.
  virtual bool convert(std::string_view block, std::string& out) = 0;
  /// Appends what the end of the bytes still gives. Returns false as above.
  virtual bool finish(std::string& /*out*/) { return true; }
};

/// Every LF made CR LF; a CR met is no form of this (convert fails), so a
/// table that holds one can be put in as it is after all.
class LfToCrLf final : public BlockForm {
 public:
  bool convert(std::string_view block, std::string& out) override;
};

/// Every CR left out: the tool's CR LF lines made LF lines again.
class DropCr final : public BlockForm {
 public:
  bool convert(std::string_view block, std::string& out) override;
};

/// The bytes as they are.
class SameBytes final : public BlockForm {
 public:
  bool convert(std::string_view block, std::string& out) override;
};

/// What a stream of a table did.
struct StreamResult {
  int error = 0;                   ///< errno of a failed read or write; 0 when none
  bool readFailed = false;         ///< the error came from reading (else writing)
  bool refused = false;            ///< the form refused the bytes (error stays 0)
  unsigned long long written = 0;  ///< bytes written
};

/// Where a stream's bytes come from: fills `into` with up to `size` bytes,
/// fewer only at the end; -1 with `error` (errno) set when it fails.
using BlockSource = std::function<long long(char* into, std::size_t size, int& error)>;

/// Reads `from` to its end, turns the bytes by `form` and writes them to
/// `to`, each in blocks of about kStreamBlock. Stops at the first failure;
/// `to` is not flushed.
StreamResult streamBlocks(const BlockSource& from, std::FILE* to, BlockForm& form);

/// streamBlocks from the open file `from`, from where it stands.
StreamResult streamTable(std::FILE* from, std::FILE* to, BlockForm& form);

/// Writes `bytes` to `to` whole. Returns 0 or errno.
int writeBlock(std::FILE* to, std::string_view bytes);

}  // namespace run
