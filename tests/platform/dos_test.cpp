// DOS file services over host directories: text mode, drives, the search rule, directory
// listings and the critical-error handler.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_files.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

// A path of the file system from UTF-8 text, as the DOS layer's host paths are.
fs::path utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The drive the host has of its own under the letter (C: is "/" on POSIX; Windows has its
// drives), or nothing.
std::optional<host_files::HostDrive> hostDrive(char letter) {
  for (const host_files::HostDrive& drive : host_files::hostDrives()) {
    if (drive.letter == letter) return drive;
  }
  return std::nullopt;
}

// The first letter from `from` on that neither the host nor the tests' drive map has.
char freeDriveLetter(char from) {
  for (char d = from; d <= 'Z'; ++d) {
    if (d != 'D' && d != 'E' && !hostDrive(d)) return d;
  }
  return 0;
}

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    env_.set("KVR7_DRIVES", "D=" + root_ + ",E=" + root_ + "/removable:rem");
  }

  void put(const std::string& relative, const std::string& bytes) {
    const fs::path p = utf8Path(root_) / utf8Path(relative);
    fs::create_directories(p.parent_path());
    support::writeFile(p, bytes);
  }
  std::string get(const std::string& relative) {
    return support::readFile(utf8Path(root_) / utf8Path(relative));
  }
  // The host path of a file below root_ as the DOS layer forms it ("Work/Data.hex" is
  // root_/Work/Data.hex on POSIX, root_\Work\Data.hex on Windows).
  std::string host(const std::string& relative) const {
    fs::path p = utf8Path(root_);
    if (!relative.empty()) p /= utf8Path(relative);
    const std::u8string text = p.make_preferred().u8string();
    return std::string(text.begin(), text.end());
  }

  support::TempDirectory scratch_{"kvr7_dos"};
  std::string root_ = scratch_.path.string();
  FakeEnvironment env_;
};

TEST_F(DosTest, TextModeWritesCrLfAndReadsItBackAsLf) {
  Dos dos(env_, root_);
  {
    auto out = dos.open("D:\\T.HEX", FileMode::WriteText);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->putText(":00000001FF\nX\n"));
    EXPECT_TRUE(out->close());
  }
  EXPECT_EQ(get("T.HEX"), ":00000001FF\r\nX\r\n");
  {
    // This file is not closed explicitly: leaving the block drops it, and since no T.BIN existed
    // before, the bytes written are kept under the name.
    auto out = dos.open("D:\\T.BIN", FileMode::WriteBinary);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write("a\nb", 3), 3u);
  }
  EXPECT_EQ(get("T.BIN"), "a\nb");

  // A lone CR stays; Ctrl-Z ends a text file; a CR LF split by the read buffer is still one LF.
  put("R.TXT", "x\r\ny\rz\r\n\x1Atail");
  // The CR is byte 4096 and the LF byte 4097, so a 4096-byte buffer ends exactly between them.
  put("BIG.TXT", std::string(4095, 'a') + "\r\nb");
  auto in = dos.open("D:\\R.TXT", FileMode::ReadText);
  ASSERT_NE(in, nullptr);
  char line[80];
  ASSERT_TRUE(in->getLine(line, sizeof line));
  EXPECT_STREQ(line, "x\n");
  ASSERT_TRUE(in->getLine(line, sizeof line));
  EXPECT_STREQ(line, "y\rz\n");
  EXPECT_FALSE(in->getLine(line, sizeof line));
  // The Ctrl-Z counts as the end although "tail" still follows it in the file; the binary read
  // further down sees those bytes.
  EXPECT_TRUE(in->atEnd());
  EXPECT_EQ(in->getByte(), -1);

  auto big = dos.open("D:\\BIG.TXT", FileMode::ReadText);
  std::string text(5000, '\0');
  text.resize(big->read(text.data(), text.size()));
  EXPECT_EQ(text, std::string(4095, 'a') + "\nb");

  auto raw = dos.open("D:\\R.TXT", FileMode::ReadBinary);
  std::string bytes(100, '\0');
  bytes.resize(raw->read(bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, "x\r\ny\rz\r\n\x1Atail");
  // in, big and raw are still open, while the two files written above ended with their blocks.
  EXPECT_EQ(dos.openFileCount(), 3);
}

TEST_F(DosTest, GetLineKeepsToItsCapacity) {
  put("L.TXT", "abcdef\r\n");
  Dos dos(env_, root_);
  auto in = dos.open("D:\\L.TXT", FileMode::ReadText);
  // Room for three characters and the NUL. The CR LF has become one LF before it is counted, so it
  // arrives as a last piece of its own.
  char line[4];
  std::vector<std::string> pieces;
  while (in->getLine(line, sizeof line)) pieces.emplace_back(line);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "\n"}));
}

TEST_F(DosTest, DrivesMapToHostDirectories) {
  fs::create_directories(root_ + "/Work/Sub");
  put("Work/Data.hex", "1");
  env_.set("KVR7_DRIVES", env_.get("KVR7_DRIVES").value() + ",Q:bad,R=relative");
  Dos dos(env_, root_);
  EXPECT_EQ(dos.configurationProblems().size(), 2u);

  // Beside the mapped drives, the empty A: and B: and the host's own (C: on POSIX).
  for (const char d : {'A', 'B', 'C', 'D', 'E'}) EXPECT_TRUE(dos.driveExists(d)) << d;
  for (const char d : {'F', 'Q', 'R', 'Z'}) {
    EXPECT_EQ(dos.driveExists(d), hostDrive(d).has_value()) << d;
  }
  for (const char d : {'A', 'B', 'E'}) EXPECT_TRUE(dos.isRemovable(d)) << d;
  for (const char d : {'C', 'D', 'F'}) {
    EXPECT_EQ(dos.isRemovable(d), hostDrive(d) && hostDrive(d)->removable) << d;
  }

  // DOS names do not care about case; the host's own spelling is used.
  EXPECT_EQ(dos.hostPath("d:\\WORK\\DATA.HEX"), host("Work/Data.hex"));
  EXPECT_EQ(dos.hostPath("D:/work/new.hex"), host("Work/new.hex"));
  EXPECT_EQ(dos.hostPath("C:\\"), hostDrive('C')->root);
  EXPECT_EQ(dos.dosPath(host("Work/Sub")), "D:\\Work\\Sub");
  EXPECT_EQ(dos.dosPath(root_), "D:\\");
  EXPECT_EQ(dos.hostPath("A:\\X.HEX"), "");
  EXPECT_EQ(dos.hostPath("D:\\.."), "");

  // Current directory per drive; relative paths start there.
  EXPECT_TRUE(dos.setCurrentDrive('d'));
  EXPECT_EQ(dos.currentDirectory('D'), "\\");
  EXPECT_TRUE(dos.changeDirectory("WORK\\SUB"));
  EXPECT_EQ(dos.currentDirectory('D'), "\\Work\\Sub");
  EXPECT_EQ(dos.hostPath("..\\DATA.HEX"), host("Work/Data.hex"));
  int error = 0;
  EXPECT_FALSE(dos.changeDirectory("\\NOWHERE", &error));
  EXPECT_EQ(error, doserr::kPathNotFound);
  EXPECT_FALSE(dos.changeDirectory("..\\DATA.HEX", &error));
  EXPECT_EQ(dos.currentDirectory('D'), "\\Work\\Sub");
  EXPECT_FALSE(dos.setCurrentDrive(freeDriveLetter('F')));
  EXPECT_EQ(dos.currentDirectory('A'), "");

  // A drive whose directory is missing is a drive without a medium.
  EXPECT_EQ(dos.currentDirectory('E'), "");
  fs::create_directories(root_ + "/removable");
  EXPECT_EQ(dos.currentDirectory('E'), "\\");
}

TEST_F(DosTest, OpenErrorsAreDosErrors) {
  fs::create_directories(root_ + "/DIR");
  put("RO.TXT", "x");
  ::chmod((root_ + "/RO.TXT").c_str(), 0444);
  Dos dos(env_, root_);
  int calls = 0;
  dos.setCriticalErrorHandler([&](int) {
    ++calls;
    return CriticalAnswer::Fail;
  });
  struct Case {
    std::string path;
    FileMode mode;
    int error;
  };
  const Case cases[] = {
      {"D:\\MISSING.HEX", FileMode::ReadText, doserr::kFileNotFound},
      {"D:\\NO\\X.HEX", FileMode::WriteText, doserr::kPathNotFound},
      {"D:\\DIR", FileMode::ReadBinary, doserr::kAccessDenied},
      {"D:\\", FileMode::ReadBinary, doserr::kAccessDenied},
      {"D:\\A?.HEX", FileMode::WriteText, doserr::kFileNotFound},
      {std::string{freeDriveLetter('F')} + ":\\X.HEX", FileMode::ReadText, doserr::kInvalidDrive},
  };
  for (const Case& c : cases) {
    int error = -1;
    EXPECT_EQ(dos.open(c.path, c.mode, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  if (::geteuid() != 0) {
    int error = -1;
    EXPECT_EQ(dos.open("D:\\RO.TXT", FileMode::WriteText, &error), nullptr);
    EXPECT_EQ(error, doserr::kAccessDenied);
  }
  EXPECT_EQ(calls, 0);  // none of these is a device condition
  EXPECT_EQ(dos.openFileCount(), 0);
}

TEST_F(DosTest, DeviceConditionsRunTheHandlerAndStillFail) {
  put("OUT/OLD.HEX", "old");
  for (const CriticalAnswer answer : {CriticalAnswer::Ignore, CriticalAnswer::Fail,
                                      CriticalAnswer::Abort, CriticalAnswer::Retry}) {
    Dos dos(env_, root_);
    std::vector<int> codes;
    dos.setCriticalErrorHandler([&](int code) {
      codes.push_back(code);
      return answer;
    });
    const int answerNumber = static_cast<int>(answer);
    // The unmapped floppy drive is not ready.
    int error = 0;
    EXPECT_EQ(dos.open("A:\\X.HEX", FileMode::ReadText, &error), nullptr) << answerNumber;
    EXPECT_EQ(error, doserr::kNotReady);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), critical::kDriveNotReady);
    EXPECT_FALSE(dos.listDirectory("A:\\*.HEX", &error).has_value());
    EXPECT_EQ(error, doserr::kNotReady);

    // A write-protected medium: reading works, writing fails whatever the handler answers.
    codes.clear();
    dos.injectFault(root_ + "/OUT", critical::kWriteProtected, FaultOn::Modify);
    EXPECT_NE(dos.open("D:\\OUT\\OLD.HEX", FileMode::ReadText), nullptr);
    EXPECT_EQ(dos.open("D:\\OUT\\OLD.HEX", FileMode::WriteText, &error), nullptr);
    EXPECT_EQ(error, doserr::kWriteProtect);
    EXPECT_FALSE(dos.removeFile("D:\\OUT\\OLD.HEX"));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), critical::kWriteProtected);
    EXPECT_EQ(get("OUT/OLD.HEX"), "old");

    // A write that fails part way is reported by the call and by close.
    dos.clearFaults();
    codes.clear();
    auto out = dos.open("D:\\OUT\\NEW.HEX", FileMode::WriteText);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->putText("line 1\n"));
    dos.injectFault(root_ + "/OUT/NEW", critical::kWriteFault, FaultOn::Write);
    EXPECT_FALSE(out->putText("line 2\n"));
    EXPECT_EQ(out->write("x", 1), 0u);
    EXPECT_TRUE(out->hasError());
    EXPECT_FALSE(out->close());
    EXPECT_EQ(codes.front(), critical::kWriteFault);
    EXPECT_EQ(get("OUT/NEW.HEX"), "line 1\r\n");
    if (answer == CriticalAnswer::Retry) {
      EXPECT_GT(codes.size(), 1u);
    }
  }
}

TEST_F(DosTest, RetryAfterTheConditionIsGoneSucceeds) {
  Dos dos(env_, root_);
  dos.injectFault(root_, critical::kDriveNotReady, FaultOn::Any);
  int calls = 0;
  dos.setCriticalErrorHandler([&](int) {
    ++calls;
    dos.clearFaults();  // the user closed the drive door
    return CriticalAnswer::Retry;
  });
  auto out = dos.open("D:\\A.HEX", FileMode::WriteText);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(calls, 1);
}

TEST_F(DosTest, FaultsFromTheEnvironment) {
  // Entries are separated by semicolons, and the place may be a host path or a DOS path. The third
  // entry has no such form and becomes the single configuration problem.
  env_.set("KVR7_DOS_FAULT", root_ + "/full:full;D:\\PROT:writeprotect;nonsense");
  fs::create_directories(root_ + "/full");
  fs::create_directories(root_ + "/PROT");
  Dos dos(env_, root_);
  EXPECT_EQ(dos.configurationProblems().size(), 1u);
  std::vector<int> codes;
  dos.setCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    return CriticalAnswer::Ignore;
  });
  // On a full disk the open itself succeeds and the first write fails, while on the
  // write-protected directory the open already fails.
  auto out = dos.open("D:\\FULL\\A.BIN", FileMode::WriteBinary);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write("abc", 3), 0u);
  EXPECT_FALSE(out->close());
  int error = 0;
  EXPECT_EQ(dos.open("D:\\PROT\\A.BIN", FileMode::WriteBinary, &error), nullptr);
  EXPECT_EQ(error, doserr::kWriteProtect);
  // A full disk is no device condition: only the write-protected medium reaches the handler.
  EXPECT_EQ(codes, (std::vector<int>{critical::kWriteProtected}));
}

TEST_F(DosTest, SearchRuleTriesCurrentDirectoryThenPathThenDataDirectory) {
  for (const char* dir : {"cur", "path1", "path2", "data"})
    put(std::string(dir) + "/KVR7.DEV", dir);
  put("path2/kvr7.hlp", "help");
#ifdef _WIN32
  const std::string separator = ";";
#else
  const std::string separator = ":";
#endif
  env_.set("PATH",
           root_ + "/nowhere" + separator + root_ + "/path1" + separator + root_ + "/path2");
  Dos dos(env_, root_ + "/data");
  ASSERT_TRUE(dos.setCurrentDrive('D'));
  ASSERT_TRUE(dos.changeDirectory("\\CUR"));
  const std::string expected[] = {"D:\\cur\\KVR7.DEV", "D:\\path1\\KVR7.DEV", "D:\\path2\\KVR7.DEV",
                                  "D:\\data\\KVR7.DEV"};
  for (const std::string& want : expected) {
    const std::optional<std::string> found = dos.searchFile("KVR7.DEV");
    ASSERT_TRUE(found.has_value()) << want;
    EXPECT_EQ(*found, want);
    EXPECT_NE(dos.open(*found, FileMode::ReadText), nullptr);
    fs::remove(dos.hostPath(*found));
  }
  EXPECT_FALSE(dos.searchFile("KVR7.DEV").has_value());
  EXPECT_EQ(dos.searchFile("KVR7.HLP"), "D:\\path2\\kvr7.hlp");

  // A DOS-style PATH works too (on Windows PATH names the host's directories, which have the
  // same form).
#ifndef _WIN32
  put("bin/KVR7.SET", "s");
  env_.set("PATH", "D:\\NONE;D:\\BIN");
  EXPECT_EQ(dos.searchFile("KVR7.SET"), "D:\\bin\\KVR7.SET");
#endif
}

// A drive map that holds no drive over the data directory (KVR7_DRIVES=C=/home with the data in
// /usr/share/kvr7) must not lose the installed data files; the drive lists stay as mapped.
TEST_F(DosTest, DataDirectoryOutsideEveryDriveIsStillSearchedButNotListed) {
  put("home/KVR7.SET", "set here");
  put("data/KVR7.DEV", "catalogue");
  put("data/KVR7.SET", "set installed");
  env_.set("KVR7_DRIVES", "C=" + root_ + "/home,Z=" + root_ + "/home");
  Dos dos(env_, root_ + "/data");

  const std::optional<std::string> found = dos.searchFile("KVR7.DEV");
  ASSERT_TRUE(found.has_value());
  std::unique_ptr<DosFile> file = dos.open(*found, FileMode::ReadText);
  ASSERT_NE(file, nullptr) << *found;
  char text[32] = {};
  EXPECT_TRUE(file->getLine(text, sizeof text));
  EXPECT_STREQ(text, "catalogue");
  // The current directory still comes first.
  ASSERT_TRUE(dos.changeDirectory("C:\\"));
  EXPECT_EQ(dos.searchFile("KVR7.SET"), "C:\\KVR7.SET");

  // Only the mapped drives (and the empty A: and B:) exist for drive lists and dialogs, and the
  // data directory's drive is none of the mapped ones.
  std::string drives, expected;
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (dos.driveExists(d)) drives.push_back(d);
    if (d <= 'C' || d == 'Z' || hostDrive(d)) expected.push_back(d);
  }
  EXPECT_EQ(drives, expected);
  const char dataDrive = (*found)[0];
  EXPECT_EQ(drives.find(dataDrive), std::string::npos) << *found;
  EXPECT_FALSE(dos.setCurrentDrive(dataDrive));
  EXPECT_EQ(dos.dosPath(host("data/KVR7.DEV")), "");
}

TEST_F(DosTest, ListsDirectoriesWithPatternsAndLongNames) {
  for (const char* name :
       {"a.HEX", "b.hex", "Long Name File.hex", "c.txt", "noext", ".hidden", "SUB/inner.hex"}) {
    put(name, "12345");
  }
  Dos dos(env_, root_);
  auto names = [&](std::string_view pattern) {
    std::vector<std::string> out;
    // Starts at -1, so a successful listing has to set the error to kNone and not merely leave it
    // untouched.
    int error = -1;
    const auto entries = dos.listDirectory(pattern, &error);
    EXPECT_TRUE(entries.has_value()) << pattern;
    EXPECT_EQ(error, doserr::kNone);
    for (const DirEntry& e : entries.value_or(std::vector<DirEntry>{})) {
      // A slash marks directories, which lets one list of strings check both the name and the
      // kind.
      out.push_back(e.name + (e.directory ? "/" : ""));
    }
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("D:\\*.HEX"), (Names{"a.HEX", "b.hex", "Long Name File.hex"}));
  // The order ignores case, since "c.txt" comes before "Long Name File.hex", and the host's hidden
  // file is left out.
  EXPECT_EQ(names("D:\\*.*"),
            (Names{"a.HEX", "b.hex", "c.txt", "Long Name File.hex", "noext", "SUB/"}));
  EXPECT_EQ(names("D:\\?.hex"), (Names{"a.HEX", "b.hex"}));
  // Without a dot the pattern takes just names that have no extension.
  EXPECT_EQ(names("D:\\*"), (Names{"noext", "SUB/"}));
  // A subdirectory lists "." and ".." as DOS does; the root listed above has neither.
  EXPECT_EQ(names("D:\\SUB\\*.*"), (Names{"./", "../", "inner.hex"}));
  // No match is an empty list and a success, unlike a directory that does not exist, which gives
  // no list at all.
  EXPECT_EQ(names("D:\\SUB\\*.S"), Names{});

  const auto entries = dos.listDirectory("D:\\*.TXT");
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().size, 5u);

  int error = 0;
  EXPECT_FALSE(dos.listDirectory("D:\\NOWHERE\\*.*", &error).has_value());
  EXPECT_EQ(error, doserr::kPathNotFound);
}

TEST(DosPattern, MatchesLikeDos) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"TEST.HEX", "*.HEX", true},
      {"test.hex", "*.HEX", true},
      {"TEST.HEX", "*.*", true},
      {"TEST", "*.*", true},
      {"TEST", "*", true},
      {"TEST.HEX", "*", false},
      {"TEST.HEX", "TEST????.HEX", true},
      {"TESTS.HEX", "TEST?.*", true},
      {"TEST.HEX", "T?ST.HEX", true},
      {"TEST.HEX", "T?ST.S", false},
      {"A.B.HEX", "*.HEX", true},
      {"..", "*.*", true},
      {"..", "*.HEX", false},
      {"my data.hex", "MY*.HEX", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesDosPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
  // The trail byte of a double-byte character is no letter of the pattern.
  EXPECT_FALSE(matchesDosPattern("\x83\x41.HEX",
                                 "\x83"
                                 "a.HEX"));
  // The two bytes are one character, so a single "?" covers both. The trail byte 0x41 is the code
  // of "A", which is why the check above would match if case were folded byte by byte.
  EXPECT_TRUE(matchesDosPattern("\x83\x41.HEX", "?.HEX"));
}

TEST_F(DosTest, JapaneseNamesAreCp932InsideAndUtf8OnTheHost) {
  const std::string table = sjis("\xE8\xA1\xA8");  // 表: its trail byte is 0x5C
  Dos dos(env_, root_);
  EXPECT_EQ(dos.hostPath("D:\\" + table + ".HEX"), host("\xE8\xA1\xA8.HEX"));
  auto out = dos.open("D:\\" + table + ".HEX", FileMode::WriteText);
  ASSERT_NE(out, nullptr);
  out->close();
  EXPECT_TRUE(fs::exists(utf8Path(host("\xE8\xA1\xA8.HEX"))));
  const auto entries = dos.listDirectory("D:\\*.HEX");
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, table + ".HEX");
}

TEST_F(DosTest, RenameNeverReplacesAFile) {
  put("A.SET", "new");
  put("A.BAK", "backup");
  Dos dos(env_, root_);
  int error = 0;
  EXPECT_FALSE(dos.renameFile("D:\\A.SET", "D:\\A.BAK", &error));
  EXPECT_EQ(error, doserr::kAccessDenied);
  EXPECT_EQ(get("A.BAK"), "backup");
  EXPECT_TRUE(dos.removeFile("D:\\A.BAK"));
  // Succeeds now that the target is gone; the new name keeps the case it was given on the host.
  EXPECT_TRUE(dos.renameFile("D:\\A.SET", "D:\\a.bak"));
  EXPECT_EQ(get("a.bak"), "new");
  EXPECT_FALSE(dos.fileExists("D:\\A.SET"));
  // Finds a.bak, because the lookup ignores case.
  EXPECT_TRUE(dos.fileExists("D:\\A.BAK"));
  EXPECT_FALSE(dos.removeFile("D:\\A.SET", &error));
  EXPECT_EQ(error, doserr::kFileNotFound);
}

using support::namesIn;

// A file written replaces the one of its name only when close() finds it complete; a write that
// failed, a sync at close that failed (a late write error of a removable drive), abandon() or a
// file dropped unclosed leave the old file as it was, and where there was none, what was written
// is kept under the name.  The sync comes before the replacing: a failed one replaces nothing.
TEST_F(DosTest, AWrittenFileReplacesItsTargetOnlyWhenItIsComplete) {
  enum class End { Close, Abandon, Drop, FailedWrite, FailedSync };
  struct Case {
    const char* name;
    bool existed;
    End end;
    const char* left;  // the file's bytes afterwards
    bool closeResult;
  };
  const Case cases[] = {
      {"closed over a file", true, End::Close, "new\r\n", true},
      {"abandoned over a file", true, End::Abandon, "old", false},
      {"dropped unclosed over a file", true, End::Drop, "old", false},
      {"failed write over a file", true, End::FailedWrite, "old", false},
      {"closed, no file before", false, End::Close, "new\r\n", true},
      {"abandoned, no file before", false, End::Abandon, "new\r\n", false},
      {"dropped unclosed, no file before", false, End::Drop, "new\r\n", false},
      {"failed write, no file before", false, End::FailedWrite, "new\r\n", false},
      {"failed sync over a file", true, End::FailedSync, "old", false},
      {"failed sync, no file before", false, End::FailedSync, "new\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ + "/OUT.HEX");
    if (c.existed) put("OUT.HEX", "old");
    Dos dos(env_, root_);
    std::vector<int> codes;
    dos.setCriticalErrorHandler([&](int code) {
      codes.push_back(code);
      return CriticalAnswer::Fail;
    });
    auto out = dos.open("D:\\OUT.HEX", FileMode::WriteText);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->putText("new\n"));
    // The old file is untouched while the new one is written.
    EXPECT_EQ(get("OUT.HEX"), c.existed ? "old" : "");
    bool closed = false;
    switch (c.end) {
      case End::Close:
        closed = out->close();
        break;
      case End::Abandon:
        out->abandon();
        break;
      case End::Drop:
        out.reset();
        break;
      case End::FailedWrite:
        dos.injectFault(root_ + "/OUT.HEX", -1, FaultOn::Write, doserr::kDiskFull);
        EXPECT_FALSE(out->putText("more\n"));
        closed = out->close();
        break;
      case End::FailedSync:
        dos.injectFault(root_ + "/OUT.HEX", critical::kWriteFault, FaultOn::Sync);
        EXPECT_FALSE(out->hasError());
        closed = out->close();
        EXPECT_EQ(codes, std::vector<int>{critical::kWriteFault});
        break;
    }
    EXPECT_EQ(closed, c.closeResult);
    EXPECT_EQ(get("OUT.HEX"), c.left);
    EXPECT_EQ(namesIn(root_), std::vector<std::string>{"OUT.HEX"});
    EXPECT_EQ(dos.openFileCount(), 0);
  }
}

// What a replacing save keeps of the file it replaces: its permissions, a symbolic link to it,
// and the refusal of a file that may not be written.
TEST_F(DosTest, ASaveKeepsTheReplacedFilesPermissionsAndLinks) {
  put("REAL/IMG.BIN", "old");
  ::chmod((root_ + "/REAL/IMG.BIN").c_str(), 0640);
  fs::create_symlink(root_ + "/REAL/IMG.BIN", root_ + "/LINK.BIN");
  Dos dos(env_, root_);
  auto out = dos.open("D:\\LINK.BIN", FileMode::WriteBinary);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write("new", 3), 3u);
  EXPECT_TRUE(out->close());
  // The save went through the link to the file behind it; replacing the link itself would have
  // left the real file with its old content.
  EXPECT_TRUE(fs::is_symlink(root_ + "/LINK.BIN"));
  EXPECT_EQ(get("REAL/IMG.BIN"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/REAL/IMG.BIN").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds, leaving the permissions set
  // before the save.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(root_ + "/REAL"), std::vector<std::string>{"IMG.BIN"});
  if (::geteuid() != 0) {
    ::chmod((root_ + "/REAL/IMG.BIN").c_str(), 0444);
    int error = 0;
    // The directory itself is writable, so putting a new file in place would be possible; the
    // refusal has to come from the permissions of the old file.
    EXPECT_EQ(dos.open("D:\\REAL\\IMG.BIN", FileMode::WriteBinary, &error), nullptr);
    EXPECT_EQ(error, doserr::kAccessDenied);
    EXPECT_EQ(get("REAL/IMG.BIN"), "new");
  }
}

// A FIFO or a device is neither read nor replaced, and the open says so at once instead of
// waiting for a writer; a caller that takes streams may read one.
TEST_F(DosTest, OpensNeverBlockAndTakeRegularFilesOnly) {
  ASSERT_EQ(::mkfifo((root_ + "/FF.HEX").c_str(), 0644), 0);
  // Maps F: to the host's device directory, so F:\ZERO and F:\NULL reach /dev/zero and /dev/null
  // through the lookup that ignores case.
  env_.set("KVR7_DRIVES", "D=" + root_ + ",F=/dev");
  Dos dos(env_, root_);
  int calls = 0;
  dos.setCriticalErrorHandler([&](int) {
    ++calls;
    return CriticalAnswer::Fail;
  });
  struct Case {
    const char* path;
    FileMode mode;
  };
  for (const Case c :
       {Case{"D:\\FF.HEX", FileMode::ReadText}, Case{"D:\\FF.HEX", FileMode::ReadBinary},
        Case{"D:\\FF.HEX", FileMode::WriteText}, Case{"F:\\ZERO", FileMode::ReadBinary},
        Case{"F:\\NULL", FileMode::WriteBinary}}) {
    int error = 0;
    EXPECT_EQ(dos.open(c.path, c.mode, &error), nullptr) << c.path;
    // The refusal is an ordinary access error, and the critical-error handler is not run for it,
    // as the count of calls confirms below.
    EXPECT_EQ(error, doserr::kAccessDenied) << c.path;
  }
  EXPECT_FALSE(dos.fileExists("D:\\FF.HEX"));
  EXPECT_EQ(calls, 0);
  // The attempt to write must not have put a regular file in the FIFO's place.
  EXPECT_TRUE(fs::is_fifo(root_ + "/FF.HEX"));
  // A FIFO without a writer reads as an empty stream.
  auto fifo = dos.open("D:\\FF.HEX", FileMode::ReadText, nullptr, Accept::Streams);
  ASSERT_NE(fifo, nullptr);
  char line[8];
  EXPECT_FALSE(fifo->getLine(line, sizeof line));
  auto zero = dos.open("F:\\ZERO", FileMode::ReadBinary, nullptr, Accept::Streams);
  ASSERT_NE(zero, nullptr);
  // A byte of value 0 is data and differs from the -1 that marks the end.
  EXPECT_EQ(zero->getByte(), 0);
  // Accepting streams widens the choice to FIFOs and devices, but a directory is still refused.
  EXPECT_EQ(dos.open("D:\\", FileMode::ReadText, nullptr, Accept::Streams), nullptr);
}

}  // namespace
}  // namespace kvr7
