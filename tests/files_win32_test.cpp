// The system's file service on Windows, on real files: the system's errors
// as the program's numbers, sharing with other programs, the identity that
// sees through a second name, and blocks moved in the background.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "runtime/file_errors.hpp"
#include "runtime/run_end.hpp"
#include "runtime/text_channel.hpp"
#include "support/blocks_in_turn.hpp"

namespace {

namespace fs = std::filesystem;
using platform::FileError;
using runtime::FileCall;

// A fresh directory, made the current one for the test and removed after.
class Win32FilesTest : public ::testing::Test {
 protected:
  // The directory is named after the running test, so the tests of this fixture do not meet in one
  // place. What an interrupted run left there is removed first, and the old current directory is
  // noted before the change so that TearDown can go back to it.
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("veldrak-win32-") + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    before_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The order matters: Windows will not delete a directory that is some process's current one,
    // nor as a rule a file still held open, so the channels are closed and the old directory
    // restored before the removal.
    runtime::closeChannels({});
    fs::current_path(before_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Binary mode keeps the bytes as given; text mode would write CR LF as CR CR LF. The stream
  // closes on return, so no handle of the test's own is left to disturb the sharing checks.
  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A file that cannot be opened gives an empty string here, so a match with non-empty bytes also
  // shows that the open worked.
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  platform::FileService& files = platform::fileService();

 private:
  fs::path dir_;
  fs::path before_;
};

// Holds `name` open as another program would, with the access and sharing given.
struct OtherProgram {
  OtherProgram(const wchar_t* name, DWORD access, DWORD share)
      : handle(::CreateFileW(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherProgram() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  HANDLE handle;
};

// Runs `op` and gives the number of the RunEnded it throws, or 0 when it returns normally. As `op`
// is a plain function pointer, only lambdas without captures fit, so the callers spell out
// channels and file names inside them.
int raisedBy(void (*op)()) {
  try {
    op();
  } catch (const runtime::RunEnded& end) { return end.number; }
  return 0;
}

TEST_F(Win32FilesTest, WritesReadsAndTruncatesAFile) {
  ASSERT_EQ(files.create("T.TXT"), FileError::none);
  EXPECT_EQ(files.create("T.TXT"), FileError::none) << "a file made in the meantime is no error";
  platform::OpenResult out = files.openWrite("T.TXT");
  ASSERT_EQ(out.error, FileError::none);
  EXPECT_TRUE(out.truncatable);
  EXPECT_TRUE(out.identity.known);
  // The length 6 counts a, CR, LF, b, 26 and 255; the NUL is appended by itself, which makes 7
  // bytes. CR LF and 26 are the ones a text mode would alter or stop at.
  const std::string bytes = std::string("a\r\nb\x1a\xff", 6) + std::string(1, '\0');
  platform::TransferResult w = files.write(out.handle, bytes.data(), bytes.size());
  EXPECT_EQ(w.count, bytes.size());
  EXPECT_EQ(w.error, FileError::none);
  EXPECT_EQ(files.close(out.handle), FileError::none);
  EXPECT_EQ(contents("T.TXT"), bytes) << "bytes pass unchanged, no text mode";

  // Opened again for writing, the old contents stay until the truncation,
  // which leaves the position at the start.
  out = files.openWrite("T.TXT");
  ASSERT_EQ(out.error, FileError::none);
  // This read uses a second handle while `out` is still open, so it also needs the service's write
  // handle to let others read.
  EXPECT_EQ(contents("T.TXT"), bytes);
  EXPECT_EQ(files.truncate(out.handle), FileError::none);
  EXPECT_EQ(files.write(out.handle, "xy", 2).count, 2u);
  EXPECT_EQ(files.close(out.handle), FileError::none);
  EXPECT_EQ(contents("T.TXT"), "xy");

  platform::OpenResult in = files.openRead("t.txt");
  ASSERT_EQ(in.error, FileError::none) << "names match without regard to case";
  char buffer[16];
  platform::TransferResult r = files.read(in.handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, r.count), "xy");
  EXPECT_EQ(files.read(in.handle, buffer, sizeof buffer).count, 0u) << "the end of the file";
  EXPECT_EQ(files.close(in.handle), FileError::none);
}

TEST_F(Win32FilesTest, SystemErrorsBecomeTheProgramsNumbers) {
  fs::create_directory("DIR");
  put("IN.TXT", "x\r\n");
  struct Case {
    const char* name;
    std::string file;
    FileCall call;
    int number;
  };
  // The number in brackets is the Windows error expected behind the row. It is translated in two
  // steps, to a FileError in the service and then to the program's number: a missing file is 2 and
  // ends as 53 for openRead.
  const std::vector<Case> cases = {
      {"missing file, read (2)", "NONE.TXT", FileCall::openRead, 53},
      {"missing directory, read (3)", "NODIR\\X.TXT", FileCall::openRead, 76},
      {"missing directory, write (3)", "NODIR\\X.TXT", FileCall::openWrite, 76},
      {"missing directory, create (3)", "NODIR\\X.TXT", FileCall::create, 76},
      {"directory, read (5)", "DIR", FileCall::openRead, 75},
      {"directory, write (5)", "DIR", FileCall::openWrite, 75},
      {"wildcard in the name (123)", "A?B.TXT", FileCall::openRead, 64},
      {"not UTF-8", "\xff\xfe.TXT", FileCall::openWrite, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileError error = FileError::none;
    switch (c.call) {
      case FileCall::openRead: error = files.openRead(c.file).error; break;
      case FileCall::openWrite: error = files.openWrite(c.file).error; break;
      case FileCall::create: error = files.create(c.file); break;
      case FileCall::transfer: break;
    }
    EXPECT_EQ(runtime::errorNumberFor(c.call, error), c.number);
  }
  // A missing file opened for writing is created by the channel, not refused.
  EXPECT_EQ(files.openWrite("NEW.TXT").error, FileError::notFound);
}

TEST_F(Win32FilesTest, OthersMayReadWhatTheProgramHoldsButNotWriteIt) {
  put("VELDRAK.EIN", "a;b\r\n");
  platform::OpenResult in = files.openRead("VELDRAK.EIN");
  ASSERT_EQ(in.error, FileError::none);
  {
    // Both outside opens share reading and writing themselves, so a refusal can only come from the
    // share mode of the service's handle.
    OtherProgram reader(L"VELDRAK.EIN", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(reader.handle, INVALID_HANDLE_VALUE);
    OtherProgram writer(L"VELDRAK.EIN", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(files.close(in.handle), FileError::none);
}

TEST_F(Win32FilesTest, AFileAnotherProgramHoldsForWritingIsRefusedWith70) {
  put("VELDRAK.EIN", "a;b\r\n");
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
  };
  // A spreadsheet holds a table it edits open for writing and lets others
  // read it; another program may let nobody in at all.
  const Case holders[] = {
      {"held for writing, others may read and write", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"held for writing, others may read", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ},
      {"held without sharing", GENERIC_READ, 0},
  };
  for (const Case& c : holders) {
    SCOPED_TRACE(c.name);
    // The holder lives for one round and lets go at its end. In the first row it shares
    // everything, so the refusal comes from the program's own side, which does not accept an
    // existing writer; in the last row the holder itself lets nobody in.
    OtherProgram holder(L"VELDRAK.EIN", c.access, c.share);
    // From the second round on this also shows that the refused channels left no handle behind
    // that would get in the holder's way.
    ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(raisedBy([] { runtime::openChannel("I", 1, "VELDRAK.EIN"); }), 70);
    EXPECT_EQ(raisedBy([] { runtime::openChannel("O", 3, "VELDRAK.EIN"); }), 70);
  }
  EXPECT_EQ(raisedBy([] { runtime::openChannel("I", 1, "VELDRAK.EIN"); }), 0) << "free again";
}

TEST_F(Win32FilesTest, ASecondNameOfAnOpenFileIsTheSameFile) {
  put("VELDRAK.EIN", "a;b\r\n");
  put("OTHER.TXT", "");
  // The link is a second directory entry for one file, so comparing paths could not show that they
  // match. The file system has to support hard links.
  ASSERT_TRUE(::CreateHardLinkW(L"LINK.TXT", L"VELDRAK.EIN", nullptr));
  EXPECT_EQ(files.identify("LINK.TXT"), files.identify("VELDRAK.EIN"));
  EXPECT_FALSE(files.identify("OTHER.TXT") == files.identify("VELDRAK.EIN"));
  EXPECT_FALSE(files.identify("NONE.TXT").known);

  ASSERT_EQ(raisedBy([] { runtime::openChannel("I", 1, "VELDRAK.EIN"); }), 0);
  // Channel 1 is still open, and its handle keeps writers out, which by itself would count as 70.
  // The 55 shows that the file was recognised as one the run already has open.
  EXPECT_EQ(raisedBy([] { runtime::openChannel("O", 3, "LINK.TXT"); }), 55) << "a hard link to the input";
  EXPECT_EQ(raisedBy([] { runtime::openChannel("O", 3, "veldrak.ein"); }), 55) << "the name in other case";
  EXPECT_EQ(raisedBy([] { runtime::openChannel("O", 3, "OTHER.TXT"); }), 0);
  EXPECT_EQ(contents("VELDRAK.EIN"), "a;b\r\n") << "the input is never truncated";
}

TEST_F(Win32FilesTest, DevicesAreNotTruncated) {
  // NUL names a device in any directory. It accepts bytes and keeps none, so there is no length to
  // cut, and `truncatable` tells the caller so.
  platform::OpenResult nul = files.openWrite("NUL");
  ASSERT_EQ(nul.error, FileError::none);
  EXPECT_FALSE(nul.truncatable);
  EXPECT_EQ(files.write(nul.handle, "abc", 3).count, 3u);
  EXPECT_EQ(files.close(nul.handle), FileError::none);
}

TEST_F(Win32FilesTest, AFullDiskIs61OnATransfer) {
  // Wine maps the drive Z: to the root of the Linux file system, where
  // /dev/full refuses every write as a full disk does (112).
  platform::OpenResult full = files.openWrite("Z:\\dev\\full");
  if (full.error != FileError::none) GTEST_SKIP() << "no full device here (only wine has Z:\\dev\\full)";
  platform::TransferResult w = files.write(full.handle, "abc", 3);
  EXPECT_EQ(runtime::errorNumberFor(FileCall::transfer, w.error), 61);
  files.close(full.handle);
}

TEST_F(Win32FilesTest, BlocksMovedInTheBackgroundArriveWholeAndInOrder) {
  // These are 1,048,653 bytes: in blocks of 65,536 that is 16 full ones and a last one of 77, so a
  // short block at the end is covered.
  const std::string sample = testing_support::sampleBytes(1024 * 1024 + 77);
  put("IN.TXT", sample);
  platform::OpenResult in = files.openRead("IN.TXT");
  ASSERT_EQ(in.error, FileError::none);
  EXPECT_EQ(testing_support::readInTurn(files, in.handle, 65536), sample);
  EXPECT_EQ(files.close(in.handle), FileError::none);

  ASSERT_EQ(files.create("OUT.TXT"), FileError::none);
  platform::OpenResult out = files.openWrite("OUT.TXT");
  ASSERT_EQ(out.error, FileError::none);
  bool pending = false;
  for (std::size_t at = 0; at < sample.size(); at += 50000) {
    // One write is under way at a time, and its result is collected before the next starts. In
    // steps of 50,000 the loop starts 21 writes, the last of 48,653 bytes.
    if (pending) { ASSERT_EQ(files.finishWrite(out.handle).error, FileError::none); }
    files.startWrite(out.handle, sample.data() + at, std::min<std::size_t>(50000, sample.size() - at));
    pending = true;
  }
  // The loop leaves its last write uncollected; without this call an error in it would not be
  // checked before the close.
  EXPECT_EQ(files.finishWrite(out.handle).error, FileError::none);
  EXPECT_EQ(files.close(out.handle), FileError::none);
  EXPECT_EQ(contents("OUT.TXT"), sample);
}

}  // namespace
