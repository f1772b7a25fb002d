// The console renderer on a real console (a pseudo console when the test program has none): what
// it writes, read back with ReadConsoleOutputW; the keys that come of input records; the
// console as it is given back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console_session_windows.h"
#include "engine/terminal_restore.h"
#include "engine/windows/console_cells.h"
#include "engine/windows/console_renderer.h"
#include "engine/windows/console_restore.h"
#include "platform/base/text.h"
#include "platform/base/windows/wide_text.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7::test {
namespace {

// Pictures are built in memory as ScreenImage cells, turned into console cells, and compared
// character by character and colour by colour. The ConsoleCells tests call the composing functions
// directly and need no console; the ConsoleRenderer tests begin with KVR7_RUN_IN_CONSOLE, present
// a picture, open the renderer and read its buffer back. The name CONOUT$ leads to the buffer that
// is active when it is opened, so tests open it again after the renderer has opened or closed,
// while a handle opened earlier still belongs to the user's buffer. Console and input queue are
// shared state, so each test closes its renderer before the next opens.
HANDLE openConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Writes UTF-8 text into a picture from a column on, full-width characters as two cells.
int put(ScreenImage& image, int row, int column, std::string_view utf8, std::uint8_t attr = 0xE1,
        CellLayer layer = CellLayer::Window) {
  // A cell holds one byte, so the text is converted to Shift-JIS first: "日ﾃ" put at column 0
  // becomes three bytes in columns 0 to 2, and 3 is returned as the next free column. The column
  // is only counted up here, so the caller must choose text that fits the row.
  const std::string text = sjis(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    ScreenCell cell;
    cell.layer = layer;
    cell.attr = attr;
    cell.byte = static_cast<std::uint8_t>(text[i]);
    // The lead byte is stored first and the same cell is then reused for the trail byte, which
    // gives both halves the same layer and attribute. A lead byte at the very end of the text has
    // no partner and is stored as a single cell.
    if (isSjisLeadByte(cell.byte) && i + 1 < text.size()) {
      cell.kind = CellKind::Lead;
      image.at(row, column++) = cell;
      cell.kind = CellKind::Trail;
      cell.byte = static_cast<std::uint8_t>(text[++i]);
    } else {
      cell.kind = CellKind::Single;
    }
    image.at(row, column++) = cell;
  }
  return column;
}

// A frame around rows top..bottom, columns left..right.
void frame(ScreenImage& image, int top, int left, int bottom, int right, std::uint8_t colour) {
  const auto at = [&](int r, int c, FrameGlyph glyph) {
    ScreenCell cell;
    cell.kind = CellKind::Frame;
    cell.layer = CellLayer::Frame;
    cell.attr = colour;
    cell.glyph = glyph;
    image.at(r, c) = cell;
  };
  // The loops leave out the corners, which are set on their own at the end. For the box at rows 8
  // to 12 and columns 20 to 50, the horizontals run over columns 21 to 49 and the verticals over
  // rows 9 to 11.
  for (int c = left + 1; c < right; ++c) {
    at(top, c, FrameGlyph::Horizontal);
    at(bottom, c, FrameGlyph::Horizontal);
  }
  for (int r = top + 1; r < bottom; ++r) {
    at(r, left, FrameGlyph::Vertical);
    at(r, right, FrameGlyph::Vertical);
  }
  at(top, left, FrameGlyph::TopLeft);
  at(top, right, FrameGlyph::TopRight);
  at(bottom, left, FrameGlyph::BottomLeft);
  at(bottom, right, FrameGlyph::BottomRight);
}

// A picture like a result box over the main screen: frames, a title, full-width and half-width
// text in several colours, a key-label line on the bottom row and the cursor in a field.
ScreenImage samplePicture() {
  ScreenImage image;
  // Rows 1 to 21 and columns 1 to 78 are the inside of the outer frame, which lies on rows 0 and
  // 22 and columns 0 and 79. This must come before the puts and the inner frame, which replace
  // whole cells, layer included.
  for (int r = 1; r < 22; ++r) {
    for (int c = 1; c < 79; ++c) {
      image.at(r, c).layer = CellLayer::Window;
    }
  }
  frame(image, 0, 0, 22, 79, 0x0E);
  put(image, 0, 2, " メニュ－ ", 0x04, CellLayer::Title);
  put(image, 2, 2, " F2    ファイルの読込／保存 ", 0xE5);
  put(image, 3, 2, "ﾃﾞﾊﾞｲｽ名     27C512");
  put(image, 4, 2, "ﾒｰｶｰ名       日立", 0xC5);
  frame(image, 8, 20, 12, 50, 0x0F);
  put(image, 10, 22, "正常終了  SUM = 1A2B", 0x45);
  put(image, 11, 22, "ﾌｧｲﾙ名     >", 0xE1);
  put(image, 11, 35, "SAMPLE.HEX", 0x01);
  put(image, 24, 0, "F1 ﾍﾙﾌﾟ  F10 終了", 0xE1, CellLayer::Labels);
  put(image, 24, 70, "ＥＮＤ－行", 0xE1, CellLayer::Labels);  // the last full-width pair ends at 79
  // The order is visible, row, column: the field text starts at column 35, so column 37 is its
  // third character. The console reports the same place as X 37, Y 11.
  image.cursor = {true, 11, 37};
  return image;
}

// Reads whole rows of 80 cells, so the buffer must be at least that wide, and the cell at row r,
// column c of the result is at (r - top) * 80 + c. The region's ends are inclusive, hence the - 1:
// top 10 and one row give a region from row 10 to row 10. A failed read is recorded as a test
// failure and the blank cells are still returned.
std::vector<CHAR_INFO> readCells(HANDLE buffer, int top, int rows) {
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows) * kScreenColumns);
  SMALL_RECT region{0, static_cast<SHORT>(top), kScreenColumns - 1,
                    static_cast<SHORT>(top + rows - 1)};
  EXPECT_TRUE(ReadConsoleOutputW(
      buffer, cells.data(), COORD{kScreenColumns, static_cast<SHORT>(rows)}, COORD{0, 0}, &region));
  return cells;
}

// The text of one row of console cells as UTF-8: a character marked as the trailing half of a
// full-width one is left out, as the pair is one character.
std::string rowText(const CHAR_INFO* row) {
  std::wstring text;
  // As trailing halves are dropped, positions in the result no longer match columns once a
  // full-width character has passed. Tests that cut the text with substr do so only where it
  // starts with ASCII.
  for (int c = 0; c < kScreenColumns; ++c) {
    if (row[c].Attributes & COMMON_LVB_TRAILING_BYTE) continue;
    text.push_back(row[c].Char.UnicodeChar);
  }
  return utf8FromWide(text);
}

// The console attribute each cell of a picture must have: its look, and the marks of a
// full-width character's halves.
WORD expectedAttribute(const ScreenImage& image, int r, int c) {
  const ScreenCell& cell = image.at(r, c);
  // The marks are added on top of the colours: the lead half of a character with attribute 0xE1 in
  // a window must have 0x1F | 0x0100 = 0x011F, and its trail half 0x021F. This holds for the
  // Marked form only, so renderers checked with it need markedCells().
  WORD attribute = consoleAttribute(cellLook(cell, true));
  if (cell.kind == CellKind::Lead) attribute |= COMMON_LVB_LEADING_BYTE;
  if (cell.kind == CellKind::Trail) attribute |= COMMON_LVB_TRAILING_BYTE;
  return attribute;
}

// Every row of the screen buffer holds the picture's text and colours.
void expectShows(HANDLE buffer, const ScreenImage& image) {
  const std::vector<CHAR_INFO> cells = readCells(buffer, 0, kScreenRows);
  for (int r = 0; r < kScreenRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const CHAR_INFO* row = cells.data() + r * kScreenColumns;
    // The text comparison sees a full-width character once, through its leading half. The loop
    // below looks at all 80 cells, so a trailing half with a wrong colour or a missing mark is
    // still found.
    EXPECT_EQ(rowText(row), image.utf8Row(r));
    for (int c = 0; c < kScreenColumns; ++c) {
      EXPECT_EQ(row[c].Attributes, expectedAttribute(image, r, c)) << "column " << c;
    }
  }
}

// Fixes the form of full-width characters instead of leaving it to the default of the options.
// rowText and expectedAttribute count on the leading and trailing marks, which the other two forms
// do not set.
ConsoleOptions markedCells() {
  ConsoleOptions options;
  options.wideCells = WideCellForm::Marked;
  return options;
}

TEST(ConsoleCells, TheColoursOfTheAttributesAreThePcTextModes) {
  struct Case {
    const char* what;
    ScreenCell cell;
    WORD attribute;
  };
  const auto text = [](std::uint8_t attr) {
    ScreenCell cell;
    cell.kind = CellKind::Single;
    cell.layer = CellLayer::Window;
    cell.attr = attr;
    return cell;
  };
  ScreenCell yellowFrame;
  yellowFrame.kind = CellKind::Frame;
  yellowFrame.layer = CellLayer::Frame;
  yellowFrame.attr = 0x0E;
  ScreenCell redTitle;
  redTitle.layer = CellLayer::Title;
  redTitle.attr = 0x04;
  // In a console attribute the background is in bits 4 to 7 and the foreground in bits 0 to 3, so
  // 0x1F is bright white (F) on blue (1). The underline is a bit of its own, which makes the
  // underlined case 0x801F.
  const Case cases[] = {
      {"normal: bright white on blue", text(0xE1), 0x1F},
      {"cursor: black on white", text(0xE5), 0x70},
      {"field: black on cyan", text(0x01), 0x30},
      {"marked: black on yellow", text(0xC5), 0x60},
      {"eraser: black on red", text(0x45), 0x40},
      {"underlined", text(0xE9), 0x1F | COMMON_LVB_UNDERSCORE},
      {"frame: bright yellow on blue", yellowFrame, 0x1E},
      {"title: bright white on red", redTitle, 0x4F},
      {"desktop: white on black", ScreenCell{}, 0x07},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(consoleAttribute(cellLook(c.cell, true)), c.attribute) << c.what;
  }
}

TEST(ConsoleCells, FullWidthCharactersTakeTheFormOfTheConsole) {
  ScreenImage image;
  put(image, 0, 0, "日ﾃ");
  struct Case {
    WideCellForm form;
    WCHAR trailCharacter;
    WORD leadMark, trailMark;
  };
  // In all three forms the first cell holds the character itself; they differ in the second cell
  // and the marks. Marked repeats the character with a trailing mark, WineWindow puts a blank
  // there, and WineTerminal a zero-width space (U+200B).
  const Case cases[] = {
      {WideCellForm::Marked, L'日', COMMON_LVB_LEADING_BYTE, COMMON_LVB_TRAILING_BYTE},
      {WideCellForm::WineWindow, L' ', 0, 0},
      {WideCellForm::WineTerminal, 0x200B, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    ConsoleScreen cells{};
    composeConsoleCells(image, FrameStyle::Unicode, c.form, cells);
    EXPECT_EQ(cells[0].Char.UnicodeChar, L'日');
    EXPECT_EQ(cells[0].Attributes, 0x1F | c.leadMark);
    EXPECT_EQ(cells[1].Char.UnicodeChar, c.trailCharacter);
    EXPECT_EQ(cells[1].Attributes, 0x1F | c.trailMark);
    // "日" takes cells 0 and 1, so the half-width "ﾃ" must be in cell 2 whatever the form: a
    // full-width character fills two cells even where its second cell shows nothing.
    EXPECT_EQ(cells[2].Char.UnicodeChar, 0xFF83) << "half-width katakana in one cell";
  }
}

TEST(ConsoleCells, BytesWithoutAOneColumnGlyphAndFramesInEachStyle) {
  ScreenImage image;
  ScreenCell single;
  single.kind = CellKind::Single;
  single.layer = CellLayer::Window;
  single.attr = 0xE1;
  // Each byte is stored as a single cell, even 0x81, which would otherwise begin a pair, so it has
  // no partner to form a character with. Such bytes become '?', while 0x7F has a glyph of its own
  // (U+2302), 0xA0 becomes a blank and 'A' stays as it is.
  const std::uint8_t bytes[] = {0x01, 0x7F, 0x80, 0x81, 0xA0, 0xFD, 'A'};
  const WCHAR shown[] = {L'?', 0x2302, L'?', L'?', L' ', L'?', L'A'};
  for (int i = 0; i < 7; ++i) {
    single.byte = bytes[i];
    image.at(0, i) = single;
  }
  frame(image, 2, 0, 4, 5, 0x0E);
  // Only the corner is made double, so the expectations below also show that the flag works cell
  // by cell: the corner is U+2554 while its right neighbour stays the single line U+2500.
  image.at(2, 0).doubleLine = true;
  ConsoleScreen cells{};
  composeConsoleCells(image, FrameStyle::Unicode, WideCellForm::Marked, cells);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(cells[i].Char.UnicodeChar, shown[i]) << "byte " << i;
  EXPECT_EQ(cells[2 * kScreenColumns].Char.UnicodeChar, 0x2554) << "double top left";
  EXPECT_EQ(cells[2 * kScreenColumns + 1].Char.UnicodeChar, 0x2500);
  EXPECT_EQ(cells[3 * kScreenColumns].Char.UnicodeChar, 0x2502);
  // Both styles must give plain ASCII here, as a console cell cannot switch to a line-drawing set.
  // The double corner has no form of its own in them and becomes '+' like the others.
  for (const FrameStyle style : {FrameStyle::Ascii, FrameStyle::Lines}) {
    composeConsoleCells(image, style, WideCellForm::Marked, cells);
    EXPECT_EQ(cells[2 * kScreenColumns].Char.UnicodeChar, L'+');
    EXPECT_EQ(cells[2 * kScreenColumns + 1].Char.UnicodeChar, L'-');
    EXPECT_EQ(cells[3 * kScreenColumns].Char.UnicodeChar, L'|');
  }
}

TEST(ConsoleCells, TheNoticeWrapsAtTheWidthWithoutSplittingACharacter) {
  // Odd widths make a row of full-width characters end one column short, which is where a
  // character could be split. At 3 columns one character fits in a row, so the nine characters of
  // the notice's first words need nine of the ten rows.
  for (const int columns : {79, 40, 21, 3}) {
    SCOPED_TRACE(columns);
    const int rows = 10;
    const std::vector<CHAR_INFO> cells = tooSmallCells(rows, columns, WideCellForm::Marked);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(rows * columns));
    std::wstring all;
    for (int r = 0; r < rows; ++r) {
      const CHAR_INFO* row = cells.data() + r * columns;
      // A trailing half in the first column or a leading half in the last one would mean that a
      // pair was broken over two rows.
      EXPECT_FALSE(row[0].Attributes & COMMON_LVB_TRAILING_BYTE) << "row " << r;
      EXPECT_FALSE(row[columns - 1].Attributes & COMMON_LVB_LEADING_BYTE) << "row " << r;
      for (int c = 0; c < columns; ++c) {
        if (!(row[c].Attributes & COMMON_LVB_TRAILING_BYTE)) all.push_back(row[c].Char.UnicodeChar);
      }
    }
    std::string text = utf8FromWide(all);
    // The blanks that fill up the rows end up between the characters when the rows are joined: at
    // 3 columns "端末が" reads as "端 末 が ". They are removed so that the search finds the words in
    // one piece.
    std::erase(text, ' ');
    EXPECT_NE(text.find("端末が小さすぎます"), std::string::npos) << text;
  }
  const std::vector<CHAR_INFO> narrow = tooSmallCells(2, 40, WideCellForm::Marked);
  EXPECT_EQ(utf8FromWide(std::wstring{narrow[0].Char.UnicodeChar}), "端");
}

TEST(ConsoleRenderer, DrawsInABufferOfItsOwnAndGivesTheUsersConsoleBack) {
  KVR7_RUN_IN_CONSOLE();
  const HANDLE user = openConsoleFile(L"CONOUT$");
  const HANDLE input = openConsoleFile(L"CONIN$");
  DWORD written = 0;
  WriteConsoleOutputCharacterW(user, L"USER TEXT", 9, COORD{0, 0}, &written);
  // The mode is read before the renderer exists, so it is the user's own and can be compared with
  // the mode after the keyboard is released.
  DWORD userMode = 0;
  ASSERT_TRUE(GetConsoleMode(input, &userMode));

  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  ASSERT_TRUE(renderer.usable()) << renderer.error();
  ASSERT_TRUE(renderer.holdKeyboard());
  DWORD heldMode = 0;
  GetConsoleMode(input, &heldMode);
  EXPECT_EQ(heldMode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u)
      << "Ctrl-C is a key, nothing is echoed";
  EXPECT_NE(heldMode & ENABLE_WINDOW_INPUT, 0u) << "changes of size come as events";

  const ScreenImage picture = samplePicture();
  // The picture is presented while the screen is still closed. The renderer has to keep it and
  // draw it on open(), as nothing is presented again before the buffer is read, neither here nor
  // after the second open().
  renderer.present(picture);
  ASSERT_TRUE(renderer.open()) << renderer.error();
  EXPECT_EQ(renderer.frameStyle(), FrameStyle::Unicode) << renderer.measuredWidth();
  expectShows(renderer.screenBuffer(), picture);
  // The active buffer (what CONOUT$ opens) is the screen's.
  const HANDLE active = openConsoleFile(L"CONOUT$");
  EXPECT_EQ(rowText(readCells(active, 10, 1).data()), picture.utf8Row(10));
  CloseHandle(active);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(renderer.screenBuffer(), &info));
  EXPECT_EQ(info.dwCursorPosition.X, 37);
  EXPECT_EQ(info.dwCursorPosition.Y, 11);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(renderer.screenBuffer(), &cursor);
  EXPECT_TRUE(cursor.bVisible);

  // Closed for a shell and opened again: the user's buffer is shown, then the same picture.
  renderer.close();
  const HANDLE shown = openConsoleFile(L"CONOUT$");
  EXPECT_EQ(rowText(readCells(shown, 0, 1).data()).substr(0, 9), "USER TEXT");
  CloseHandle(shown);
  ASSERT_TRUE(renderer.open());
  expectShows(renderer.screenBuffer(), picture);
  renderer.close();
  // Closing the screen gives the buffer back and this call the input mode, so the mode is compared
  // only after both.
  renderer.releaseKeyboard();
  DWORD after = 0;
  GetConsoleMode(input, &after);
  EXPECT_EQ(after, userMode);
  CloseHandle(input);
  CloseHandle(user);
}

// A picture that changes in two rows is written there only: a cell of the buffer outside the
// changed rectangle keeps what was put there behind the renderer's back.
TEST(ConsoleRenderer, OnlyTheRectangleOfTheChangesIsWritten) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  ScreenImage picture = samplePicture();
  renderer.present(picture);
  ASSERT_TRUE(renderer.open()) << renderer.error();
  const HANDLE buffer = renderer.screenBuffer();
  // The cell under the marker is remembered, as it has to be put back before the whole buffer is
  // compared with the picture.
  CHAR_INFO kept = readCells(buffer, 20, 1)[70];
  CHAR_INFO marker{};
  marker.Char.UnicodeChar = L'#';
  marker.Attributes = 0x0C;
  SMALL_RECT at{70, 20, 70, 20};
  WriteConsoleOutputW(buffer, &marker, COORD{1, 1}, COORD{0, 0}, &at);
  // "立" (columns 17 and 18 of row 4) becomes "京", and "ＡＢ" comes at column 16 of row 5: the
  // rectangle of the changes starts inside "日" (columns 15 and 16 of row 4).
  put(picture, 4, 17, "京", 0xC5);
  // Together the changes cover rows 4 and 5 and columns 16 to 19: "京" takes columns 17 and 18,
  // "ＡＢ" columns 16 to 19. The marker at row 20, column 70 lies well outside.
  put(picture, 5, 16, "ＡＢ");
  renderer.present(picture);
  EXPECT_EQ(readCells(buffer, 20, 1)[70].Char.UnicodeChar, L'#') << "outside the changes";
  // WriteConsoleOutputW stores the rectangle it really wrote in its last argument, so the region
  // is set anew before it is used again.
  at = SMALL_RECT{70, 20, 70, 20};
  WriteConsoleOutputW(buffer, &kept, COORD{1, 1}, COORD{0, 0}, &at);
  expectShows(buffer, picture);
  renderer.close();
}

TEST(ConsoleRenderer, FramesByHandAndByTheMeasuredWidth) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleOptions lines = markedCells();
  lines.frames = FrameStyle::Lines;
  ConsoleRenderer byHand(clock, lines);
  byHand.present(samplePicture());
  ASSERT_TRUE(byHand.open());
  EXPECT_EQ(byHand.frameStyle(), FrameStyle::Ascii) << "the console has no line-drawing set";
  // The title of the picture starts at column 2, so the first two columns of row 0 are still the
  // corner and one piece of the top line.
  EXPECT_EQ(rowText(readCells(byHand.screenBuffer(), 0, 1).data()).substr(0, 2), "+-");
  byHand.close();
  // No frame style is asked for here, so the renderer chooses one from the width it measures when
  // it opens.
  ConsoleRenderer measured(clock, markedCells());
  measured.present(samplePicture());
  ASSERT_TRUE(measured.open());
  // wine and a console with a Western font draw box characters one column wide.
  EXPECT_EQ(measured.measuredWidth(), 1);
  EXPECT_EQ(measured.frameStyle(), frameStyleForWidth(measured.measuredWidth()));
  measured.close();
}

TEST(ConsoleRenderer, ATooSmallWindowShowsTheNoticeAndHoldsTheKeys) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  const ScreenImage picture = samplePicture();
  renderer.present(picture);
  ASSERT_TRUE(renderer.open());
  const HANDLE buffer = renderer.screenBuffer();
  // The window made smaller, and the buffer with it, as the console does when the user makes the
  // window of a buffer as large as it smaller.
  const SMALL_RECT small{0, 0, 59, 19};
  // The window has to shrink before the buffer, as a console refuses a buffer smaller than its
  // window. The rectangle's ends are inclusive, so 0 to 59 and 0 to 19 make 60 by 20.
  ASSERT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &small));
  ASSERT_TRUE(SetConsoleScreenBufferSize(buffer, COORD{60, 20}));
  const HANDLE input = openConsoleFile(L"CONIN$");
  INPUT_RECORD key{};
  key.EventType = KEY_EVENT;
  key.Event.KeyEvent.bKeyDown = TRUE;
  key.Event.KeyEvent.wRepeatCount = 1;
  key.Event.KeyEvent.wVirtualKeyCode = 'A';
  key.Event.KeyEvent.uChar.UnicodeChar = L'a';
  DWORD written = 0;
  WriteConsoleInputW(input, &key, 1, &written);
  // No other call to the renderer comes between the change of size and the reading of the notice,
  // so keyWaiting() alone must be enough to have the new size seen and the notice drawn.
  EXPECT_FALSE(renderer.keyWaiting()) << "keys are held while the notice is shown";
  std::string notice;
  for (int r = 0; r < 4; ++r) {
    // The rows are read here with a width of 60, as readCells asks for 80 columns and this buffer
    // no longer has them. The notice with its size takes 26 columns, so it is not wrapped and its
    // blank can stay in the text searched for.
    std::vector<CHAR_INFO> cells(60);
    SMALL_RECT region{0, static_cast<SHORT>(r), 59, static_cast<SHORT>(r)};
    ReadConsoleOutputW(buffer, cells.data(), COORD{60, 1}, COORD{0, 0}, &region);
    std::wstring text;
    for (const CHAR_INFO& cell : cells) {
      if (!(cell.Attributes & COMMON_LVB_TRAILING_BYTE)) text.push_back(cell.Char.UnicodeChar);
    }
    notice += utf8FromWide(text);
  }
  EXPECT_NE(notice.find("端末が小さすぎます (60x20)"), std::string::npos) << notice;
  // Made large enough again: the screen is back and the key typed meanwhile comes.
  ASSERT_TRUE(SetConsoleScreenBufferSize(buffer, COORD{80, 25}));
  const SMALL_RECT full{0, 0, 79, 24};
  // Growing goes the other way round: the buffer first, then the window, which may not be larger
  // than its buffer.
  ASSERT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &full));
  EXPECT_TRUE(renderer.keyWaiting());
  EXPECT_EQ(renderer.takeKey(), 'a');
  expectShows(buffer, picture);
  renderer.close();
  CloseHandle(input);
}

// The defaults describe a plain key pressed once. A character of 0 stands for a key that types
// nothing, such as F1, and a virtual key of 0 for a character that comes without a key, as from an
// input method.
INPUT_RECORD keyRecord(WORD virtualKey, WCHAR character, DWORD state = 0, bool down = true,
                       WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down ? TRUE : FALSE;
  key.wRepeatCount = repeat;
  key.wVirtualKeyCode = virtualKey;
  key.uChar.UnicodeChar = character;
  key.dwControlKeyState = state;
  return record;
}

TEST(ConsoleRenderer, InputRecordsBecomeThePcKeys) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  renderer.present(samplePicture());
  ASSERT_TRUE(renderer.open());
  const HANDLE input = openConsoleFile(L"CONIN$");
  struct Case {
    const char* what;
    std::vector<INPUT_RECORD> records;
    std::vector<int> codes;
  };
  // The expected bytes are cast to unsigned char in the table, as both bytes of "日" (0x93 0xFA)
  // are above 0x7F and would become negative numbers where char is signed.
  const std::string kanji = sjis("日");
  // A key without a character comes as two codes, 0 and then its scan code, so F1 and F10 give
  // four codes in all. Keys with a character give just that character's code or, when it is
  // full-width, its two bytes.
  const Case cases[] = {
      {"F1 and F10", {keyRecord(VK_F1, 0), keyRecord(VK_F10, 0)}, {0, scan::kF1, 0, scan::kF10}},
      {"Shift-F1", {keyRecord(VK_F1, 0, SHIFT_PRESSED)}, {0, scan::kShiftF1}},
      {"arrows",
       {keyRecord(VK_UP, 0, ENHANCED_KEY), keyRecord(VK_LEFT, 0, ENHANCED_KEY)},
       {0, scan::kUp, 0, scan::kLeft}},
      {"pages, home, end, insert, delete",
       {keyRecord(VK_PRIOR, 0), keyRecord(VK_NEXT, 0), keyRecord(VK_HOME, 0), keyRecord(VK_END, 0),
        keyRecord(VK_INSERT, 0), keyRecord(VK_DELETE, 0)},
       {0, scan::kPgUp, 0, scan::kPgDn, 0, scan::kHome, 0, scan::kEnd, 0, scan::kInsert, 0,
        scan::kDelete}},
      {"Enter, Backspace, Tab",
       {keyRecord(VK_RETURN, L'\r'), keyRecord(VK_BACK, 8), keyRecord(VK_TAB, L'\t')},
       {0x0D, 0x08, 0x09}},
      {"ESC without its character (wine)", {keyRecord(VK_ESCAPE, 0)}, {0x1B}},
      {"Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q are keys",
       {keyRecord('C', 3, LEFT_CTRL_PRESSED), keyRecord('Z', 26, LEFT_CTRL_PRESSED),
        keyRecord('S', 19, LEFT_CTRL_PRESSED), keyRecord('Q', 17, RIGHT_CTRL_PRESSED)},
       {3, 26, 19, 17}},
      {"a character from the input method",
       {keyRecord(0, L'日')},
       {static_cast<unsigned char>(kanji[0]), static_cast<unsigned char>(kanji[1])}},
      {"releases give nothing, a held key repeats",
       {keyRecord('Y', L'y', 0, false), keyRecord('Y', L'y', 0, true, 3)},
       {'y', 'y', 'y'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input, c.records.data(), static_cast<DWORD>(c.records.size()),
                                   &written));
    // Codes are taken until none waits, so that a surplus code shows up as a difference in this
    // case and is not left in the queue for the next one.
    std::vector<int> codes;
    while (renderer.keyWaiting()) codes.push_back(renderer.takeKey());
    EXPECT_EQ(codes, c.codes);
  }
  renderer.close();
  CloseHandle(input);
}

// The console input handle stays signalled while any event waits: the renderer takes them all,
// so that the clock's next sleep sleeps.
TEST(ConsoleRenderer, EventsThatAreNoKeysAreTakenSoThatAWaitSleeps) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  renderer.present(samplePicture());
  ASSERT_TRUE(renderer.open());
  const HANDLE input = openConsoleFile(L"CONIN$");
  // A key release, a change of focus and a menu event: none of them gives a key, but each one
  // alone keeps the input handle signalled.
  INPUT_RECORD records[3] = {keyRecord('A', L'a', 0, false), {}, {}};
  records[1].EventType = FOCUS_EVENT;
  records[1].Event.FocusEvent.bSetFocus = TRUE;
  records[2].EventType = MENU_EVENT;
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input, records, 3, &written));
  const HANDLE watched = handleOfWaitHandle(renderer.waitHandle());
  // A timeout of 0 only asks for the handle's state. It must be signalled before the events are
  // taken and no longer afterwards, or a wait on it would return at once every time.
  EXPECT_EQ(WaitForSingleObject(watched, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(renderer.takeInTyped());
  EXPECT_FALSE(renderer.keyWaiting());
  EXPECT_EQ(WaitForSingleObject(watched, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  renderer.close();
  EXPECT_FALSE(renderer.waitHandle().valid()) << "nothing is watched while the screen is closed";
  CloseHandle(input);
}

// exit() while the screen is shown: the program that ends runs none of the renderer's own code,
// and the console is given back all the same.
TEST(ConsoleRenderer, ExitGivesTheConsoleBack) {
  KVR7_RUN_IN_CONSOLE();
  // The test plays two parts: the program it starts finds this variable set and takes the branch
  // that exits, while the one that started it goes on below. The started program shares the
  // console, so KVR7_RUN_IN_CONSOLE does not send it to another one.
  if (const char* role = std::getenv("KVR7_TEST_EXITING_PROGRAM"); role != nullptr) {
    // Never destroyed: no destructor of the renderer may give the console back first.
    auto* clock = new RealClock;
    auto* renderer = new ConsoleRenderer(*clock, markedCells());
    renderer->holdKeyboard();
    renderer->present(samplePicture());
    renderer->open();
    // A gtest run ends with 0 or 1, so a status of 7 proves that the program got as far as this
    // line.
    std::exit(7);
  }
  const HANDLE input = openConsoleFile(L"CONIN$");
  DWORD userMode = 0;
  GetConsoleMode(input, &userMode);
  const HANDLE user = openConsoleFile(L"CONOUT$");
  DWORD written = 0;
  WriteConsoleOutputCharacterW(user, L"BEFORE", 6, COORD{0, 2}, &written);
  // The same test in a program of its own on this console.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                         wideFromUtf8(std::string(info->test_suite_name()) + "." + info->name());
  // The started program inherits the environment as it is at its start. The variable is removed
  // right after that, so that this process does not look like the exiting program later on.
  SetEnvironmentVariableW(L"KVR7_TEST_EXITING_PROGRAM", L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  SetEnvironmentVariableW(L"KVR7_TEST_EXITING_PROGRAM", nullptr);
  // Half a minute is less than the minute that runCurrentTestInConsole allows, so a program that
  // hangs is reported here before the whole run is ended.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 7u);
  DWORD after = 0;
  GetConsoleMode(input, &after);
  EXPECT_EQ(after, userMode);
  const HANDLE active = openConsoleFile(L"CONOUT$");
  EXPECT_EQ(rowText(readCells(active, 2, 1).data()).substr(0, 6), "BEFORE");
  CloseHandle(active);
  CloseHandle(user);
  CloseHandle(input);
}

TEST(ConsoleRenderer, CtrlBreakEndsTheRunAsTheUserWould) {
  KVR7_RUN_IN_CONSOLE();
  RealClock clock;
  ConsoleRenderer renderer(clock, markedCells());
  renderer.holdKeyboard();
  renderer.present(samplePicture());
  ASSERT_TRUE(renderer.open());
  // The request belongs to the process and not to the renderer, so one left by earlier code would
  // spoil the checks below. It is cleared again at the end for the same reason.
  clearInterruptRequest();
  // The event as the system hands it to the control handler (wine's console sends none:
  // GenerateConsoleCtrlEvent fails there).
  EXPECT_FALSE(noteConsoleInterrupt(CTRL_CLOSE_EVENT)) << "left to the program's own handler";
  EXPECT_FALSE(interruptRequested());
  EXPECT_TRUE(noteConsoleInterrupt(CTRL_BREAK_EVENT));
  ASSERT_TRUE(interruptRequested());
  // No input record was written: the noted interrupt alone makes a key wait, and it arrives as ESC
  // (0x1B).
  EXPECT_TRUE(renderer.keyWaiting());
  EXPECT_EQ(renderer.takeKey(), 0x1B);
  clearInterruptRequest();
  renderer.close();
  renderer.releaseKeyboard();
}

}  // namespace
}  // namespace kvr7::test
