// Intel HEX and Motorola S transfers against a scripted programmer: the exact bytes on the wire,
// the statuses that end a load or a save, ESC, and files that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "image/block_transfer.h"
#include "image/intel_hex.h"
#include "image/motorola_s.h"
#include "image/transfer_steps.h"
#include "transfer_fixture.h"

namespace kvr7 {
namespace {

std::size_t lineFeeds(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Replaces every LF by CR LF: a text file as DOS keeps it on disk.
std::string onDisk(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string kEnd = ":00000001FF";
const std::string kRec0 = hexRecord(0x0000, 16);
const std::string kRec1 = hexRecord(0x0010, 16, 0x10);
const std::string kRec2 = hexRecord(0x0020, 16, 0x20);
const std::string kSHeader = "S00600004844521B";
const std::string kS1 = "S1130000000102030405060708090A0B0C0D0E0F74";
const std::string kS2 = "S1130010101112131415161718191A1B1C1D1E1F64";
const std::string kS9 = "S9030000FC";
const std::string kS2Wide = "S20801000001020304EC";    // 24-bit address 0x010000
const std::string kS3Wide = "S3090010000001020304DC";  // 32-bit address 0x00100000

TEST(RecordRules, EndRecordsAndSLinePreparation) {
  EXPECT_TRUE(isIntelHexEndRecord(":00000001FF"));
  EXPECT_FALSE(isIntelHexEndRecord(kRec0.c_str()));
  EXPECT_FALSE(isIntelHexEndRecord(":0000"));  // too short to hold a record type
  for (const char* end : {"S70500000000FA", "S804000000FB", "S9030000FC"}) {
    EXPECT_TRUE(isMotorolaSEndRecord(end)) << end;
  }
  EXPECT_FALSE(isMotorolaSEndRecord(kS1.c_str()));
  EXPECT_FALSE(isMotorolaSEndRecord(kSHeader.c_str()));

  struct Case {
    const char* in;
    const char* out;  // nullptr: nothing to send
  };
  for (const Case c : {Case{"S9030000FC\n", "S9030000FC\r\n"}, Case{"S9030000FC", "S9030000FC\r\n"},
                       Case{"\n", nullptr}, Case{"", nullptr}}) {
    char line[kLineBufferSize] = {};
    std::snprintf(line, sizeof line, "%s", c.in);
    EXPECT_EQ(prepareMotorolaSLine(line), c.out != nullptr) << c.in;
    if (c.out != nullptr) {
      EXPECT_STREQ(line, c.out);
    }
  }
}

// The confirmation of a break is told from a status line or the tail of a record cut short, and
// the line looked at is left as it came, for the look that follows.
TEST(RecordRules, BreakConfirmationReadsTheLineOnly) {
  struct Case {
    const char* line;
    bool confirmation;
  };
  for (const Case c :
       {Case{"34", true}, Case{":34", true}, Case{"\n34:00", true}, Case{"34:0001", true},
        Case{"00:0001", false}, Case{":034", true}, Case{"S934", true}, Case{":00000001FF", false},
        Case{"S9030000FC", false}, Case{"", false}}) {
    char line[kLineBufferSize] = {};
    std::snprintf(line, sizeof line, "%s", c.line);
    EXPECT_EQ(isBreakConfirmation(line), c.confirmation) << c.line;
    EXPECT_STREQ(line, c.line);
  }
}

TEST_P(ImageTransfer, RecordLoadsSendTheLinesByTheKindsRules) {
  struct Case {
    const char* name;
    ImageKind kind;
    std::string file;  // bytes on disk
    std::string wire;  // what follows the command line on the wire
  };
  const std::string rec32 = hexRecord(0x0100, 32);
  const std::string rec255 = hexRecord(0x0200, 255);
  const Case cases[] = {
      {"hex LF", ImageKind::IntelHex, kRec0 + "\n" + kRec1 + "\n" + kEnd + "\n",
       kRec0 + "\n" + kRec1 + "\n" + kEnd + "\n"},
      {"hex CR LF", ImageKind::IntelHex, onDisk(kRec0 + "\n" + kEnd + "\n"),
       kRec0 + "\n" + kEnd + "\n"},
      {"hex end record alone", ImageKind::IntelHex, kEnd + "\n", kEnd + "\n"},
      {"hex last line without line end", ImageKind::IntelHex, kRec0 + "\n" + kEnd,
       kRec0 + "\n" + kEnd + "\n"},
      {"hex 32 and 255 byte records", ImageKind::IntelHex,
       rec32 + "\n" + rec255 + "\n" + kEnd + "\n", rec32 + "\n" + rec255 + "\n" + kEnd + "\n"},
      {"S LF", ImageKind::MotorolaS, kSHeader + "\n" + kS1 + "\n" + kS9 + "\n",
       kSHeader + "\r\n" + kS1 + "\r\n" + kS9 + "\r\n"},
      {"S CR LF", ImageKind::MotorolaS, onDisk(kS1 + "\n" + kS9 + "\n"),
       kS1 + "\r\n" + kS9 + "\r\n"},
      {"S empty line passed over", ImageKind::MotorolaS, kS1 + "\n\n" + kS9 + "\n",
       kS1 + "\r\n" + kS9 + "\r\n"},
      // Files as tools write them without a start address: the end record matching the widest
      // data records follows the last line.
      {"S1 without an end record", ImageKind::MotorolaS, kSHeader + "\n" + kS1 + "\n" + kS2 + "\n",
       kSHeader + "\r\n" + kS1 + "\r\n" + kS2 + "\r\n" + kS9 + "\r\n"},
      {"S2 without an end record", ImageKind::MotorolaS, kS1 + "\n" + kS2Wide + "\n",
       kS1 + "\r\n" + kS2Wide + "\r\n" + "S804000000FB\r\n"},
      {"S3 without an end record", ImageKind::MotorolaS, kS3Wide + "\n" + kS1 + "\n",
       kS3Wide + "\r\n" + kS1 + "\r\n" + "S70500000000FA\r\n"},
      {"S header alone", ImageKind::MotorolaS, kSHeader + "\n", kSHeader + "\r\n" + kS9 + "\r\n"},
      {"S ended by the end-of-file mark", ImageKind::MotorolaS,
       onDisk(kS1 + "\n") + "\x1A" + kS2 + "\r\n", kS1 + "\r\n" + kS9 + "\r\n"},
      // The programmer has ended the load with the end record: nothing after it goes out.
      {"S lines after the end record", ImageKind::MotorolaS,
       kS1 + "\n" + kS9 + "\nGARBAGE\n" + kS2 + "\n", kS1 + "\r\n" + kS9 + "\r\n"},
      {"hex lines after the end record", ImageKind::IntelHex,
       kRec0 + "\n" + kEnd + "\n\nGARBAGE\n" + kRec1 + "\n", kRec0 + "\n" + kEnd + "\n"},
      {"hex end-of-file mark after the end record", ImageKind::IntelHex,
       onDisk(kRec0 + "\n" + kEnd + "\n") + "\x1A\x1A", kRec0 + "\n" + kEnd + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->writeHostFile("IN.TXT", c.file);
    b->peer.replyAfterLine(1, "01\r\n");
    b->peer.replyAfterLine(1 + lineFeeds(c.wire), "00\r\n");
    auto file = b->open("IN.TXT", loadFileMode(c.kind));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(loadImage(b->link, c.kind, *file, 0x10000, &b->console), result::kOk);
    const std::string command = std::string("L") + kindLetter(c.kind) + "10000\r\n";
    EXPECT_EQ(b->peer.sent, command + c.wire);
    EXPECT_FALSE(file->isOpen());
  }
}

// A file that holds no image, or a HEX file that stops before its end record, would leave the
// programmer waiting for records: it is stopped with ESC at once and the load is a format error.
TEST_P(ImageTransfer, RecordFilesWithoutAWholeImageEndTheLoadAtOnce) {
  struct Case {
    const char* name;
    ImageKind kind;
    std::string file;
    std::string wire;  // the lines that went out before the ESC
  };
  const Case cases[] = {
      {"hex empty", ImageKind::IntelHex, "", ""},
      {"hex only the end-of-file mark", ImageKind::IntelHex, "\x1A", ""},
      {"hex without its end record", ImageKind::IntelHex, kRec0 + "\n" + kRec1 + "\n",
       kRec0 + "\n"},
      {"hex cut short by the end-of-file mark", ImageKind::IntelHex,
       onDisk(kRec0 + "\n") + "\x1A" + kEnd + "\r\n", ""},
      {"S empty", ImageKind::MotorolaS, "", ""},
      {"S blank lines only", ImageKind::MotorolaS, "\r\n\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->writeHostFile("IN.TXT", c.file);
    b->peer.replyAfterLine(1, "01\r\n");
    b->peer.replyToEscape("34\r\n");
    auto file = b->open("IN.TXT", loadFileMode(c.kind));
    ASSERT_NE(file, nullptr);
    const std::uint64_t startUs = b->clock.nowUs();
    EXPECT_EQ(loadImage(b->link, c.kind, *file, 0, &b->console), result::kFormatError);
    EXPECT_LT(b->clock.nowUs() - startUs, 1'000'000u) << "the load waited for an answer";
    const std::string command = std::string("L") + kindLetter(c.kind) + "0\r\n";
    EXPECT_EQ(b->peer.sent, command + c.wire + "\x1B");
    EXPECT_FALSE(file->isOpen());
  }
}

TEST_P(ImageTransfer, RecordLoadProgressBelongsToKvr7cAlone) {
  struct Case {
    ImageKind kind;
    std::string file;
    std::string console;
  };
  const std::string clear = "                            \r";
  const Case cases[] = {
      {ImageKind::IntelHex, kRec0 + "\n" + kEnd + "\n",
       "Load = 1 line\rLoad = 2 line\r" + clear + "OK: Load = 2 line\n"},
      {ImageKind::MotorolaS, kS1 + "\n" + kS9 + "\n",
       "Load =          1 line\rLoad =          2 line\r" + clear + "OK: Load =          2 line\n"},
  };
  for (const Case& c : cases) {
    auto b = bench();
    b->writeHostFile("IN.TXT", c.file);
    b->peer.replyAfterLine(1, "01\r\n");
    b->peer.replyAfterLine(3, "00\r\n");
    auto file = b->open("IN.TXT", loadFileMode(c.kind));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(loadImage(b->link, c.kind, *file, 0, &b->console), result::kOk);
    EXPECT_EQ(b->console.text(), kvr7c() ? c.console : "") << kindLetter(c.kind);
  }
}

// A four-line file; the programmer's answers are scripted by the number of lines it has seen
// (the command line is line 1).
TEST_P(ImageTransfer, RecordLoadEndsWithTheProgrammersStatus) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    ResultCode kvr7Result, kvr7cResult;
    std::size_t linesSent;  // file lines that went out
  };
  const Case cases[] = {
      {"not accepted", [](ScriptedPeer& p) { p.replyAfterLine(1, "05\r\n"); }, 0x3000, 0x3005, 0},
      {"no acceptance", [](ScriptedPeer&) {}, 0x2000, 0x2000, 0},
      {"checksum error after the third line",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(4, "30\r\n");
       },
       0x30, 0x30, 3},
      {"outside the buffer after the first line",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(2, "13\r\n");
       },
       0x13, 0x13, 1},
      {"other status in the middle",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(3, "12\r\n");
       },
       0x3012, 0x3012, 2},
      {"checksum error in the final answer",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(5, "30\r\n");
       },
       0x30, 0x30, 4},
      {"break in the final answer",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(5, "34\r\n");
       },
       0x34, 0x34, 4},
      {"other final answer",
       [](ScriptedPeer& p) {
         p.replyAfterLine(1, "01\r\n");
         p.replyAfterLine(5, "07\r\n");
       },
       0x3007, 0x3007, 4},
      {"no final answer", [](ScriptedPeer& p) { p.replyAfterLine(1, "01\r\n"); }, 0x2000, 0x2000,
       4},
  };
  const std::string hexFile = kRec0 + "\n" + kRec1 + "\n" + kRec2 + "\n" + kEnd + "\n";
  const std::string sFile = kSHeader + "\n" + kS1 + "\n" + kS2 + "\n" + kS9 + "\n";
  for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, kindLetter(kind)) + " " + c.name);
      auto b = bench();
      b->writeHostFile("IN.TXT", kind == ImageKind::IntelHex ? hexFile : sFile);
      c.script(b->peer);
      auto file = b->open("IN.TXT", loadFileMode(kind));
      ASSERT_NE(file, nullptr);
      const ResultCode r = loadImage(b->link, kind, *file, 0, &b->console);
      EXPECT_EQ(r, kvr7c() ? c.kvr7cResult : c.kvr7Result);
      EXPECT_EQ(lineFeeds(b->peer.sent), 1 + c.linesSent);
      EXPECT_EQ(b->peer.escapes, 0);
      if (kvr7c()) {
        EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
      }
    }
  }
}

TEST_P(ImageTransfer, HexLineWithoutRecordMarkStopsTheLoad) {
  auto b = bench();
  b->writeHostFile("IN.HEX", kRec0 + "\n\n" + kRec1 + "\n" + kEnd + "\n");
  b->peer.replyAfterLine(1, "01\r\n");
  b->peer.replyToEscape("34\r\n");
  auto file = b->open("IN.HEX", FileMode::ReadText);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(loadImage(b->link, ImageKind::IntelHex, *file, 0), result::kFormatError);
  // The first record went out; the programmer is told to stop instead of waiting for more.
  EXPECT_EQ(b->peer.sent, "LH0\r\n" + kRec0 + "\n\x1b");
}

TEST_P(ImageTransfer, EscapeDuringARecordLoadBreaksItOff) {
  struct Case {
    const char* escapeAnswer;
    ResultCode expected;
  };
  for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
    for (const Case c : {Case{"34\r\n", 0x34}, Case{"00\r\n", 0x3000}, Case{"", 0x2000}}) {
      SCOPED_TRACE(std::string(1, kindLetter(kind)) + " answer " + c.escapeAnswer);
      auto b = bench();
      b->writeHostFile("IN.TXT", kind == ImageKind::IntelHex ? kRec0 + "\n" + kEnd + "\n"
                                                             : kS1 + "\n" + kS9 + "\n");
      b->peer.replyAfterLine(1, "01\r\n");
      b->peer.replyToEscape(c.escapeAnswer);
      b->pressEscapeAt(0);
      auto file = b->open("IN.TXT", loadFileMode(kind));
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(loadImage(b->link, kind, *file, 0), c.expected);
      EXPECT_EQ(lineFeeds(b->peer.sent), 2u);  // the command line and the first record
      EXPECT_EQ(b->peer.escapes, 1);
    }
  }
}

TEST_P(ImageTransfer, RecordSavesWriteEachRecordUpToTheEndRecord) {
  struct Case {
    ImageKind kind;
    std::string command;
    std::string stream;  // what the programmer sends
    std::string file;    // the file's text, before DOS adds the CRs
  };
  const std::string ext = ":020000040007F3";
  const std::string top = hexRecord(0xFFF0, 16);
  const std::string s2 = "S21407FFF0000102030405060708090A0B0C0D0E0F7D";
  const Case cases[] = {
      {ImageKind::IntelHex, "SH7FFF0,7FFFF,0\r\n", ext + "\r\n" + top + "\r\n" + kEnd + "\r\n",
       ext + "\n" + top + "\n" + kEnd + "\n"},
      // Lines after the end record are no longer the file's business.
      {ImageKind::MotorolaS, "SS7FFF0,7FFFF,0\r\n",
       kSHeader + "\n" + s2 + "\n" + "S804000000FB\n" + kS1 + "\n",
       kSHeader + "\n" + s2 + "\n" + "S804000000FB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kindLetter(c.kind));
    auto b = bench();
    b->peer.replyAfterLine(1, c.stream);
    auto file = b->open("OUT.TXT", saveFileMode(c.kind));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(saveImage(b->link, c.kind, *file, 0x7FFF0, 0x7FFFF, 0, &b->console), result::kOk);
    EXPECT_EQ(b->peer.sent, c.command);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(b->readHostFile("OUT.TXT"), onDisk(c.file));
    const std::string progress =
        "Save =          1 line\rSave =          2 line\r"
        "Save =          3 line\rOK: Save =          3 line\n";
    EXPECT_EQ(b->console.text(), kvr7c() ? progress : "");
  }
}

TEST_P(ImageTransfer, RecordSaveSendsTheOffset) {
  auto b = bench();
  b->peer.replyAfterLine(1, kEnd + "\r\n");
  auto file = b->open("OUT.HEX", FileMode::WriteText);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(saveImage(b->link, ImageKind::IntelHex, *file, 0, 0xFF, 0x10), result::kOk);
  EXPECT_EQ(b->peer.sent, "SH0,FF,10\r\n");
}

TEST_P(ImageTransfer, RecordSaveEndsAtAStatusLineOrAMissingLine) {
  struct Case {
    const char* name;
    std::string stream;
    ResultCode expected;
    std::string file;
  };
  const Case cases[] = {
      {"checksum error after two records", kRec0 + "\r\n" + kRec1 + "\r\n30\r\n" + kEnd + "\r\n",
       0x30, kRec0 + "\n" + kRec1 + "\n"},
      {"status at once", "13\r\n", 0x3013, ""},
      {"stream stops", kRec0 + "\r\n", 0x2000, kRec0 + "\n"},
      {"nothing at all", "", 0x2000, ""},
      {"line longer than a record can be", std::string(600, 'A') + "\r\n", 0x2000, ""},
      // A byte damaged on the way back: the record no longer sums to its checksum, or its count
      // no longer fits its length.  It is not written, and the save is no success.
      {"record damaged after one record",
       kRec0 + "\r\n" + kRec1.substr(0, 20) + (kRec1[20] == '0' ? "1" : "0") + kRec1.substr(21) +
           "\r\n" + kEnd + "\r\n",
       0x30, kRec0 + "\n"},
      {"record cut short", kRec0.substr(0, kRec0.size() - 2) + "\r\n" + kEnd + "\r\n", 0x30, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    b->peer.replyAfterLine(1, c.stream);
    auto file = b->open("OUT.HEX", FileMode::WriteText);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(saveImage(b->link, ImageKind::IntelHex, *file, 0, 0x1F, 0, &b->console), c.expected);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(b->readHostFile("OUT.HEX"), onDisk(c.file));
    if (kvr7c()) {
      EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
    }
  }
}

// ESC after the first record: the records still in flight (one far longer than a status line,
// one whose byte count reads like the status 34) are passed over until the confirmation, which
// may follow the first character of a record already on the wire.  A break is never reported as
// success.
TEST_P(ImageTransfer, EscapeDuringARecordSaveBreaksItOff) {
  struct Case {
    const char* name;
    std::string escapeAnswer;
    ResultCode expected;
  };
  const std::string inFlight = hexRecord(0x0100, 255) + "\r\n" + hexRecord(0x01FF, 0x34) + "\r\n";
  const Case cases[] = {
      {"confirmed", inFlight + "34\r\n", 0x34},
      {"confirmed after a record's first character", ":34\r\n", 0x34},
      {"confirmed after an S record's first character", "S34\r\n", 0x34},
      {"confirmed after a record's last digits", "7A34\r\n", 0x34},
      {"answered 00", inFlight + "00\r\n", 0x3000},
      {"answered 12", "12\r\n", 0x12},
      {"records only", inFlight, kNoBreakAnswer},
      {"no answer", "", kNoBreakAnswer},
  };
  for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, kindLetter(kind)) + " " + c.name);
      auto b = bench();
      const std::string first = kind == ImageKind::IntelHex ? kRec0 : kS1;
      b->peer.replyAfterLine(1,
                             first + "\r\n" + (kind == ImageKind::IntelHex ? kRec1 : kS2) + "\r\n");
      b->peer.replyToEscape(c.escapeAnswer);
      b->pressEscapeAt(0);
      auto file = b->open("OUT.TXT", saveFileMode(kind));
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(saveImage(b->link, kind, *file, 0, 0x1FFF, 0), c.expected);
      EXPECT_EQ(b->peer.escapes, 1);
      EXPECT_FALSE(file->isOpen());
      EXPECT_EQ(b->readHostFile("OUT.TXT"), first + "\r\n");
    }
  }
}

// A file that cannot be written: the programmer is stopped and the save reports the disk failure,
// whatever the abort brought back; the critical-error handler has run for a device condition.
TEST_P(ImageTransfer, RecordSaveToAnUnwritableFileIsADiskFailure) {
  struct Case {
    const char* name;
    bool writeProtected;  // else the disk is full
    const char* escapeAnswer;
  };
  for (const Case c : {Case{"write protected, confirmed", true, "34\r\n"},
                       Case{"write protected, answered 00", true, "00\r\n"},
                       Case{"disk full, no answer", false, ""}}) {
    SCOPED_TRACE(c.name);
    auto b = bench();
    std::string stream;
    for (std::uint16_t a = 0; a < 0x4000; a += 0x20) stream += hexRecord(a, 32) + "\r\n";
    b->peer.replyAfterLine(1, stream + kEnd + "\r\n");
    b->peer.replyToEscape(c.escapeAnswer);
    const std::unique_ptr<DosFile> file =
        b->openUnwritable("OUT.HEX", FileMode::WriteText, c.writeProtected);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(saveImage(b->link, ImageKind::IntelHex, *file, 0, 0x3FFF, 0, &b->console),
              result::kDiskFull);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(b->peer.escapes, 1);
    if (c.writeProtected) {
      EXPECT_EQ(b->criticalErrors, std::vector<int>{critical::kWriteProtected});
    }
    if (kvr7c()) {
      EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
    }
  }
}

// A short file whose only write happens when it is closed still never reports success.
TEST_P(ImageTransfer, RecordSaveWhoseCloseFailsIsADiskFailure) {
  auto b = bench();
  b->peer.replyAfterLine(1, kRec0 + "\r\n" + kEnd + "\r\n");
  b->dos->injectFault(b->hostFile("OUT.HEX").string(), critical::kWriteFault, FaultOn::Write);
  auto file = b->open("OUT.HEX", FileMode::WriteText);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(saveImage(b->link, ImageKind::IntelHex, *file, 0, 0xF, 0, &b->console),
            result::kDiskFull);
  EXPECT_FALSE(b->criticalErrors.empty());
  if (kvr7c()) {
    EXPECT_EQ(b->console.text().find("OK:"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ImageTransfer,
                         ::testing::Values(Program::Kvr7, Program::Kvr7c), programName);

}  // namespace
}  // namespace kvr7
