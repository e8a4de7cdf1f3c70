/*
 * Checks the log writer on real files in a temporary folder, with a fake clock supplying the
 * stamps so that whole files can be compared byte by byte. A message passes from WriteLog, which
 * looks at the port's switch and finds the path, to Tlog, which stamps and appends it. Before a
 * record would pass the size limit, Tlog moves the full file to a ".1" name and starts a new one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Fakes.h"
#include "TempDir.h"
#include "link/Hardware.h"
#include "log/Log.h"
#include "platform/posix/PosixPlatform.h"

namespace zept {
namespace {

class LogFile : public ::testing::Test {
 protected:
  std::string Text() const {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Replaces the whole file, which lets a test set the exact size or content that the writer will
  // find.
  void Put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A new writer for each record, so the tests using it rely on nothing but the file being carried
  // over.
  void Write(const std::string& message) {
    Tlog log(clock, files);
    log.SetFileName(path);
    log.Write(message);
  }
  fakes::TempDir tmp{"tlog"};
  const std::string dir = tmp.str();
  const std::string path = dir + "/hardware.log";
  fakes::VirtualClock clock;
  posix::PosixFileSystem files;
};

TEST_F(LogFile, RecordsAreByteExactAndAppended) {
  Put("old record\r\n");
  Write("AT-out ATZ");
  Write("OK\r\n");
  clock.nowText = "27.04.2010";  // a record at midnight carries the date alone
  Write("");
  EXPECT_EQ(Text(),
            "old record\r\n"
            "26.04.2010 14:03:07 AT-out ATZ\r\n"
            "26.04.2010 14:03:07 OK\r\r\n\r\n"
            "27.04.2010 \r\n");
}

TEST_F(LogFile, DeletedFileIsCreatedAgain) {
  Write("first");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  Write("second");
  EXPECT_EQ(Text(), "26.04.2010 14:03:07 second\r\n");
}

TEST_F(LogFile, FailuresAreSwallowed) {
  // One writer is kept for all three names, unlike in Write(), to show that a failed record leaves
  // nothing behind that spoils the next.
  Tlog log(clock, files);
  log.SetFileName(dir + "/missing-folder/hardware.log");
  log.Write("lost");
  // The folder itself as the file: cannot be opened for writing.
  log.SetFileName(dir);
  log.Write("lost");
  // The same writer goes on normally afterwards.
  log.SetFileName(path);
  log.Write("kept");
  EXPECT_EQ(Text(), "26.04.2010 14:03:07 kept\r\n");
}

TEST_F(LogFile, WriteLogGoesBesideTheExecutableOnlyWhenSwitchedOn) {
  fakes::FakePlatform fp;
  fp.exePath = dir + "/ZEPT.exe";
  TComPort port(fp.Get());
  // The switch is read at each call, and the port need not be open. With it off, a missing file is
  // not created and an existing one is not changed.
  port.FDebugLog = false;
  WriteLog(port, "AT-out ", "ATZ");
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);
  Put("keep\r\n");
  WriteLog(port, "AT-out ", "ATZ");
  EXPECT_EQ(Text(), "keep\r\n");

  port.FDebugLog = true;
  WriteLog(port, "AT-out ", "ATZ");
  WriteLog(port, "", "+CPAS: 0\r\n");
  EXPECT_EQ(Text(),
            "keep\r\n"
            "26.04.2010 14:03:07 AT-out ATZ\r\n"
            "26.04.2010 14:03:07 +CPAS: 0\r\r\n\r\n");
}

TEST_F(LogFile, PastTheLimitTheLogMovesToDotOneAndStartsAnew) {
  const std::string record = "26.04.2010 14:03:07 x\r\n";  // 23 bytes
  std::ofstream(path + ".1", std::ios::binary) << "older";
  // Leaves room for exactly one 23-byte record. The first reaches the limit, which is still
  // allowed; the second would pass it, so the move comes before the write and no record is split
  // between the files.
  Put(std::string(Tlog::kSizeLimit - record.size(), 'a'));
  Write("x");  // fits exactly
  EXPECT_EQ(files.FileSize(path), Tlog::kSizeLimit);
  Write("x");  // would pass it
  EXPECT_EQ(Text(), record);
  // The full size shows that the earlier ".1" with "older" was replaced, not added to. Only one
  // old log is kept.
  EXPECT_EQ(files.FileSize(path + ".1"), Tlog::kSizeLimit);
  std::ifstream old(path + ".1", std::ios::binary);
  std::string tail(record.size(), '\0');
  old.seekg(-static_cast<std::streamoff>(record.size()), std::ios::end);
  old.read(&tail[0], static_cast<std::streamsize>(tail.size()));
  EXPECT_EQ(tail, record);
}

TEST(LogStamp, DefaultFormLeavesOutMidnight) {
  struct Row {
    int h, m, s;
    const char* text;
  };
  // Midnight exactly drops the time, while one second later it is back. Hours are written without
  // a leading zero, minutes and seconds with two digits.
  const Row rows[] = {
      {14, 3, 7, "26.04.2010 14:03:07"},
      {0, 0, 0, "26.04.2010"},
      {0, 0, 1, "26.04.2010 0:00:01"},
      {23, 59, 59, "26.04.2010 23:59:59"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(posix::FormatStamp(26, 4, 2010, r.h, r.m, r.s), r.text);
}

// A reader holding hardware.log.1 without delete sharing makes the move
// fail: the log starts anew instead of growing.
TEST_F(LogFile, WhenTheMoveFailsTheLogStaysBounded) {
  const std::string record = "26.04.2010 14:03:07 x\r\n";
  std::ofstream(path + ".1", std::ios::binary) << "held";
  fakes::LimitedDisk disk(files);
  disk.failReplace = true;
  Tlog log(clock, disk);
  log.SetFileName(path);
  // Five bytes of room for a 23-byte record force a move, which the disk refuses. The old content
  // is given up to keep the limit, and the held ".1" keeps its 4 bytes.
  Put(std::string(Tlog::kSizeLimit - 5, 'a'));
  log.Write("x");
  EXPECT_EQ(Text(), record);
  EXPECT_EQ(files.FileSize(path + ".1"), 4);
}

}  // namespace
}  // namespace zept
