// The DOS layer on Windows: the system's own drive letters and the current directory it keeps
// for each, names without case, the names of devices, bytes that the C runtime's text mode would
// change, and saves that replace a file or find it held open by another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/base/windows/wide_text.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_files.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;
using support::namesIn;

std::string utf8Of(const fs::path& path) {
  const std::u8string text = fs::path(path).make_preferred().u8string();
  return std::string(text.begin(), text.end());
}
fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class DosFilesWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path.empty());
    env_.set("KVR7_DRIVES", "D=" + root_);
  }
  void put(const std::string& name, const std::string& bytes) {
    support::writeFile(pathOf(root_) / pathOf(name), bytes);
  }
  std::string get(const std::string& name) {
    return support::readFile(pathOf(root_) / pathOf(name));
  }
  // Holds the file open as another program may: reading, letting others read and write it but
  // not delete it (nor, with it, replace it).
  HANDLE hold(const std::string& name) {
    return CreateFileW(wideFromUtf8(root_ + "\\" + name).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  support::TempDirectory scratch_{"kvr7_doswin"};
  std::string root_ = utf8Of(scratch_.path);
  FakeEnvironment env_;
};

// Without KVR7_DRIVES every drive letter of the system is its DOS drive, and each starts in the
// directory the system keeps for it ("=X:" in the environment), DOS itself on the drive of the
// working directory.
TEST_F(DosFilesWindows, TheSystemsDrivesAndTheCurrentDirectoryOfEach) {
  const std::vector<host_files::HostDrive> drives = host_files::hostDrives();
  ASSERT_FALSE(drives.empty());
  fs::create_directories(scratch_.path / "Work" / "Sub");
  put("Work\\Sub\\Data.hex", "1");
  const char here = static_cast<char>(std::toupper(static_cast<unsigned char>(root_[0])));
  // Another drive whose root is there, to keep a directory of its own.
  char other = 0;
  std::string otherDirectory;
  for (const host_files::HostDrive& d : drives) {
    if (d.letter != here && d.letter > 'B' && fs::is_directory(d.root)) {
      for (const auto& entry : fs::directory_iterator(d.root)) {
        if (!entry.is_directory()) continue;
        other = d.letter;
        otherDirectory = utf8Of(entry.path());
        break;
      }
      if (other != 0) break;
    }
  }
  const std::wstring name = {L'=', static_cast<wchar_t>(other), L':'};
  if (other != 0) SetEnvironmentVariableW(name.c_str(), wideFromUtf8(otherDirectory).c_str());
  const fs::path before = fs::current_path();
  fs::current_path(scratch_.path / "Work");

  FakeEnvironment noMap;
  Dos dos(noMap, "");
  fs::current_path(before);
  if (other != 0) SetEnvironmentVariableW(name.c_str(), nullptr);

  for (const host_files::HostDrive& d : drives) {
    EXPECT_TRUE(dos.driveExists(d.letter)) << d.letter;
    EXPECT_EQ(dos.hostPath(std::string{d.letter, ':', '\\'}), d.root);
    EXPECT_EQ(d.root, std::string({d.letter, ':', '\\'}));
  }
  EXPECT_EQ(dos.currentDrive(), here);
  const std::string work = dos.dosPath(root_ + "\\Work");
  ASSERT_EQ(work.substr(0, 2), std::string({here, ':'}));
  EXPECT_EQ(dos.currentDirectory(here), work.substr(2));
  // A relative DOS path starts in the current directory of its drive; names do not tell case.
  EXPECT_EQ(dos.hostPath("SUB\\DATA.HEX"), root_ + "\\Work\\Sub\\Data.hex");
  EXPECT_EQ(dos.hostPath(std::string{here, ':'} + "sub\\data.hex"),
            root_ + "\\Work\\Sub\\Data.hex");
  if (other == 0) GTEST_SKIP() << "the system has a single drive";
  EXPECT_EQ(dos.currentDirectory(other), otherDirectory.substr(2));
  EXPECT_TRUE(dos.setCurrentDrive(other));
  EXPECT_EQ(dos.hostPath("X.HEX"), otherDirectory + "\\X.HEX");
}

// KVR7_DRIVES still maps a DOS drive to a directory of the host, in either slash, with a drive
// or a share as its root.
TEST_F(DosFilesWindows, TheDriveMapTakesWindowsDirectories) {
  fs::create_directories(scratch_.path / "Out");
  std::string slashed = root_;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  env_.set("KVR7_DRIVES", "C=" + slashed + "/Out/,E=relative\\dir,F=C:");
  Dos dos(env_, "");
  EXPECT_EQ(dos.configurationProblems().size(), 2u);  // neither names its place from a root
  EXPECT_EQ(dos.hostPath("C:\\x.hex"), root_ + "\\Out\\x.hex");
  EXPECT_EQ(dos.dosPath(root_ + "\\OUT\\x.hex"), "C:\\x.hex");
  auto out = dos.open("C:\\X.HEX", FileMode::WriteBinary);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->close());
  EXPECT_TRUE(fs::exists(scratch_.path / "Out" / "X.HEX"));
}

// A name of a device is a device in every directory: it is neither read, nor written, nor
// replaced, and nothing of a save is left behind.  A stream's name (after a colon) names no file.
TEST_F(DosFilesWindows, DeviceNamesAreNeverOpened) {
  Dos dos(env_, "");
  int calls = 0;
  dos.setCriticalErrorHandler([&](int) {
    ++calls;
    return CriticalAnswer::Fail;
  });
  for (const char* name : {"AUX.HEX", "aux", "NUL", "nul.bin", "CON", "con.txt", "PRN.S",
                           "COM1.HEX", "lpt9", "CONOUT$", "Nul .hex"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string("D:\\") + name;
    for (const FileMode mode :
         {FileMode::ReadText, FileMode::ReadBinary, FileMode::WriteText, FileMode::WriteBinary}) {
      int error = 0;
      EXPECT_EQ(dos.open(path, mode, &error), nullptr);
      EXPECT_EQ(error, doserr::kAccessDenied);
    }
    int error = 0;
    EXPECT_EQ(dos.open(path, FileMode::ReadBinary, &error, Accept::Streams), nullptr);
    EXPECT_FALSE(dos.fileExists(path));
    EXPECT_FALSE(dos.removeFile(path));
  }
  int error = 0;
  EXPECT_EQ(dos.open("D:\\X.HEX:STREAM", FileMode::WriteBinary, &error), nullptr);
  EXPECT_EQ(error, doserr::kFileNotFound);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(namesIn(scratch_.path), std::vector<std::string>{});
}

// Every byte value goes to the disk and back as it is in binary mode; text mode is DOS's own
// (LF written as CR LF, Ctrl-Z ends a text file), never the C runtime's.
TEST_F(DosFilesWindows, BytesTheRuntimesTextModeWouldChangeGoThroughUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string bytes = "\x1A\r\n\n\r\x1A" + all + std::string(70000, '\x1A') + "\r\n\x1A";
  Dos dos(env_, "");
  auto out = dos.open("D:\\IMAGE.BIN", FileMode::WriteBinary);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write(bytes.data(), bytes.size()), bytes.size());
  EXPECT_TRUE(out->close());
  EXPECT_EQ(get("IMAGE.BIN"), bytes);
  auto in = dos.open("D:\\image.bin", FileMode::ReadBinary);
  ASSERT_NE(in, nullptr);
  std::string back(bytes.size() + 10, '\0');
  back.resize(in->read(back.data(), back.size()));
  EXPECT_EQ(back, bytes);

  auto text = dos.open("D:\\T.HEX", FileMode::WriteText);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(
      text->putText(":00000001FF\n\r\x1A"
                    "after\n"));
  EXPECT_TRUE(text->close());
  EXPECT_EQ(get("T.HEX"),
            ":00000001FF\r\n\r\x1A"
            "after\r\n");
  auto line = dos.open("D:\\T.HEX", FileMode::ReadText);
  std::string read(64, '\0');
  read.resize(line->read(read.data(), read.size()));
  EXPECT_EQ(read, ":00000001FF\n\r");
}

// A save writes a file of its own beside the old one and puts it in the old one's place only
// once it is complete on the disk; a Japanese name and a directory of one go the same way.
TEST_F(DosFilesWindows, ASaveReplacesTheFileItNames) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  fs::create_directories(pathOf(root_) / pathOf(japanese));
  put(japanese + "\\OUT.HEX", "old");
  SetFileAttributesW(wideFromUtf8(root_ + "\\" + japanese + "\\OUT.HEX").c_str(),
                     FILE_ATTRIBUTE_HIDDEN);
  Dos dos(env_, "");
  const std::string path = "D:\\" + sjis(japanese) + "\\out.hex";
  auto out = dos.open(path, FileMode::WriteText);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->putText("new\n"));
  EXPECT_EQ(get(japanese + "\\OUT.HEX"), "old");
  EXPECT_TRUE(out->close());
  EXPECT_EQ(get(japanese + "\\OUT.HEX"), "new\r\n");
  EXPECT_EQ(namesIn(pathOf(root_) / pathOf(japanese)), std::vector<std::string>{"OUT.HEX"});
  // What the replaced file was marked with, the new one is marked with too.
  const DWORD attributes =
      GetFileAttributesW(wideFromUtf8(root_ + "\\" + japanese + "\\OUT.HEX").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(dos.takeLinkRefusals().empty());
}

// A file that another program holds open without letting others delete it cannot be replaced:
// the save says so and names the file, before it writes anything when the file is held already,
// and at its end when the file was taken meanwhile.  Either way the old file stays as it was and
// no file of the save's own is left.
TEST_F(DosFilesWindows, AFileHeldOpenByAnotherProgramIsLeftAsItWas) {
  put("OUT.HEX", "old");
  Dos dos(env_, "");
  std::vector<int> codes;
  dos.setCriticalErrorHandler([&](int code) {
    codes.push_back(code);
    return CriticalAnswer::Fail;
  });
  const std::string held = root_ + "\\OUT.HEX";
  {
    const HANDLE other = hold("OUT.HEX");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    int error = 0;
    EXPECT_EQ(dos.open("D:\\OUT.HEX", FileMode::WriteBinary, &error), nullptr);
    EXPECT_EQ(error, doserr::kAccessDenied);
    CloseHandle(other);
    const std::vector<std::string> said = dos.takeLinkRefusals();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(held + ": ", 0), 0u) << said[0];
    EXPECT_EQ(get("OUT.HEX"), "old");
    EXPECT_EQ(namesIn(scratch_.path), std::vector<std::string>{"OUT.HEX"});
  }
  auto out = dos.open("D:\\OUT.HEX", FileMode::WriteBinary);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write("new", 3), 3u);
  const HANDLE other = hold("OUT.HEX");
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(out->close());
  CloseHandle(other);
  EXPECT_EQ(get("OUT.HEX"), "old");
  EXPECT_EQ(namesIn(scratch_.path), std::vector<std::string>{"OUT.HEX"});
  const std::vector<std::string> said = dos.takeLinkRefusals();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind(held + ": ", 0), 0u) << said[0];
  EXPECT_TRUE(codes.empty());  // no device failed: another program has the file
}

// A directory deeper than the old limit of 260 characters holds files like any other.
TEST_F(DosFilesWindows, PathsPastTheOldLengthLimitWork) {
  std::string dos = "D:";
  std::wstring host = L"\\\\?\\" + wideFromUtf8(root_);
  for (int i = 0; i < 7; ++i) {
    const std::string part = "directory-with-a-long-name-number-" + std::to_string(i) + "-of-seven";
    dos += "\\" + part;
    host += L"\\" + wideFromUtf8(part);
    ASSERT_TRUE(CreateDirectoryW(host.c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(dos.size(), 260u);
  Dos drives(env_, "");
  auto out = drives.open(dos + "\\IMAGE.HEX", FileMode::WriteText);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->putText(":00000001FF\n"));
  EXPECT_TRUE(out->close());
  auto again = drives.open(dos + "\\IMAGE.HEX", FileMode::WriteText);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->putText(":00000001FF\n"));
  EXPECT_TRUE(again->close());
  const auto entries = drives.listDirectory(dos + "\\*.HEX");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().size, 13u);
  auto in = drives.open(dos + "\\image.hex", FileMode::ReadText);
  ASSERT_NE(in, nullptr);
  char line[32];
  EXPECT_TRUE(in->getLine(line, sizeof line));
  EXPECT_STREQ(line, ":00000001FF\n");
}

// The search rule reads PATH as Windows writes it: host directories separated by ';'.
TEST_F(DosFilesWindows, TheSearchRuleReadsPathAsWindowsWritesIt) {
  for (const char* dir : {"p1", "p2", "data"}) {
    fs::create_directories(scratch_.path / dir);
  }
  put("p2\\Kvr7.Dev", "p2");
  put("data\\KVR7.HLP", "data");
  env_.set("PATH", root_ + "\\nowhere;" + root_ + "\\P1\\;;" + root_ + "/p2");
  Dos dos(env_, root_ + "\\data");
  EXPECT_EQ(dos.searchFile("KVR7.DEV"), "D:\\p2\\Kvr7.Dev");
  EXPECT_EQ(dos.searchFile("kvr7.hlp"), "D:\\data\\KVR7.HLP");
  put("p1\\KVR7.DEV", "p1");
  EXPECT_EQ(dos.searchFile("KVR7.DEV"), "D:\\P1\\KVR7.DEV");
}

}  // namespace
}  // namespace kvr7
