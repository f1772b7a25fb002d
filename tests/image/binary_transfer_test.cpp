// Binary transfers against a scripted programmer: raw bytes both ways, the checks before a load,
// RTS while kvr7c writes its blocks, ESC, silence and files that cannot be written.
#include <gtest/gtest.h>

#include <functional>

#include "image/binary_file.h"
#include "image/block_transfer.h"
#include "transfer_fixture.h"

namespace kvr7 {
namespace {

// count bytes that count up from first (no ESC byte among them unless the count reaches it).
std::string pattern(std::size_t count, unsigned first = 0x20) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // Steps of 7 never share a factor with 256, so 256 bytes in a row hold every value once before
    // the ESC swap, and a lost, doubled or shifted byte shows up in a comparison. From 0x20 the
    // bytes run 0x20, 0x27, 0x2E.
    unsigned b = (first + i * 7) & 0xFFu;
    // ESC is the break code on this line and the tests count the ones sent, so it must not turn up
    // as data. Starting from 0x20 the sum first reaches 0x1B at index 109.
    if (b == 0x1B) b = 0x1C;
    bytes[i] = static_cast<char>(b);
  }
  return bytes;
}

TEST_P(ImageTransfer, BinaryLoadSendsTheFileRaw) {
  auto b = bench();
  const std::string data = pattern(300);
  b->writeHostFile("IN.BIN", data);
  // Only kvr7c puts the load offset into the command, in hex; kvr7 sends the length alone.
  const std::string command = kvr7c() ? "LB300,2A\r\n" : "LB300\r\n";
  b->peer.replyAfterLine(1, "01\r\n");
  // The count covers the command as well as the file, so the final status is held until the last
  // data byte is out. Given earlier, it would end the load early.
  b->peer.replyAfterBytes(command.size() + data.size(), "00\r\n");
  auto file = b->open("IN.BIN", FileMode::ReadBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(loadImage(b->link, ImageKind::Binary, *file, 0x2A, &b->console), result::kOk);
  EXPECT_EQ(b->peer.sent, command + data);
  EXPECT_FALSE(file->isOpen());
}

// A progress line appears for each full 1000 bytes, not 1024. 500 bytes give none, and 2345 give
// two before the total. Each ends in a carriage return, so the next overwrites it and the blanks
// wipe the last one.
TEST(Kvr7cBinaryTransfer, LoadProgressCountsThousands) {
  const std::string clear = "                            \r";
  struct Case {
    std::size_t size;
    std::string console;
  };
  for (const Case& c : {Case{500, clear + "OK: Load =    0500 byte\n"},
                        Case{1000, "Load =    1 KByte\r" + clear + "OK: Load =    1000 byte\n"},
                        Case{2345, "Load =    1 KByte\rLoad =    2 KByte\r" + clear +
                                       "OK: Load =    2345 byte\n"}}) {
    SCOPED_TRACE(c.size);
    auto b = std::make_unique<Bench>(Program::Kvr7c);
    b->writeHostFile("IN.BIN", pattern(c.size));
    b->peer.replyAfterLine(1, "01\r\n");
    // The command grows with the digits of the size, so its length is taken from the formatted
    // text: 9 bytes for a size of 500, which puts the final status after byte 509.
    b->peer.replyAfterBytes(format("LB%zu,0\r\n", c.size).size() + c.size, "00\r\n");
    auto file = b->open("IN.BIN", FileMode::ReadBinary);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(loadImage(b->link, ImageKind::Binary, *file, 0, &b->console), result::kOk);
    EXPECT_EQ(b->console.text(), c.console);
  }
}

TEST_P(ImageTransfer, BinaryLoadEndsWithTheProgrammersStatus) {
  // A row gives one way for a load to end. Answers other than success come back as 0x3000 plus the
  // answer read as hex, so 13 gives 0x3013, but 34 comes back bare as a break. For a refused
  // command kvr7 reports just 0x3000, while kvr7c keeps the 05.
  struct Case {
    const char* name;
    std::size_t fileSize;
    std::uint32_t offset;
    // The script is told the command's length because the two programs send different commands,
    // and replies are placed by total bytes sent.
    std::function<void(ScriptedPeer&, std::size_t commandSize)> script;
    ResultCode kvr7Result, kvr7cResult;
    std::size_t bytesSent;  // file bytes that went out
  };
  const auto accept = [](ScriptedPeer& p) { p.replyAfterLine(1, "01\r\n"); };
  const Case cases[] = {
      {"empty file", 0, 0, [](ScriptedPeer&, std::size_t) {}, 0x8000, 0x8000, 0},
      {"offset at the length", 0x100, 0x100, [](ScriptedPeer&, std::size_t) {}, 0x13, 0x13, 0},
      {"not accepted", 16, 0, [](ScriptedPeer& p, std::size_t) { p.replyAfterLine(1, "05\r\n"); },
       0x3000, 0x3005, 0},
      {"status after the second byte", 16, 0,
       [&](ScriptedPeer& p, std::size_t n) {
         accept(p);
         p.replyAfterBytes(n + 2, "13\r\n");
       },
       0x3013, 0x3013, 2},
      {"break in the final answer", 16, 0,
       [&](ScriptedPeer& p, std::size_t n) {
         accept(p);
         p.replyAfterBytes(n + 16, "34\r\n");
       },
       0x34, 0x34, 16},
      {"other final answer", 16, 0,
       [&](ScriptedPeer& p, std::size_t n) {
         accept(p);
         p.replyAfterBytes(n + 16, "30\r\n");
       },
       0x3030, 0x3030, 16},
      {"no final answer", 16, 0, [&](ScriptedPeer& p, std::size_t) { accept(p); }, 0x2000, 0x2000,
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->writeHostFile("IN.BIN", pattern(c.fileSize));
    const std::string command =
        kvr7c() ? format("LB%zu,%X\r\n", c.fileSize, c.offset) : format("LB%zu\r\n", c.fileSize);
    c.script(b->peer, command.size());
    auto file = b->open("IN.BIN", FileMode::ReadBinary);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(loadImage(b->link, ImageKind::Binary, *file, c.offset, &b->console),
              kvr7c() ? c.kvr7cResult : c.kvr7Result);
    // An empty file and an offset at or past the length are refused before anything is sent, so
    // not even the command counts. Both programs share those two codes, so testing kvr7's column
    // serves for either.
    const std::size_t sent = c.kvr7Result == 0x8000 || c.kvr7Result == 0x13 ? 0 : command.size();
    EXPECT_EQ(b->peer.sent.size(), sent + c.bytesSent);
    EXPECT_FALSE(file->isOpen());
  }
}

TEST_P(ImageTransfer, EscapeDuringABinaryLoadBreaksItOff) {
  auto b = bench();
  b->writeHostFile("IN.BIN", pattern(64));
  b->peer.replyAfterLine(1, "01\r\n");
  b->peer.replyToEscape("34\r\n");
  b->pressEscapeAt(0);
  auto file = b->open("IN.BIN", FileMode::ReadBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(loadImage(b->link, ImageKind::Binary, *file, 0), result::kUserBreak);
  // This must stop the test on failure, because back() on an empty string is undefined.
  ASSERT_FALSE(b->peer.sent.empty());
  // ESC as the last byte shows that no file data follows the break. A load sends one ESC, where a
  // save sends two.
  EXPECT_EQ(b->peer.sent.back(), '\x1b');
  EXPECT_EQ(b->peer.escapes, 1);
}

TEST_P(ImageTransfer, BinarySaveWritesEveryByteOfTheRange) {
  struct Case {
    std::uint32_t start, end;
    std::string command;
  };
  for (const Case& c :
       {Case{0, 0xFFFF, "SB0,FFFF\r\n"}, Case{0x7FFF0, 0x7FFFF, "SB7FFF0,7FFFF\r\n"}}) {
    SCOPED_TRACE(c.command);
    auto b = bench();
    // The end address is inclusive: 7FFF0 to 7FFFF is 16 bytes, and 0 to FFFF is 65536.
    const std::string data = pattern(c.end - c.start + 1, 0);
    b->peer.replyAfterLine(1, data);
    auto file = b->open("OUT.BIN", FileMode::WriteBinary);
    ASSERT_NE(file, nullptr);
    // The offset 0x1234 must leave no trace in the command or the file, since raw bytes carry no
    // addresses.
    EXPECT_EQ(saveImage(b->link, ImageKind::Binary, *file, c.start, c.end, 0x1234, &b->console),
              result::kOk);
    EXPECT_EQ(b->peer.sent, c.command);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(b->readHostFile("OUT.BIN"), data);
    if (kvr7c()) {
      EXPECT_NE(b->console.text().find(format("OK: Save = %zu byte\n", data.size())),
                std::string::npos);
    }
  }
}

TEST(Kvr7cBinaryTransfer, SavesInBlocksWithTheProgrammerHeldOff) {
  auto b = std::make_unique<Bench>(Program::Kvr7c);
  b->peer.replyAfterLine(1, pattern(2049));
  auto file = b->open("OUT.BIN", FileMode::WriteBinary);
  ASSERT_NE(file, nullptr);
  // Addresses 0 to 2048 make 2049 bytes, one full 2048-byte block and a single byte over, so the
  // short last block is tested too. The console shows the running total after each.
  ASSERT_EQ(saveImage(b->link, ImageKind::Binary, *file, 0, 2048, 0, &b->console), result::kOk);
  EXPECT_EQ(b->console.text(), "Save = 2048 byte\rSave = 2049 byte\rOK: Save = 2049 byte\n");
  EXPECT_EQ(b->peer.rtsDrops, 2);  // once for each block written
  EXPECT_EQ(b->readHostFile("OUT.BIN"), pattern(2049));
}

// The programmer falls silent after 3000 of 5000 bytes: what arrived stays in the file.
TEST_P(ImageTransfer, BinarySaveThatTimesOutKeepsWhatArrived) {
  auto b = bench();
  b->peer.replyAfterLine(1, pattern(3000));
  auto file = b->open("OUT.BIN", FileMode::WriteBinary);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(saveImage(b->link, ImageKind::Binary, *file, 0, 4999, 0, &b->console),
            result::kReceiveFailed);
  EXPECT_FALSE(file->isOpen());
  // For kvr7c, 3000 bytes are one block of 2048 and 952 still in memory, so the partial block has
  // to be written out before the timeout is returned.
  EXPECT_EQ(b->readHostFile("OUT.BIN"), pattern(3000));
  if (kvr7c()) {
    EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
  }
}

// ESC while the range streams in: ESC twice, the bytes in flight dropped, the confirmation taken.
TEST_P(ImageTransfer, EscapeDuringABinarySaveBreaksItOff) {
  // The result follows the answer to the second ESC: 34 confirms the break, 00 becomes 0x3000, and
  // silence has its own code.
  struct Case {
    const char* name;
    std::string firstAnswer, secondAnswer;
    ResultCode expected;
  };
  for (const Case& c :
       {Case{"confirmed", "34\r\n", "34\r\n", 0x34}, Case{"answered 00", "", "00\r\n", 0x3000},
        Case{"no answer", "", "", kNoBreakAnswer}}) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->peer.replyAfterLine(1, pattern(3000));
    b->peer.replyToEscape(c.firstAnswer);
    b->peer.replyToEscape(c.secondAnswer);
    b->pressEscapeAt(0);
    auto file = b->open("OUT.BIN", FileMode::WriteBinary);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(saveImage(b->link, ImageKind::Binary, *file, 0, 0x7FFF, 0), c.expected);
    // The second ESC goes out even when the first was already answered with 34.
    EXPECT_EQ(b->peer.escapes, 2);
    EXPECT_FALSE(file->isOpen());
    // kvr7 looks at the keyboard after each byte, kvr7c after each block.
    EXPECT_EQ(b->readHostFile("OUT.BIN"), pattern(kvr7c() ? 2048 : 1));
  }
}

// The disk failure is what the caller gets, whatever the programmer says to the break. The range
// of 0x8000 bytes is still streaming when the write fails, so the save has to stop it with the
// same two ESCs as a user break.
TEST_P(ImageTransfer, BinarySaveToAnUnwritableFileIsADiskFailure) {
  struct Case {
    const char* name;
    bool writeProtected;
    const char* escapeAnswer;
  };
  for (const Case c : {Case{"write protected, confirmed", true, "34\r\n"},
                       Case{"write protected, answered 00", true, "00\r\n"},
                       Case{"disk full, no answer", false, ""}}) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->peer.replyAfterLine(1, pattern(0x8000));
    b->peer.replyToEscape("");
    b->peer.replyToEscape(c.escapeAnswer);
    const std::unique_ptr<DosFile> file =
        b->openUnwritable("OUT.BIN", FileMode::WriteBinary, c.writeProtected);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(saveImage(b->link, ImageKind::Binary, *file, 0, 0x7FFF, 0, &b->console),
              result::kDiskFull);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(b->peer.escapes, 2);
    // Only write protection is expected to reach the critical error handler; for the full disk
    // nothing is asserted about it.
    if (c.writeProtected) {
      EXPECT_FALSE(b->criticalErrors.empty());
    }
    if (kvr7c()) {
      EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kvr7
