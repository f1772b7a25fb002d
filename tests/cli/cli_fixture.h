// A kvr7c run in-process: the PC on the virtual clock, a programmer at the other end of COM1
// (a scripted peer that answers command lines, or the simulator), captured output streams,
// standard input from a text and the DOS drive C: in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_loop.h"
#include "cli/controller.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tests/support/temp_directory.h"

namespace kvr7::test {

// A programmer that answers each command line from a table: an exact line first, then its
// two-letter mnemonic, then the defaults of a programmer with a 32-K-byte EPROM selected.  An
// ESC byte is answered like a line "\x1b".  An answer "" sends nothing.
class ScriptedPeer final : public Line {
 public:
  void setBaud(std::uint32_t b) override { baud = b; }
  void setModemControl(bool, bool) override {}
  bool cts() override { return true; }
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;

  // The answer to a line (without CR LF): exact lines win over mnemonics.
  void answer(const std::string& lineOrMnemonic, std::string reply) {
    replies[lineOrMnemonic] = std::move(reply);
  }
  // Lines sent by the PC, in order, without CR LF or LF ("\x1b" for ESC).
  std::vector<std::string> lines;
  // Lines sent after the greeting's ON, VR, US0, US1, US2.
  std::vector<std::string> commandLines() const;
  // True when nothing but greetings (ON, VR, US0, US1, US2) was sent, over any number of runs.
  bool onlyGreetings() const;
  std::map<std::string, std::string> replies;
  // Called for a line before the table: a result is the answer.
  std::function<std::optional<std::string>(const std::string&)> hook;
  // Bytes still to be taken raw (a binary load), and the answer after the last of them.
  std::size_t rawRemaining = 0;
  std::string rawReply;
  std::string rawBytes;
  std::uint32_t baud = 0;

 private:
  std::string replyTo(const std::string& line) const;
  std::string partial_;
  std::deque<std::uint8_t> incoming_;
};

struct CliFixture : ::testing::Test {
  CliFixture();
  ~CliFixture() override;

  // Runs kvr7c with the arguments and standard input; the exit status.
  int run(std::vector<std::string> arguments, std::string standardInput = "");
  // The bytes of a file under the temporary drive C:.
  std::string readFile(const std::string& name) const;
  void writeFile(const std::string& name, const std::string& bytes) const;

  std::string out() const { return outStream.text(); }
  std::string err() const { return errStream.text(); }
  std::string con() const { return conStream.text(); }

  support::TempDirectory scratch{"kvr7c_test"};
  std::filesystem::path dir = scratch.path;
  VirtualClock clock;
  ScriptedKeyboard keyboard{clock};
  ScriptedPeer peer;
  Line* wired = &peer;  // what COM1 is wired to; a test may point it at another line
  Pc pc{clock, keyboard};
  Link link{pc, kKvr7cProfile};
  CapturedOutputStream outStream, errStream, conStream;
  Console console{outStream, errStream, conStream};
  FakeEnvironment env;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<CommandInterpreter> shell;
  StringLineInput input;
  std::unique_ptr<Controller> controller;
  std::vector<int> wiredPorts;
};

// The CP932 form of a UTF-8 text.
std::string cp(std::string_view utf8);

}  // namespace kvr7::test
