/*
 * Plays the programmer's side of the serial line and wires it to a controller running in the test
 * process. Bytes the PC writes are gathered into lines; each finished line is recorded and its
 * answer queued at once, and the PC then drains that queue byte by byte. The constructor builds
 * the DOS drive, shell and controller around the fixture's members, while the peer is attached
 * only when the controller asks for a port. Tests therefore set up replies, hooks and files before
 * they call run.
 */
#include "cli_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/base/text.h"
#include "tests/support/file_contents.h"

namespace kvr7::test {

namespace {

const std::map<std::string, std::string>& defaultReplies() {
  static const std::map<std::string, std::string> replies = {
      {"ON", "00\r\n"},        {"VR", "00:1.20\r\n"},     {"US0", "00:27,ABC,X256,00,0\r\n"},
      {"US1", "00:07FFF\r\n"}, {"US2", "00:00000,0\r\n"}, {"\x1b", "34\r\n"},
  };
  return replies;
}

bool isGreeting(const std::string& line) {
  return line == "ON" || line == "VR" || line == "US0" || line == "US1" || line == "US2";
}

}  // namespace

bool ScriptedPeer::writeByte(std::uint8_t byte) {
  // Raw bytes skip line assembly, so an LF or ESC inside binary data neither ends a line nor gets
  // an answer. The reply is queued only after the last byte.
  if (rawRemaining > 0) {
    rawBytes.push_back(static_cast<char>(byte));
    if (--rawRemaining == 0) {
      for (char ch : rawReply) incoming_.push_back(static_cast<std::uint8_t>(ch));
    }
    return true;
  }
  std::string complete;
  // ESC counts as a request only between lines; within a started line it is kept as an ordinary
  // byte.
  if (byte == 0x1B && partial_.empty()) {
    complete = "\x1b";
  } else {
    // Command lines end in CR LF; file lines of a load go out with the file's LF alone.
    if (byte != '\n') {
      partial_.push_back(static_cast<char>(byte));
      return true;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    complete = partial_;
    partial_.clear();
  }
  lines.push_back(complete);
  for (char ch : replyTo(complete)) incoming_.push_back(static_cast<std::uint8_t>(ch));
  return true;
}

int ScriptedPeer::readByte() {
  if (incoming_.empty()) return -1;
  const int b = incoming_.front();
  incoming_.pop_front();
  return b;
}

std::string ScriptedPeer::replyTo(const std::string& line) const {
  if (hook) {
    // An empty string from the hook is still an answer, one that sends nothing; only an empty
    // optional goes on to the table.
    if (std::optional<std::string> hooked = hook(line)) return *hooked;
  }
  if (auto it = replies.find(line); it != replies.end()) return it->second;
  const std::string mnemonic = line.substr(0, 2);
  if (auto it = replies.find(mnemonic); it != replies.end()) return it->second;
  if (auto it = defaultReplies().find(line); it != defaultReplies().end()) return it->second;
  return "00\r\n";
}

std::vector<std::string> ScriptedPeer::commandLines() const {
  // Stops at the first line that is no greeting, so the US0 to US2 sent again after TS27 stay in
  // the result.
  std::size_t first = 0;
  while (first < lines.size() && first < 5 && isGreeting(lines[first])) ++first;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
}

bool ScriptedPeer::onlyGreetings() const {
  return std::all_of(lines.begin(), lines.end(), isGreeting);
}

CliFixture::CliFixture() {
  // The drive must be in the environment before Dos is built from it.
  env.set("KVR7_DRIVES", "C=" + dir.string());
  env.set("KVR7_HINTS", "0");  // the described reports alone, unless a test asks
  dos = std::make_unique<Dos>(env, "");
  // DOS starts on the drive of the host's working directory, which on Windows is a drive of
  // its own: these tests start on C:.
  dos->setCurrentDrive('C');
  shell = std::make_unique<CommandInterpreter>(env);
  controller = std::make_unique<Controller>(link, console, *dos, *shell, input, env);
  controller->wirePort = [this](int port) {
    wiredPorts.push_back(port);
    // Reads wired at the time of the call, so a test can point it elsewhere until the run starts.
    pc.wireCom(port, wired);
    return Status<void>();
  };
  controller->keyboardPresent = true;
}

CliFixture::~CliFixture() {
  pc.wireCom(1, nullptr);
  pc.wireCom(2, nullptr);
}

int CliFixture::run(std::vector<std::string> arguments, std::string standardInput) {
  input.append(standardInput);
  return runKvr7c(*controller, arguments);
}

std::string CliFixture::readFile(const std::string& name) const {
  return support::readFile(dir / name);
}

void CliFixture::writeFile(const std::string& name, const std::string& bytes) const {
  support::writeFile(dir / name, bytes);
}

std::string cp(std::string_view utf8) {
  return sjis(utf8);
}

}  // namespace kvr7::test
