// The line editor of the prompt: keys from the PC keyboard in, the line and its drawing out.
#include "cli/prompt_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/text.h"

namespace kvr7 {
namespace {

// Keys as the keyboard gives them: a plain key is its code, an extended key 0 and its scan code.
struct Key {
  int code;
  int scanCode = -1;
};
const Key kHome{0, scan::kHome}, kEndKey{0, scan::kEnd}, kLeft{0, scan::kLeft},
    kRight{0, scan::kRight}, kDelete{0, scan::kDelete}, kUp{0, scan::kUp}, kDown{0, scan::kDown},
    kF1{0, scan::kF1}, kF3{0, scan::kF3}, kEnter{13}, kBackspace{8}, kEsc{27}, kCtrlD{4};

std::vector<Key> typed(const std::string& bytes) {
  std::vector<Key> keys;
  for (const char ch : bytes) keys.push_back({static_cast<unsigned char>(ch)});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Editor {
  explicit Editor(bool utf8 = false, std::size_t columns = 80)
      : editor(PromptTerminal{keyboard, clock, echo, [] { return std::size_t{6}; },
                              [columns] { return columns; }, utf8}) {}
  void press(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      keyboard.press(k.code);
      if (k.scanCode >= 0) keyboard.press(k.scanCode);
    }
  }
  // The command line the keys give ("<end>" when they end the input).
  std::string command(const std::vector<Key>& keys) {
    press(keys);
    std::string line;
    return editor.readCommandLine(line) ? line : "<end>";
  }
  VirtualClock clock;
  ScriptedKeyboard keyboard{clock};
  CapturedOutputStream echo;
  PromptEditor editor;
};

TEST(PromptEditor, KeysEditTheLine) {
  struct Case {
    const char* label;
    std::vector<Key> keys;
    std::string line;  // CP932
  };
  const std::string a = "\x82\xA0";  // a double-byte character
  const Case cases[] = {
      {"typed", typed("B0,FF") + std::vector<Key>{kEnter}, "B0,FF"},
      {"Home, Delete", typed("XB0") + std::vector<Key>{kHome, kDelete, kEnter}, "B0"},
      {"Left, insert",
       typed("abd") + std::vector<Key>{kLeft} + typed("c") + std::vector<Key>{kEnter}, "abcd"},
      {"Backspace", typed("abc") + std::vector<Key>{kHome, kRight, kBackspace, kEnter}, "bc"},
      {"Backspace at the start", typed("ab") + std::vector<Key>{kHome, kBackspace, kEnter}, "ab"},
      {"Delete at the end", typed("ab") + std::vector<Key>{kDelete, kEnter}, "ab"},
      {"End",
       typed("ab") + std::vector<Key>{kHome, kEndKey} + typed("c") + std::vector<Key>{kEnter},
       "abc"},
      {"ESC empties the line",
       typed("abc") + std::vector<Key>{kEsc} + typed("x") + std::vector<Key>{kEnter}, "x"},
      {"a double-byte character moves and goes as one",
       typed(a + "b") + std::vector<Key>{kLeft, kLeft, kDelete, kEnter}, "b"},
      {"other control keys and function keys do nothing",
       typed("a\x01\tb") + std::vector<Key>{{0, scan::kF10}, kEnter}, "ab"},
      {"a lone first byte stays as typed", typed("\x85") + std::vector<Key>{kEnter}, "\x85"},
      {"Ctrl-D ends an empty input", {kCtrlD}, "<end>"},
      {"Ctrl-D does nothing in a line", typed("a") + std::vector<Key>{kCtrlD, kEnter}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Editor e;
    EXPECT_EQ(e.command(c.keys), c.line);
    EXPECT_EQ(e.keyboard.remaining(), 0u);
  }
}

TEST(PromptEditor, UpAndDownRecallTheCommandsOfTheRunAndF1F3CopyTheLastOne) {
  Editor e;
  EXPECT_EQ(e.command(typed("B0,FF") + std::vector<Key>{kEnter}), "B0,FF");
  EXPECT_EQ(e.command(typed("T27") + std::vector<Key>{kEnter}), "T27");
  // An answer to a question is no command to recall.
  e.press(typed("y") + std::vector<Key>{kEnter});
  std::string answer;
  ASSERT_TRUE(e.editor.readLine(answer));
  EXPECT_EQ(answer, "y");
  EXPECT_EQ(e.command({kUp, kUp, kEnter}), "B0,FF");
  EXPECT_EQ(e.command({kUp, kUp, kDown, kEnter}), "B0,FF");  // the last one now
  // Down past the newest brings back what was being typed.
  EXPECT_EQ(e.command(typed("C") + std::vector<Key>{kUp, kDown, kEnter}), "C");
  // The template keys copy from the place of the cursor: what was typed stands over the template.
  EXPECT_EQ(e.command(typed("B") + std::vector<Key>{kF1, kF3, kEnter}), "B");
  EXPECT_EQ(e.command({kF1, kEnter}), "B");
  EXPECT_EQ(e.command(typed("SH") + std::vector<Key>{kEnter}), "SH");
  EXPECT_EQ(e.command(typed("L") + std::vector<Key>{kF3, kEnter}), "LH");
  EXPECT_EQ(e.command(typed("X") + std::vector<Key>{kHome, kF1, kEnter}), "L");
  // Each command once in a row, recalled ones too.
  EXPECT_EQ(e.editor.history(),
            (std::vector<std::string>{"B0,FF", "T27", "B0,FF", "C", "B", "SH", "LH", "L"}));
  Editor fresh;
  EXPECT_EQ(fresh.command(typed("D") + std::vector<Key>{kF3, kEnter}), "D");
  EXPECT_EQ(fresh.command(typed("B") + std::vector<Key>{kF1, kF1, kEnter}), "B");
  EXPECT_EQ(fresh.command({kF3, kEnter}), "B");
}

TEST(PromptEditor, ALineHoldsAtMost128CharactersAndRingsForMore) {
  Editor e;
  EXPECT_EQ(e.command(typed(std::string(130, 'a')) + std::vector<Key>{kEnter}),
            std::string(128, 'a'));
  EXPECT_EQ(std::count(e.echo.text().begin(), e.echo.text().end(), '\a'), 2);
  // A double-byte character that does not fit is refused whole.
  Editor d;
  EXPECT_EQ(d.command(typed(std::string(127, 'a') + "\x82\xA0") + std::vector<Key>{kEnter}),
            std::string(127, 'a'));
}

TEST(PromptEditor, Utf8KeysBecomeCodePage932) {
  Editor e(true);
  EXPECT_EQ(e.command(typed("LH あ.hex") + std::vector<Key>{kEnter}), sjis("LH あ.hex"));
  // Bytes that are no UTF-8 stay as they came.
  EXPECT_EQ(e.command(typed("\xC3(\x85") + std::vector<Key>{kEnter}), "\xC3(\x85");
}

TEST(PromptEditor, TheLineIsDrawnWrappedAtTheTerminalsWidth) {
  // The prompt takes 6 of 10 columns: the fourth character fills the first row.
  Editor e(false, 10);
  EXPECT_EQ(e.command(typed("abcde") + std::vector<Key>{kHome, kDelete, kEnter}), "bcde");
  EXPECT_EQ(e.echo.text(),
            "abcd\r\n"          // typed to the end of the row, then on to the next
            "e"                 //
            "\x1b[1A\r\x1b[6C"  // Home: up a row, to the column after the prompt
            "bcde\x1b[J\r\n"    // Delete: the line again, nothing after it, on past the row
            "\x1b[1A\r\x1b[6C"  // the cursor back to its place (row 0, column 6)
            "\x1b[1B\r"         // Enter: to the end of the line (row 1, column 0)
            "\r\n");
}

// A keyboard whose terminal is taken again after a stop once the first keys have been read.
class StoppedAfter final : public Keyboard {
 public:
  StoppedAfter(Keyboard& keys, std::size_t keysBeforeStop) : keys_(keys), left_(keysBeforeStop) {}
  bool keyWaiting() override {
    if (left_ == 0 && retaken_ == 0) retaken_ = 1;
    return keys_.keyWaiting();
  }
  int takeKey() override {
    if (left_ > 0) --left_;
    return keys_.takeKey();
  }
  std::uint64_t terminalRetaken() const override { return retaken_; }

 private:
  Keyboard& keys_;
  std::size_t left_;
  std::uint64_t retaken_ = 0;
};

// After a stop the shell's lines stand on the terminal: the prompt and the line typed so far are
// drawn again from the start of the row, with the cursor where it was in the line; the line goes
// on from there.
TEST(PromptEditor, AfterAStopThePromptAndTheLineAreDrawnAgain) {
  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  StoppedAfter keyboard(keys, 3);
  CapturedOutputStream echo;
  PromptEditor editor(PromptTerminal{keyboard, clock, echo, [] { return std::size_t{6}; },
                                     [] { return std::size_t{80}; }, false,
                                     [] { return std::string("KVR7C>"); }});
  for (const int code : {int{'T'}, int{'7'}, 0, int{scan::kLeft}, int{'2'}, 13}) keys.press(code);
  std::string line;
  ASSERT_TRUE(editor.readCommandLine(line));
  EXPECT_EQ(line, "T27");
  EXPECT_EQ(echo.text(),
            "T7"                           // typed
            "\r\x1b[JKVR7C>T7\x1b[J"       // the terminal taken again: prompt and line
            "\r\x1b[7C"                    // Left, read after the stop
            "\r\x1b[6CT27\x1b[J\r\x1b[8C"  // 2 typed in the line: the line again
            "\r\x1b[9C\r\n");              // Enter
}

}  // namespace
}  // namespace kvr7
