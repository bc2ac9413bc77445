#include "run/output_follower.hpp"

#include "platform/job_files.hpp"
#include "platform/job_stop.hpp"

namespace run {

namespace {

// The bytes already turned are given back in steps of this size, so that
// the tool's output and OUTPUT together take little more room on the disk
// and in memory than OUTPUT alone.
constexpr std::uint64_t kDropStep = std::uint64_t{32} << 20;

}  // namespace

class OutputFollower::Input final : public BlockInput {
 public:
  explicit Input(platform::GrowingFile& file) : file_(file) {}
  int reach(std::uint64_t known, std::uint64_t& reached, bool& final) override {
    return platform::waitForGrowth(file_, known, reached, final);
  }
  long long readAt(char* into, std::size_t size, std::uint64_t at, int& error) override {
    return platform::readGrowing(file_, into, size, at, error);
  }
  void passed(std::uint64_t upTo) override {
    if (upTo - dropped_ < kDropStep) return;
    upTo -= upTo % kDropStep;
    platform::dropBytes(file_, dropped_, upTo);
    dropped_ = upTo;
  }

 private:
  platform::GrowingFile& file_;
  std::uint64_t dropped_ = 0;
};

OutputFollower::OutputFollower(const std::string& name, int& error) { error = platform::followFile(name, file_); }

bool OutputFollower::start(std::FILE* to, const FormMaker& makeForm, unsigned threads) {
  input_ = std::make_unique<Input>(file_);
  pipeline_ = std::make_unique<BlockPipeline>(
      *input_, 0, makeForm,
      [to](std::string_view bytes) {
        platform::setAsideRoom(to, bytes.size());
        return writeBlock(to, bytes);
      },
      []() { return platform::stopRequested(); });
  if (pipeline_->start(threads)) return true;
  pipeline_.reset();
  return false;
}

OutputFollower::~OutputFollower() { finish(); }

StreamResult OutputFollower::finish() {
  if (finished_) return result_;
  finished_ = true;
  platform::endGrowing(file_);
  if (pipeline_) result_ = pipeline_->wait();
  platform::closeGrowing(file_);
  return result_;
}

}  // namespace run
