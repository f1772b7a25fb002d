// A real serial line to the simulator program: kvr7sim serves a pseudo-terminal and the tty line
// opens it by its path.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "background_process.h"
#include "link/link_startup.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/lines/tty_line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {
namespace {

const std::string kSimulator = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim";

// Reads an answer line (to its LF) from the line, waiting on its descriptor.
std::string receiveAnswer(Line& line, int timeoutMs) {
  std::string answer;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    for (int b = line.readByte(); b >= 0; b = line.readByte()) {
      answer.push_back(static_cast<char>(b));
      if (b == '\n') return answer;
    }
    pollfd pfd{fdOfWaitHandle(line.waitHandle()), POLLIN, 0};
    ::poll(&pfd, line.waitHandle().valid() ? 1 : 0, 10);
    line.service(0);
  }
  return answer;
}

TEST(SimulatorOnAPty, AnswersOnOverTheTtyLine) {
  ASSERT_EQ(access(kSimulator.c_str(), X_OK), 0) << kSimulator << " is not built";
  e2e::BackgroundProcess sim;
  ASSERT_TRUE(sim.start({kSimulator, "--pty"}));
  const std::string announced = sim.readLine(5000);
  ASSERT_EQ(announced.rfind("PTY /", 0), 0u) << announced;
  const std::string path = announced.substr(4);

  OpenedLine opened = openTtyLine(path);
  ASSERT_TRUE(opened) << opened.reason();
  auto line = opened.take();
  line->setBaud(9600);
  line->setModemControl(true, true);
  for (const char c : std::string("ON\r\n"))
    ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  const std::string answer = receiveAnswer(*line, 5000);
  ASSERT_GE(answer.size(), 3u) << answer;
  EXPECT_EQ(answer.back(), '\n');
  EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(answer[0])) &&
              std::isxdigit(static_cast<unsigned char>(answer[1])))
      << answer;
  EXPECT_FALSE(line->failed()) << line->failure();

  line.reset();
  const int status = sim.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The whole driver on a real descriptor: the PC model's UART on the tty line, the link's greeting
// of kvr7c (ON, VR, the device status queries) answered by the simulator program, on the real
// clock.
TEST(SimulatorOnAPty, TheLinkGreetsItOverTheTtyLine) {
  ASSERT_EQ(access(kSimulator.c_str(), X_OK), 0) << kSimulator << " is not built";
  e2e::BackgroundProcess sim;
  ASSERT_TRUE(sim.start({kSimulator, "--pty"}));
  const std::string announced = sim.readLine(5000);
  ASSERT_EQ(announced.rfind("PTY /", 0), 0u) << announced;

  OpenedLine opened = openTtyLine(announced.substr(4));
  ASSERT_TRUE(opened) << opened.reason();
  auto line = opened.take();
  RealClock clock;
  NoKeyboard keyboard;
  Pc pc(clock, keyboard);
  pc.wireCom(1, line.get());
  Link link(pc, kKvr7cProfile);
  FakeEnvironment env;
  ASSERT_EQ(startLink(link, false, env, 9600), 1);

  CapturedOutputStream console;
  std::string romVersion;
  DeviceStatusFields status;
  EXPECT_EQ(greetProgrammer(link, romVersion, status, console), result::kOk);
  EXPECT_FALSE(romVersion.empty());
  EXPECT_EQ(console.text(), "WAIT\r");
  closeSerialPort(link);
  EXPECT_FALSE(line->failed()) << line->failure();
  pc.wireCom(1, nullptr);
}

}  // namespace
}  // namespace kvr7
