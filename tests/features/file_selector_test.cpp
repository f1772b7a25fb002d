// The file selector: the table, the rows, typed names, scrolling, directories and drives.
#include "features/file_selector.h"

#include <gtest/gtest.h>

#include "feature_harness.h"

namespace kvr7 {
namespace {

using testing::FeatureHarness;

// Tests the selector from its helpers up to the whole dialogue: gathering and capping the entries,
// laying out a row, going up a directory, then picking by keyboard. Drive, directory and name are
// passed as variables that selectFile updates, and its result tells whether a file was chosen; a
// changed directory stays even when the user leaves with ESC. The name passed in decides the path
// taken: a plain name is tested at once, while an empty name, a pattern or a bare extension opens
// the list, for which the keys must already be queued.
TEST(FileList, DirectoriesFirstParentKeptDotsLeftOutAndTheFirstHundredKept) {
  FeatureHarness h;
  std::filesystem::create_directories(h.dir.path / "W" / "SUB");
  std::filesystem::create_directories(h.dir.path / "W" / ".hidden");
  // Four-digit numbers make name order and number order agree, and 120 files exceed the table.
  for (int i = 0; i < 120; ++i) h.dir.write("W/F" + std::to_string(1000 + i) + ".HEX", "x");
  h.dir.write("W/OTHER.BIN", "x");
  std::vector<FileEntry> list;
  // The limit counts directories too: the parent and SUB take two places, which leaves 98 files,
  // F1000 to F1097.
  EXPECT_EQ(buildFileList(h.frame, "C:", "\\W\\", ".HEX", list), 100);
  ASSERT_EQ(list.size(), kFileListSize);
  EXPECT_EQ(list[0].kind, kParentEntry);
  // SUB here and a file right after it show that .hidden got no entry.
  EXPECT_EQ(list[1].name, "SUB\\");
  EXPECT_EQ(list[1].kind, kSubdirectoryEntry);
  EXPECT_EQ(list[2].name, "F1000.HEX");
  EXPECT_EQ(list[2].size, 1u);
  EXPECT_EQ(list[99].name, "F1097.HEX");
  std::vector<FileEntry> root;
  buildFileList(h.frame, "C:", "\\", ".*", root);
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root[0].name, "W\\");  // no parent entry in the root
}

// A full directory: the table takes what it can hold and nothing more is looked up on the host,
// neither the files past the first hundred nor, for the directory rows, the files at all.
TEST(FileList, AFullDirectoryLooksUpOnlyTheEntriesItKeeps) {
  FeatureHarness h;
  std::filesystem::create_directories(h.dir.path / "W" / "SUB1");
  std::filesystem::create_directories(h.dir.path / "W" / "SUB2");
  for (int i = 0; i < 600; ++i) h.dir.write("W/F" + std::to_string(1000 + i) + ".HEX", "xy");
  std::vector<FileEntry> list;
  const std::uint64_t before = h.dos.searchLookups();
  EXPECT_EQ(buildFileList(h.frame, "C:", "\\W\\", ".HEX", list), 100);
  EXPECT_LE(h.dos.searchLookups() - before, kFileListSize);
  ASSERT_EQ(list.size(), kFileListSize);
  EXPECT_EQ(list[0].kind, kParentEntry);
  EXPECT_EQ(list[2].name, "SUB2\\");
  EXPECT_EQ(list[3].name, "F1000.HEX");
  EXPECT_EQ(list[3].size, 2u);
  EXPECT_EQ(list[99].name, "F1096.HEX");
}

TEST(FileList, RowsStayAlignedForEveryName) {
  struct Case {
    FileEntry entry;
    std::string row;
  };
  // Each row is 22 columns: a space, 12 for the name and 9 for the size or <DIR>. The extension
  // ends at the twelfth name column, so ".S" is padded two columns further than ".HEX". A name
  // that is too long is cut and marked with "~", and a directory keeps its backslash after the
  // mark.
  const Case cases[] = {
      {{"TEST.HEX", 1234, kFileEntry}, " TEST    .HEX     1234"},
      {{"A.S", 5, kFileEntry}, " A         .S        5"},
      {{"NOEXT", 0, kFileEntry}, " NOEXT               0"},
      {{"..", 0, kParentEntry}, " \\..             <DIR>"},
      {{"SUB\\", 0, kSubdirectoryEntry}, " SUB\\            <DIR>"},
      {{"averyverylongname.data", 77, kFileEntry}, " averyverylo~       77"},
      {{"longdirectoryname\\", 0, kSubdirectoryEntry}, " longdirect~\\    <DIR>"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileListRow(c.entry), c.row) << c.entry.name;
}

TEST(FileList, ParentDirectory) {
  EXPECT_EQ(parentDirectory("\\A\\B\\"), "\\A\\");
  EXPECT_EQ(parentDirectory("\\A\\"), "\\");
  // The root is its own parent, so going up repeatedly cannot produce an empty path.
  EXPECT_EQ(parentDirectory("\\"), "\\");
}

TEST(SelectFile, TypedNamesAreTestedAtOnce) {
  FeatureHarness h;
  h.dir.write("TEST.HEX", ":00000001FF\n");
  std::string drive = "C:", directory = "\\", name = "TEST";
  // No keys are queued because a name that exists opens no list; the image kind supplies the
  // missing .HEX.
  EXPECT_TRUE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
  EXPECT_EQ(name, "TEST.HEX");
  name = "X:\\ELSEWHERE\\TEST.HEX";  // a drive or directory part is ignored
  EXPECT_TRUE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
  EXPECT_EQ(name, "TEST.HEX");
  name = "TES?";  // "?" without "*" is a plain name
  h.keys.press('x');
  EXPECT_FALSE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
  EXPECT_TRUE(h.everShowed("ファイル名が無効です"));
  // The one key went to the error box, and no list opened to ask for more.
  EXPECT_EQ(h.keys.left(), 0u);
}

TEST(SelectFile, AnExtensionAloneListsTheFilesOfThatExtension) {
  FeatureHarness h;
  h.dir.write("ONLY.S", "S9030000FC\n");
  h.dir.write("OTHER.HEX", ":00000001FF\n");
  // The typed extension wins over the image kind, which would otherwise list *.HEX.
  std::string drive = "C:", directory = "\\", name = ".S";
  bool listed = false;
  // Results are accumulated because later snapshots may no longer show the list; both conditions
  // must hold on the same screen.
  h.onKey = [&] { listed = listed || (h.shows("C:\\*.S") && !h.shows("OTHER")); };
  h.keys.pressExtended(scan::kDown);  // item 1: the only file
  h.keys.press(testing::kEnter);
  EXPECT_TRUE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
  EXPECT_TRUE(listed);
  EXPECT_EQ(name, "ONLY.S");
}

TEST(SelectFile, ScrollsPastTheSeventeenthEntryAndPicksAFile) {
  FeatureHarness h;
  for (int i = 0; i < 30; ++i) h.dir.write("D/N" + std::to_string(10 + i) + ".HEX", "x");
  std::string drive = "C:", directory = "\\D\\", name = "*";
  std::string lastRowOnScreen;
  // Item 0 is the drive row, item 1 the parent: item 18 is N26.HEX, the 18th entry.
  for (int i = 0; i < 18; ++i) h.keys.pressExtended(scan::kDown);
  h.keys.press(testing::kEnter);
  bool sawScrolled = false;
  // The row is looked for near the end of the scrolling, when one key is left.
  h.onKey = [&] {
    if (h.keys.left() == 1) sawScrolled = h.shows(" N26     .HEX        1");
  };
  EXPECT_TRUE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
  EXPECT_TRUE(sawScrolled);
  EXPECT_EQ(name, "N26.HEX");
  EXPECT_EQ(h.screen.windowCount, 3);
}

TEST(SelectFile, SubdirectoryParentAndEscKeepTheNewDirectory) {
  FeatureHarness h;
  h.dir.write("TOP/SUB/IN.S", "S9030000FC\n");
  std::string drive = "C:", directory = "\\TOP\\", name = "";
  h.keys.pressExtended(scan::kDown);  // item 1: the parent
  h.keys.pressExtended(scan::kDown);  // item 2: SUB
  // Enter on a directory lists that directory and stays in the selector, so ESC is needed to end
  // the call.
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEsc);
  EXPECT_FALSE(selectFile(h.frame, drive, directory, name, ImageKind::MotorolaS));
  EXPECT_EQ(directory, "\\TOP\\SUB\\");
  // The name is set again since selectFile may change it; the second call starts in SUB, where the
  // parent is the first entry below the drive row.
  name = "*.S";
  h.keys.pressExtended(scan::kDown);  // parent
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEsc);
  EXPECT_FALSE(selectFile(h.frame, drive, directory, name, ImageKind::MotorolaS));
  EXPECT_EQ(directory, "\\TOP\\");
}

// A subdirectory that cannot be read, and one whose path would be longer than the dialogs'
// directory text, are said in a box instead of doing nothing; the list stays where it was.
TEST(SelectFile, AnUnreadableOrTooDeepDirectoryIsSaidAndNotEntered) {
  FeatureHarness h;
  h.dir.write("TOP/LOCKED/IN.HEX", ":00000001FF\n");
  const std::string deep = "\\" + std::string(30, 'D') + "\\" + std::string(30, 'E') + "\\";
  h.dir.write("TOP/" + std::string(8, 'Z') + "/IN.HEX", ":00000001FF\n");
  std::string deepHost = deep;
  for (char& c : deepHost) c = c == '\\' ? '/' : c;
  h.dir.write(deepHost.substr(1) + std::string(20, 'F') + "/IN.HEX", ":00000001FF\n");
  h.dos.injectFault((h.dir.path / "TOP" / "LOCKED").string(), -1, FaultOn::Open,
                    doserr::kAccessDenied);
  struct Case {
    std::string directory;
    const char* says;
  };
  const Case cases[] = {{"\\TOP\\", "読み込みエラー"}, {deep, "ファイル名が無効です"}};
  for (const Case& c : cases) {
    h.snapshots.clear();
    std::string drive = "C:", directory = c.directory, name = "";
    h.keys.pressExtended(scan::kDown);  // item 1: the parent
    h.keys.pressExtended(scan::kDown);  // item 2: LOCKED, or the subdirectory too deep
    h.keys.press(testing::kEnter);
    h.keys.press('x');  // the box
    h.keys.press(testing::kEsc);
    EXPECT_FALSE(selectFile(h.frame, drive, directory, name, ImageKind::IntelHex));
    EXPECT_EQ(directory, c.directory);
    EXPECT_TRUE(h.everShowed(c.says)) << c.directory;
    EXPECT_EQ(h.keys.left(), 0u);
    EXPECT_EQ(h.screen.windowCount, 3);
  }
}

TEST(SelectFile, ChangingTheDriveGoesToItsRoot) {
  testing::TempDirectory other;
  other.write("ON_D.BIN", "bin");
  FeatureHarness h(testing::instantSim(), {});
  h.env.set("KVR7_DRIVES", "C=" + h.dir.path.string() + ",D=" + other.path.string());
  Dos dos(h.env, "");
  Frame frame(h.link, h.screen, h.console, dos, h.shell);
  std::string drive = "C:", directory = "\\SOME\\", name = "";
  h.keys.press('x');                  // "存在しません": there is no \SOME\ on C:
  h.keys.press(testing::kEnter);      // the drive row
  h.keys.pressExtended(scan::kDown);  // C -> D
  h.keys.press(testing::kEnter);
  h.keys.pressExtended(scan::kDown);  // ON_D.BIN
  h.keys.press(testing::kEnter);
  EXPECT_EQ(countDrives(dos), 4);
  EXPECT_TRUE(selectFile(frame, drive, directory, name, ImageKind::Binary));
  EXPECT_EQ(drive, "D:");
  EXPECT_EQ(directory, "\\");
  EXPECT_EQ(name, "ON_D.BIN");
}

TEST(SelectFile, ADriveThatIsNotReadyShowsOnlyTheDriveRow) {
  FeatureHarness h;
  // The harness maps no A:, so the directory search fails with a critical error.
  std::string drive = "A:", directory = "\\", name = "";
  h.keys.press('x');                  // the critical-error box of the search
  h.keys.pressExtended(scan::kDown);  // nothing below the drive row
  h.keys.press(testing::kEsc);
  EXPECT_FALSE(selectFile(h.frame, drive, directory, name, ImageKind::Binary));
  EXPECT_EQ(h.frame.diskErrorFlag, 0);
  EXPECT_EQ(h.keys.left(), 0u);
}

}  // namespace
}  // namespace kvr7
