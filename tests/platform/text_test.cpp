// CP932 inside, UTF-8 at the terminal: conversions, code page choice, split characters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"

namespace kvr7 {
namespace {

struct RoundTrip {
  const char* utf8;
  std::string cp932;
};

TEST(Text, ConvertsBothWaysByteExact) {
  const RoundTrip cases[] = {
      {"KVR7C>", "KVR7C>"},
      {"\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86",  // 正常終了
       "\x90\xB3\x8F\xED\x8F\x49\x97\xB9"},
      {"\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3", "\xB1\xB2\xB3"},  // ｱｲｳ half-width katakana
      {"\xEF\xBC\x8D", "\x81\x7C"},                              // － full-width hyphen-minus
      {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", "\x84\xA1\x84\x9F\x84\xA2"},  // ┌─┐
      {"\xE8\xA1\xA8", "\x95\x5C"},  // 表: trail byte 0x5C is not a backslash
      {"a\\b~", "a\\b~"},
      {"\t\x01\x7F\r\n", "\t\x01\x7F\r\n"},  // control characters as they are
  };
  // Each pair is checked in both directions, so only text with an exact way back belongs in the
  // table; a character that turns into ? would fail the second check.
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(sjis(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(utf8FromSjis(c.cp932), c.utf8) << c.utf8;
  }
}

TEST(Text, UnconvertibleInputIsMarkedAndTheRestKept) {
  // The literal is split because a b straight after \x80 would be read as one more hex digit. The
  // four UTF-8 bytes of the character give a single ?, not one for each byte.
  EXPECT_EQ(sjis("a\xF0\x9F\x98\x80"
                 "b"),
            "a?b");                  // an emoji has no CP932 form
  EXPECT_EQ(sjis("x\xFFy"), "x?y");  // not UTF-8 at all
  // 85 40 is a complete pair, so both bytes together become one U+FFFD. The B is a literal of its
  // own because it would otherwise extend the \x40 escape.
  EXPECT_EQ(utf8FromSjis("A\x85\x40"
                         "B"),
            "A\xEF\xBF\xBD"
            "B");                                       // unassigned double byte
  EXPECT_EQ(utf8FromSjis("A\x81"), "A\xEF\xBF\xBD");    // lead byte cut off
  // A space, 0x20, lies below the trail bytes, which start at 0x40, so only the lead byte is
  // replaced and the space is kept.
  EXPECT_EQ(utf8FromSjis("\x81 A"), "\xEF\xBF\xBD A");  // a lead byte before a non-trail byte
}

TEST(Text, DecoderKeepsALeadByteSplitBetweenPieces) {
  const std::string whole = sjis("\xE6\xAD\xA3\xE5\xB8\xB8 OK \xEF\xBD\xB1");  // 正常 OK ｱ
  // whole is 9 bytes: two pairs, four single characters and one half-width katakana. Cuts at 1 and
  // 3 fall inside a pair, where the first call must hold the lead byte back for the second; cuts
  // at 0 and 9 make one piece empty.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    Cp932Decoder decoder;
    std::string out = decoder.decode(whole.substr(0, cut));
    out += decoder.decode(whole.substr(cut));
    EXPECT_EQ(out, utf8FromSjis(whole)) << "cut at " << cut;
  }
  // A trail byte that lies in the lead-byte range is not mistaken for a lead byte.
  Cp932Decoder decoder;
  // Were 0x9F held back as a lead byte at the end of the piece, the character would not come out
  // of this call.
  EXPECT_EQ(decoder.decode("\x88\x9F"), "\xE4\xBA\x9C");  // 亜
}

TEST(Text, ChoosesTheOutputCodepage) {
  struct Case {
    std::vector<std::string> env;
    OutputCodepage expected;
  };
  // The cases fix the order of choice: KVR7_CODEPAGE beats the locale wherever it stands in the
  // list, LC_ALL beats LANG, and an empty LC_ALL counts as not set. A part after @ is ignored, and
  // a charset that is neither UTF-8 nor a Shift_JIS name gives UTF-8.
  const Case cases[] = {
      {{"KVR7_CODEPAGE=932", "LANG=en_US.UTF-8"}, OutputCodepage::Cp932},
      {{"KVR7_CODEPAGE=utf-8", "LANG=ja_JP.SJIS"}, OutputCodepage::Utf8},
      {{"LANG=ja_JP.UTF-8"}, OutputCodepage::Utf8},
      {{"LANG=C.utf8"}, OutputCodepage::Utf8},
      {{"LC_ALL=ja_JP.SJIS", "LANG=ja_JP.UTF-8"}, OutputCodepage::Cp932},
      {{"LC_ALL=", "LC_CTYPE=en_GB.UTF-8@euro", "LANG=C"}, OutputCodepage::Utf8},
      {{"LANG=C"}, OutputCodepage::Utf8},
      {{"LANG=POSIX"}, OutputCodepage::Utf8},
      {{}, OutputCodepage::Utf8},
      {{"LANG=de_DE.ISO-8859-1"}, OutputCodepage::Utf8},
      {{"LANG=ja_JP.Shift_JIS"}, OutputCodepage::Cp932},
      {{"LC_CTYPE=ja_JP.cp932"}, OutputCodepage::Cp932},
      {{"LANG=ja_JP.windows-31j"}, OutputCodepage::Cp932},
      {{"LANG=C", "KVR7_CODEPAGE=utf-8"}, OutputCodepage::Utf8},
  };
  for (const Case& c : cases) {
    FakeEnvironment env(c.env);
    EXPECT_EQ(chooseOutputCodepage(env), c.expected) << (c.env.empty() ? "" : c.env.back());
  }
}

#ifndef _WIN32
// Reads until end of file or an error. On a pipe the end comes only when every write end is
// closed, so the caller closes its own first or this blocks.
std::string readAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

#endif

TEST(Console, FdStreamConvertsForUtf8AndWritesRawForCp932) {
#ifdef _WIN32
  GTEST_SKIP() << "a POSIX pipe";
#else
  for (const OutputCodepage cp : {OutputCodepage::Utf8, OutputCodepage::Cp932}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
      FdOutputStream stream(fds[1], cp);
      const std::string text = sjis("\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86\n");
      // Three bytes are the first pair and the lead byte 0x8F of the second; for UTF-8 the stream
      // must keep that byte until the next write.
      stream.write(text.substr(0, 3));  // splits the second character
      stream.write(text.substr(3));
    }
    ::close(fds[1]);
    const std::string got = readAll(fds[0]);
    ::close(fds[0]);
    if (cp == OutputCodepage::Utf8) {
      EXPECT_EQ(got, "\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86\n");
    } else {
      EXPECT_EQ(got, sjis("\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86\n"));
    }
  }
#endif
}

TEST(Console, FdStreamWritesEverythingOfALargePiece) {
#ifdef _WIN32
  GTEST_SKIP() << "mkstemp and lseek on a POSIX descriptor";
#else
  // mkstemp writes the chosen name over the X's, so the template must be a writable array.
  char path[] = "/tmp/kvr7_console_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string big(1 << 20, 'x');
  FdOutputStream(fd, OutputCodepage::Utf8).write(big);
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(big.size()));
  ::close(fd);
  ::unlink(path);
#endif
}

TEST(Console, RedirectableStreamGoesToTheSinkUntilRestored) {
  CapturedOutputStream normal;
  RedirectableOutputStream con(normal);
  std::string engine;
  con.write("a");
  con.redirect([&](std::string_view s) { engine.append(s); });
  con.write("\x90\xB3");
  con.restore();
  con.write("c");
  EXPECT_EQ(normal.text(), "ac");
  EXPECT_EQ(engine, "\x90\xB3");
}

TEST(Console, FormatPassesCp932Through) {
  EXPECT_EQ(format("%s=%04X %d", "\x90\xB3\x8F\xED", 0xBEEFu, -3), "\x90\xB3\x8F\xED=BEEF -3");
  EXPECT_EQ(format("%s", std::string(5000, 'y').c_str()).size(), 5000u);
  EXPECT_EQ(format("%s", ""), "");
}

}  // namespace
}  // namespace kvr7

namespace kvr7 {
namespace {

TEST(Console, ProgressShowsWhereSomeoneWatchesAndIsClearedWhenItStandsApart) {
  struct Case {
    const char* label;
    bool sink;   // the progress has a place at all
    bool apart;  // that place is not standard output
    std::string shown;
    std::string out;
  };
  // As wide as "Load = 12 line", 14 columns, which also covers the shorter WAIT before it.
  const std::string wipe(14, ' ');
  const Case cases[] = {
      // Standard output is the terminal: the bytes as they always were, in one stream.
      {"standard output", true, false, "", "WAIT\rLoad = 12 line\rOK: Load = 12 line\n"},
      {"the controlling terminal", true, true, "WAIT\rLoad = 12 line\r" + wipe + "\r",
       "OK: Load = 12 line\n"},
      {"nowhere", false, true, "", "OK: Load = 12 line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CapturedOutputStream out, terminal;
    // A null sink stands for no place to show progress; those texts are then dropped and do not
    // fall back to standard output.
    OutputStream* sink = c.sink ? (c.apart ? &terminal : &out) : nullptr;
    ProgressStream progress(sink, c.apart);
    ReportStream report(out, progress);
    progress.write("WAIT\r");
    // Text that ends in a bare CR goes to the progress stream; the finished line goes to out,
    // after the progress has been wiped if it stands apart.
    report.write("Load = 12 line\r");
    report.write("OK: Load = 12 line\n");
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(terminal.text(), c.shown);
  }
}

TEST(Console, ProgressWipedInPlaceNeedsNoSecondClear) {
  CapturedOutputStream out, terminal;
  ProgressStream progress(&terminal, true);
  ReportStream report(out, progress);
  report.write("Save =       1234 line\r");
  report.write("                            \r");  // wiped by the transfer itself
  // The last progress text was all blanks, so the line is already empty and clearing it writes
  // nothing more.
  progress.clearProgress();
  EXPECT_EQ(terminal.text(), "Save =       1234 line\r                            \r");
  // Progress is text that ends in CR alone; CR LF ends an ordinary line.
  EXPECT_TRUE(isProgressText("WAIT\r"));
  EXPECT_FALSE(isProgressText("OK: Save = 4 byte\n"));
  EXPECT_FALSE(isProgressText("A\r\n"));
}

TEST(Console, TheColumnIsKeptForTheLineEditor) {
  struct Case {
    std::string written;
    std::size_t column;
  };
  // In the backspace case ab gives 2, the backspace 1 and c 2 again. In the tab case the tab moves
  // from 1 to the stop at 8, and b makes 9.
  const Case cases[] = {
      {"KVR7C>", 6},
      {"SYSTEM ROM ver1.20\nKVR7C>", 6},
      {"WAIT\r", 0},
      {"\x1b[21mERROR\x1b[m", 5},  // escape sequences take no column
      {"ab\bc", 2},
      {"a\tb", 9},
      {"  Over write [\x83\x41.HEX] ? (Y/N)-->", 32},  // a double-byte character takes two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    CapturedOutputStream inner;
    ColumnTrackingStream tracked(inner);
    tracked.write(c.written);
    EXPECT_EQ(tracked.column(), c.column);
    EXPECT_EQ(inner.text(), c.written);
  }
  // A shell the program ran has left the cursor at the start of a line.
  CapturedOutputStream inner;
  ColumnTrackingStream tracked(inner);
  tracked.write("Type EXIT to return   Kavrin-7");
  // The first text leaves column 30; without this call the prompt's 6 would be added to it, giving
  // 36.
  tracked.cursorAtLineStart();
  tracked.write("KVR7C>");
  EXPECT_EQ(tracked.column(), 6u);
}

}  // namespace
}  // namespace kvr7
