// The load and save dialogs over the simulated programmer.
#include "features/file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "feature_harness.h"

namespace kvr7 {
namespace {

using testing::FeatureHarness;

// Both drive and directory pairs start at the root of C:, which the harness maps onto its
// temporary directory, so a file written with h.dir.write is found there by its bare name.
struct FileDialogs : ::testing::Test {
  FeatureHarness h;
  void SetUp() override { h.frame.directories = {"C:", "\\", "C:", "\\"}; }
};

TEST(ValidFileName, DosNameRules) {
  struct Case {
    const char* text;
    int valid;
  };
  // Length depends on the dot: ten characters without one pass and eleven fail, yet nine in front
  // of .HEX are already too many. A drive or directory prefix is refused too, so a typed name
  // cannot carry a path.
  const Case cases[] = {{"ABCDEFGHIJ", 1}, {"ABCDEFGHIJK", 0}, {"ABC.HEXX", 0},     {"ABC.HEX", 1},
                        {"A", 1},          {".HEX", 0},        {"A B.HEX", 0},      {"C:X.HEX", 0},
                        {"D\\X.HEX", 0},   {"A*.HEX", 0},      {"ABCDEFGHI.HEX", 0}};
  for (const Case& c : cases) EXPECT_EQ(validFileName(c.text), c.valid) << c.text;
}

TEST_F(FileDialogs, LoadPicksTheFileFromTheListAndStreamsIt) {
  // The first record puts four bytes at address 0010. Its bytes 04+00+10+00+01+02+03+04 sum to 1E,
  // and the checksum E2 brings that to 100.
  h.dir.write("IMG/DATA.HEX", ":0400100001020304E2\n:00000001FF\n");
  h.frame.directories.loadDirectory = "\\IMG\\";
  h.keys.pressExtended(scan::kDown);  // the parent
  h.keys.pressExtended(scan::kDown);  // DATA.HEX
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);  // the name field: chosen
  h.keys.press('y');
  h.keys.press('x');  // the result box
  loadDialog(h.frame, 6, ImageKind::IntelHex);
  EXPECT_EQ(h.ram()[0x10], 0x01);
  EXPECT_EQ(h.ram()[0x13], 0x04);
  EXPECT_TRUE(h.everShowed("正常終了"));
  EXPECT_EQ(h.frame.directories.loadDirectory, "\\IMG\\");
  EXPECT_FALSE(h.line.linesStarting("LH").empty());
  // Three is the number of windows the harness opens, so the list, dialog and result box must all
  // have been closed again.
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_EQ(h.dos.openFileCount(), 0);
}

TEST_F(FileDialogs, LoadEnterOnANameNeverChosenRunsTheSelectorInstead) {
  h.dir.write("NAMED.HEX", ":0100000055AA\n:00000001FF\n");
  h.keys.press(testing::kEsc);  // leave the first list
  // Typed without an extension: the first Enter completes the name to NAMED.HEX and marks it
  // chosen, and the second one loads. The single LH line at the end shows that the first Enter
  // sent no load command.
  h.keys.type("NAMED");
  h.keys.press(testing::kEnter);  // tested: NAMED.HEX exists, now chosen
  h.keys.press(testing::kEnter);  // loads
  h.keys.press('y');
  h.keys.press('x');
  loadDialog(h.frame, 6, ImageKind::IntelHex);
  EXPECT_EQ(h.ram()[0], 0x55);
  EXPECT_EQ(h.line.linesStarting("LH").size(), 1u);
}

TEST_F(FileDialogs, SaveRemembersItsRangeForTheNextSaveOfAnyKind) {
  // Each byte holds its own address, so the content of a saved file shows which part of the buffer
  // it came from.
  for (int i = 0; i < 0x20; ++i)
    h.ram()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  h.keys.press(testing::kEsc);  // the list of *.HEX
  h.keys.type("OUT.HEX");
  h.keys.press(testing::kEnter);  // -> start
  h.keys.type("10");
  h.keys.press(testing::kEnter);  // -> end
  h.keys.type("1F");
  h.keys.press(testing::kEnter);  // chosen and both known: confirm
  h.keys.press('y');
  h.keys.press('x');
  bool emptyFields = false;
  h.onKey = [&] {
    // Eight keys left are 10, Enter, 1F, Enter, y and x: the name is finished but no digit is
    // typed yet, so 00010 on the screen could only be a leftover range.
    if (h.keys.left() == 8) emptyFields = !h.shows("00010");
  };
  saveDialog(h.frame, h.state, 6, ImageKind::IntelHex);
  EXPECT_TRUE(emptyFields);
  EXPECT_EQ(h.state.save.known, 1);
  // The record header reads as 10 (hex) data bytes at address 0010: the end address is included,
  // 1F - 10 + 1 = 10.
  EXPECT_NE(h.dir.read("OUT.HEX").find(":10001000"), std::string::npos);
  EXPECT_EQ(h.line.linesStarting("SH10,1F").size(), 1u);

  // A binary save offers the same range, has no offset row, and Enter on the name saves.
  h.onKey = [&] {
    // Four keys left are the final N, Enter, y and x, so the remembered range must show while the
    // name is still being typed. emptyFields is still true from the first save, so the check below
    // also fails if this moment is never reached.
    if (h.keys.left() == 4) emptyFields = !(h.shows("00010") && h.shows("0001F"));
  };
  h.keys.press(testing::kEsc);
  h.keys.type("OUT.BIN");
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  h.keys.press('x');
  saveDialog(h.frame, h.state, 9, ImageKind::Binary);
  EXPECT_FALSE(emptyFields);
  EXPECT_FALSE(h.everShowed("ｵﾌｾｯﾄｱﾄﾞﾚｽ >") && h.shows("OUT.BIN"));
  EXPECT_EQ(h.dir.read("OUT.BIN").size(), 16u);
  EXPECT_EQ(h.dir.read("OUT.BIN")[0], 0x10);
}

TEST_F(FileDialogs, SaveEndBelowStartSavesTheStartAlone) {
  h.ram()[0x40] = 0x99;
  h.keys.press(testing::kEsc);
  h.keys.type("ONE.BIN");
  h.keys.pressExtended(scan::kDown);  // -> start
  h.keys.type("40");
  h.keys.pressExtended(scan::kDown);  // -> end
  // The end 10 lies below the start 40. The save raises the end to 40 and writes the one byte
  // there, 0x99.
  h.keys.type("10");
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  h.keys.press('x');
  saveDialog(h.frame, h.state, 6, ImageKind::Binary);
  EXPECT_EQ(h.state.save.end, 0x40u);
  EXPECT_EQ(h.dir.read("ONE.BIN"), std::string(1, '\x99'));
}

TEST_F(FileDialogs, OverwritingAsksAfterTwoBeepsAndNoKeepsTheFile) {
  // The range 0 to F is preset as known, so Enter on the name leads straight to the confirmation
  // without a visit to the start and end fields.
  h.state.save = {0, 0xF, 0, 1};
  h.dir.write("KEEP.BIN", "keep");
  h.keys.press(testing::kEsc);
  h.keys.type("KEEP.BIN");
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  h.keys.press('n');  // 上書きします
  // Answering no returns to the open dialog, which needs its own ESC before saveDialog returns.
  h.keys.press(testing::kEsc);
  // The harness may have counted tones before this point, so the two beeps are measured as a
  // difference.
  const int tonesBefore = h.tones;
  saveDialog(h.frame, h.state, 6, ImageKind::Binary);
  EXPECT_TRUE(h.everShowed("上書きします"));
  EXPECT_EQ(h.tones - tonesBefore, 2);
  EXPECT_EQ(h.dir.read("KEEP.BIN"), "keep");
  // No SB command went out: the refusal takes effect before the programmer is asked for any data.
  EXPECT_TRUE(h.line.linesStarting("SB").empty());
}

TEST_F(FileDialogs, InvalidNameIsRefusedAndEditedAgain) {
  h.state.save = {0, 0xF, 0, 1};
  h.keys.press(testing::kEsc);
  // Eleven characters without a dot, one more than the name rules accept.
  h.keys.type("ABCDEFGHIJK");
  h.keys.press(testing::kEnter);
  h.keys.press('x');  // ファイル名が無効です
  h.keys.press(testing::kEsc);
  saveDialog(h.frame, h.state, 6, ImageKind::Binary);
  EXPECT_TRUE(h.everShowed("ファイル名が無効です"));
  EXPECT_FALSE(h.dir.exists("ABCDEFGHIJK"));
}

// A write-protected disk: the handler answers "ignore", yet the save must end with an error box.
TEST_F(FileDialogs, AFailedWriteIsNeverReportedAsDone) {
  h.state.save = {0, 0xFF, 0, 1};
  // The fault is tied to the full host path of this file and to writes, so the name must match the
  // one typed below.
  h.dos.injectFault((h.dir.path / "WP.BIN").string(), critical::kWriteProtected, FaultOn::Write);
  h.keys.press(testing::kEsc);
  h.keys.type("WP.BIN");
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  // The number of critical-error boxes is left open: four keys are supplied, and the test does not
  // check that all of them are taken.
  for (int i = 0; i < 4; ++i) h.keys.press('x');  // the critical-error box(es) and the result
  saveDialog(h.frame, h.state, 6, ImageKind::Binary);
  EXPECT_TRUE(h.everShowed("書き込み禁止のディスクです"));
  EXPECT_FALSE(h.everShowed("正常終了"));
  // The disk error must not stay flagged once the dialog has returned, nor may a box stay open.
  EXPECT_EQ(h.frame.diskErrorFlag, 0);
  EXPECT_EQ(h.screen.windowCount, 3);
}

// A save whose name is another user's link in a sticky directory that everyone may write to: the
// file error, and the file the link leads to is kept; the link is named for after the screen.
TEST_F(FileDialogs, ASaveDoesNotFollowAnotherUsersLinkInAStickyDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "links of other users in sticky directories are POSIX only";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  h.state.save = {0, 0xF, 0, 1};
  ::chmod(h.dir.path.c_str(), 01777);
  h.dir.write("KEEP.BIN", "keep");
  const std::string planted = (h.dir.path / "IMG.BIN").string();
  ASSERT_EQ(::symlink("KEEP.BIN", planted.c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and change KEEP.BIN
  // instead.
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  h.keys.press(testing::kEsc);
  h.keys.type("IMG.BIN");
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  h.keys.press('x');  // ファイル名が無効です
  h.keys.press(testing::kEsc);
  saveDialog(h.frame, h.state, 6, ImageKind::Binary);
  EXPECT_TRUE(h.everShowed("ファイル名が無効です"));
  // The link is refused before the name counts as an existing file, so the overwrite question
  // never appears.
  EXPECT_FALSE(h.everShowed("上書きします"));
  EXPECT_EQ(h.dir.read("KEEP.BIN"), "keep");
  EXPECT_TRUE(h.line.linesStarting("SB").empty());
  const std::vector<std::string> refusals = h.dos.takeLinkRefusals();
  ASSERT_EQ(refusals.size(), 1u);
  // rfind from position 0 can match at the very start and nowhere else, so this is a prefix test
  // that leaves the wording of the reason open.
  EXPECT_EQ(refusals[0].rfind(planted + ": not followed: ", 0), 0u) << refusals[0];
#endif
}

TEST_F(FileDialogs, FileMenuOpensTheDialogOfTheRow) {
  // The count 07 covers two address bytes, four data bytes and the checksum. 07+AA+BB+CC+DD gives
  // 315, and the complement of its low byte 15 is EA.
  h.dir.write("M.S", "S1070000AABBCCDDEA\nS9030000FC\n");
  h.keys.pressExtended(scan::kDown);  // S load
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEsc);  // leave the list of *.S
  h.keys.type("M.S");
  h.keys.press(testing::kEnter);  // chosen
  h.keys.press(testing::kEnter);
  h.keys.press('y');
  h.keys.press('x');
  // After the load, control returns to the file menu, which runs until this ESC ends it.
  h.keys.press(testing::kEsc);  // the menu
  fileMenu(h.frame, h.state);
  // One LS command and no other loader's data: the second row opened the S record dialog.
  EXPECT_EQ(h.line.linesStarting("LS").size(), 1u);
  EXPECT_EQ(h.ram()[0], 0xAA);
  EXPECT_EQ(h.screen.windowCount, 3);
}

}  // namespace
}  // namespace kvr7
