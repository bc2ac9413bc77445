// The command line as POSIX hands it over: separate arguments, joined.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLineTailTest, JoinsTheArgumentsAfterTheNameBySingleBlanks) {
  struct Case {
    std::vector<std::string> argv;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"veldrak"}, ""},
      {{}, ""},
      {{"veldrak", "price"}, "price"},
      {{"veldrak", "unit", "price"}, "unit price"},
      {{"veldrak", "", "", "x"}, "  x"},
      {{"veldrak", " a ", "b"}, " a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> copies = c.argv;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(platform::commandLineTail(static_cast<int>(copies.size()), argv.data()), c.line);
  }
}

}  // namespace
