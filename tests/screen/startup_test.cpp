// The whole run of kvr7: start-up in order, each failure of start-up, the quit sequence.
#include "screen/startup.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame_harness.h"
#include "screen/message_boxes.h"

namespace kvr7 {
namespace {

using testing::FrameHarness;

// Joins a harness to the StartupParts that runKvr7 takes, so a test changes one thing and runs the
// program. Both callbacks capture this and read windowsAl and wiringError when called: a test may
// set them after construction, but a ProgramRun must not be copied or moved.
struct ProgramRun {
  explicit ProgramRun(std::vector<std::string> env = {}) : h(std::move(env)) {
    h.dir.write("KVR7.DEV", sjis(":32B\nA,27C256,EP,1F\n"));
    parts.wirePort = [this](int port) {
      wiredPort = port;
      // The peer is one line: only the chosen port may take its bytes.
      h.pc.wireCom(1, nullptr);
      // Has to come after port 1 is detached: for port 1 both calls name the same port and the
      // later one must win; for port 2, port 1 stays without a peer.
      h.pc.wireCom(port, &h.peer);
      return wiringError.empty() ? Status<void>() : Status<void>(Failure{wiringError});
    };
    parts.windowsCheck = [this] { return windowsAl; };
  }
  // Queues F10 and y behind whatever the test has queued already. The failure tests call runKvr7
  // directly, as they end before the menu.
  int run(std::vector<std::string> arguments) {
    // The screen is looked at while the program waits for keys; quit at once.
    h.keys.pressExtended(0x44);
    h.keys.press('y');
    return runKvr7(h.frame, parts, arguments);
  }
  std::string out() const { return h.stdoutCapture.text(); }
  std::string err() const { return h.err.text(); }

  FrameHarness h;
  // Stays below h: members are initialised in order of declaration, and this one uses h.env and
  // h.client.
  StartupParts parts{h.env, h.client, {}, {}, {}, {}};
  std::uint8_t windowsAl = 0;
  std::string wiringError;
  int wiredPort = 0;
};

TEST(Startup, NormalRunGreetsShowsTheMenuAndShutsDownInOrder) {
  ProgramRun r;
  EXPECT_EQ(r.run({"X", "-Q"}), 0);
  // The whole conversation is compared, so an added, lost or reordered command fails. No device is
  // reported here, so US1 and US2 are not asked.
  EXPECT_EQ(r.h.peer.lines, (std::vector<std::string>{"ON", "VR", "US0", "BP9600", "OF"}));
  EXPECT_EQ(r.out().rfind("Kavrin-7 controler  DOS/V special version   1.05", 0), 0u);
  EXPECT_NE(r.out().find("Kavrin-7 controler  1.05"), std::string::npos);
  EXPECT_EQ(r.err(), "");
  // The renderer is closed once run returns, so the texts are sought in what was kept while the
  // program waited for keys.
  EXPECT_TRUE(r.h.snapshotShows(" F1    デバイスの選択"));
  EXPECT_TRUE(r.h.snapshotShows("ROMﾊﾞｰｼﾞｮﾝ    V1.20"));
  EXPECT_FALSE(r.h.resident.installed());  // removed at the end
  EXPECT_FALSE(r.h.link.port.open);
  EXPECT_FALSE(r.h.renderer.isOpen());
  EXPECT_EQ(r.wiredPort, 1);
  EXPECT_EQ(r.h.frame.device.selected, 0);  // the programmer has no device selected
  EXPECT_EQ(r.h.frame.directories.loadDrive, "C:");
  EXPECT_EQ(r.h.frame.directories.saveDirectory, "\\");
}

TEST(Startup, SecondPortAndSpeedFromTheOptions) {
  ProgramRun r;
  // The peer has to use the speed asked for, or start-up ends with exit code 1.
  r.h.peer.speed = 19200;
  EXPECT_EQ(r.run({"-s19200", "-p"}), 0);
  EXPECT_EQ(r.wiredPort, 2);
  EXPECT_EQ(r.h.peer.baud, 19200u);
  EXPECT_NE(r.out().find(sjis("RS-232Cスピードを 19200bps に設定します\n")), std::string::npos);
  ASSERT_FALSE(r.h.peer.lines.empty());
  EXPECT_EQ(r.h.peer.lines.front(), "ON");
}

TEST(Startup, DeviceReportedAtStartAndSettingsFileFromPathLoadedThenSent) {
  ProgramRun r({"PATH=C:\\CONF"});
#ifdef _WIN32
  r.h.env.set("PATH", (r.h.dir.path / "CONF").string());  // Windows' PATH names its directories
#endif
  r.h.peer.setAnswer("US0", "00:1F,ABC,X256,00,0\n");
  r.h.dir.write("CONF/KVR7.SET", ":START\n");
  int loads = 0;
  // Takes the place of the real loader: the start 0x200 set here has to come back as BS200, which
  // shows that loading precedes sending.
  r.parts.functions.loadSettings = [&loads](Frame& f) {
    ++loads;
    f.buffer.bufferStart = 0x200;
    return 1;
  };
  EXPECT_EQ(r.run({}), 0);
  EXPECT_EQ(loads, 1);
  // Compared with the plain run, the reported device adds US1 and US2, then TS, BS and TW follow;
  // BP9600 and OF still close the run.
  const std::vector<std::string> expected = {
      "ON", "VR", "US0", "US1", "US2", "TS1F, ABC,X256", "BS200", "TW0", "BP9600", "OF"};
  EXPECT_EQ(r.h.peer.lines, expected);
  EXPECT_EQ(r.h.frame.device.deviceName, "X256");
  EXPECT_EQ(r.h.frame.device.endAddress, 0x7FFFu);
}

// A KVR7.SET that cannot be read is said in a box: the screen and the keyboard exist by then, so
// the box is seen and a key closes it, and the run goes on to the menu.
TEST(Startup, TheSettingsFilesMessageComesOnTheOpenScreen) {
  ProgramRun r;
  r.h.dir.write("KVR7.SET", "");
  bool screenOpenAtLoad = false;
  r.parts.functions.loadSettings = [&](Frame& f) {
    screenOpenAtLoad = r.h.renderer.isOpen();
    pressAnyKey(f, MessageId::SettingsUnreadable);
    return 0;
  };
  // Queued before run adds its own keys; otherwise the box would swallow F10 and only y would
  // reach the menu.
  r.h.keys.press(' ');  // closes the box; F10 and Y follow
  EXPECT_EQ(r.run({}), 0);
  EXPECT_TRUE(screenOpenAtLoad);
  EXPECT_EQ(r.h.peer.lines, (std::vector<std::string>{"ON", "VR", "US0", "BP9600", "OF"}));
}

struct FailureCase {
  const char* name;
  std::function<void(ProgramRun&)> arrange;
  std::vector<std::string> arguments;
  const char* stdoutText;  // UTF-8, "" for none
  // Unlike stdoutText, an empty string is checked here: standard error must then be empty.
  const char* stderrText;
  bool engineStarted;
  bool portOpened;
};

TEST(Startup, EveryFailureEndsWithExitCode1AndTakesBackWhatWasSetUp) {
  // The rows go from early to late failures: engineStarted is true from the missing catalogue on,
  // portOpened only in the last two. When we returns -1 the run ends without a message being
  // required; when it returns 0 but installs nothing, the engine is reported as not found. In the
  // rejected speed row the valid -S9600 does not make up for the -S1200 after it.
  const FailureCase cases[] = {
      {"Windows 3.x",
       [](ProgramRun& r) { r.windowsAl = 3; },
       {},
       "このプログラムは Windows3.1の DOS窓(又はDOSﾌﾟﾛﾝﾌﾟﾄ)では動作しません\nWindows3.1を終了して",
       "",
       false,
       false},
      {"Windows 95",
       [](ProgramRun& r) { r.windowsAl = 4; },
       {},
       "[ｽﾀｰﾄ]-[Windowsの終了]でWindows95を終了し,\n[MS-DOSﾓｰﾄﾞでｺﾝﾋﾟｭｰﾀを再起動する]を行ってから"
       "もう一度実行してください\n",
       "",
       false,
       false},
      {"command interpreter cannot run",
       [](ProgramRun& r) { r.h.shell.registerBuiltin("we", [](std::string_view) { return -1; }); },
       {},
       "",
       "",
       false,
       false},
      {"engine absent",
       [](ProgramRun& r) { r.h.shell.registerBuiltin("we", [](std::string_view) { return 0; }); },
       {},
       "",
       "ウィンドウエンジンが見つかりません",
       false,
       false},
      {"no KVR7.DEV",
       [](ProgramRun& r) { std::filesystem::remove(r.h.dir.path / "KVR7.DEV"); },
       {},
       "KVR7.DEV が見つかりません。\n",
       "",
       true,
       false},
      {"rejected speed",
       [](ProgramRun&) {},
       {"-S9600", "-S1200"},
       "",
       "ボ－レ－ト設定エラ－\n",
       true,
       false},
      {"line cannot be opened",
       [](ProgramRun& r) { r.wiringError = "/dev/ttyS0: No such file"; },
       {},
       "",
       "/dev/ttyS0: No such file\n通信が出来ません\n",
       true,
       false},
      {"programmer switched off",
       [](ProgramRun& r) { r.h.peer.switchedOff = true; },
       {},
       "",
       "通信が出来ません\n",
       true,
       true},
      {"programmer at another speed",
       [](ProgramRun&) {},
       {"-S19200"},
       "",
       "通信が出来ません\n",
       true,
       true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun r;
    c.arrange(r);
    bool installedOnce = false;
    // Looks at the engine just before it is removed. After the run it is absent whether it was
    // never started or started and removed, so the difference has to be caught here; the || keeps
    // a true through a second call.
    r.h.shell.registerBuiltin("we -d", [&r, &installedOnce](std::string_view) {
      installedOnce = installedOnce || r.h.resident.installed();
      return r.h.resident.remove();
    });
    const std::uint64_t start = r.h.clock.nowUs();
    EXPECT_EQ(runKvr7(r.h.frame, r.parts, c.arguments), 1);
    if (*c.stdoutText != '\0') {
      EXPECT_NE(r.out().find(sjis(c.stdoutText)), std::string::npos);
    }
    if (*c.stderrText != '\0') {
      EXPECT_NE(r.err().find(sjis(c.stderrText)), std::string::npos);
    } else {
      EXPECT_EQ(r.err(), "");
    }
    EXPECT_EQ(installedOnce, c.engineStarted);  // started, then removed again
    EXPECT_FALSE(r.h.resident.installed());
    // baud stays 0 unless the port was opened, so it still tells this after the port is closed.
    EXPECT_EQ(r.h.peer.baud != 0, c.portOpened);
    EXPECT_FALSE(r.h.link.port.open);
    EXPECT_FALSE(r.h.renderer.isOpen());
    // Compares characters, not pointers. The row is picked by its name, so renaming it would skip
    // these checks unnoticed.
    if (std::string(c.name) == "programmer switched off") {
      // ON waits out the whole limit of about 12.3 s, and nothing else is asked.
      EXPECT_GE(r.h.clock.nowUs() - start, 12'287'000u);
      EXPECT_EQ(r.h.peer.lines, std::vector<std::string>{"ON"});
    }
  }
}

// With KVR7_HINTS=1 each failure of start-up is followed by its English line; by default (the
// harness switches them off) the described words stand alone, as the test above shows.
TEST(Startup, FailuresAreExplainedInEnglishWhenHintsAreOn) {
  // The two texts are joined and compared with the whole of standard error, so any further output
  // fails a case, and an empty english demands that no hint follows.
  struct Case {
    const char* name;
    std::function<void(ProgramRun&)> arrange;
    std::vector<std::string> arguments;
    std::string described;  // the described words on standard error (UTF-8)
    std::string english;    // what follows them
  };
  const Case cases[] = {
      {"no KVR7.DEV",
       [](ProgramRun& r) { std::filesystem::remove(r.h.dir.path / "KVR7.DEV"); },
       {},
       "",  // the described words go to standard output
       "kvr7: the device catalogue KVR7.DEV was not found; start kvr7 where KVR7.DEV is, or "
       "install the data files\n"},
      {"rejected speed",
       [](ProgramRun&) {},
       {"-S1200"},
       "ボ－レ－ト設定エラ－\n",
       "kvr7: the speed given with -S is not 4800, 9600, 19200 or 38400; give one of 4800, 9600, "
       "19200, 38400\n"},
      {"engine absent",
       [](ProgramRun& r) { r.h.shell.registerBuiltin("we", [](std::string_view) { return 0; }); },
       {},
       "ウィンドウエンジンが見つかりません（割り込み F4H、WENGIN）\n",
       "kvr7: the window engine is not at the interrupt WENGIN names; unset WENGIN or give the "
       "engine's\n"},
      {"programmer switched off, port named",
       [](ProgramRun& r) {
         r.h.peer.switchedOff = true;
         // When set, this function supplies the start of the hint: at 19200, with sendFailed
         // false, it gives "silent at 19200". The next row leaves it unset and gets the general
         // wording.
         r.parts.describeSilentPort = [](const SilentPort& port) {
           return std::string(port.sendFailed ? "sent" : "silent") + " at " +
                  std::to_string(port.baud);
         };
       },
       {"-S19200"},
       "通信が出来ません\n",
       "silent at 19200; check the cable and the power, the port (KVR7_COM1, KVR7_COM2, -P) and "
       "the speed (-S)\n"},
      {"programmer switched off, port not known",
       [](ProgramRun& r) { r.h.peer.switchedOff = true; },
       {},
       "通信が出来ません\n",
       "kvr7: the programmer did not answer at start-up; check the cable and the power, the port "
       "(KVR7_COM1, KVR7_COM2, -P) and the speed (-S)\n"},
      // The line's own English reason is said already.
      {"line cannot be opened",
       [](ProgramRun& r) { r.wiringError = "/dev/ttyS0: No such file"; },
       {},
       "/dev/ttyS0: No such file\n通信が出来ません\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun r({"KVR7_HINTS=1"});
    c.arrange(r);
    EXPECT_EQ(runKvr7(r.h.frame, r.parts, c.arguments), 1);
    EXPECT_EQ(r.err(), sjis(c.described) + c.english);
  }
}

TEST(Startup, DialogDirectoriesComeFromTheCurrentDirectory) {
  FrameHarness h;
  std::filesystem::create_directories(h.dir.path / "WORK");
  std::string drive, directory;
  // Both strings are overwritten at each call. The root gives a single backslash and C:\WORK gives
  // \WORK\, so the directory ends in a backslash in both cases.
  splitCurrentDirectory(h.dos, drive, directory);
  EXPECT_EQ(drive, "C:");
  EXPECT_EQ(directory, "\\");
  ASSERT_TRUE(h.dos.changeDirectory("C:\\WORK"));
  splitCurrentDirectory(h.dos, drive, directory);
  EXPECT_EQ(drive, "C:");
  EXPECT_EQ(directory, "\\WORK\\");
}

TEST(Startup, OptionsAreReadLeftToRightAndTheLastSpeedCounts) {
  CapturedOutputStream out, err, con;
  Console console{out, err, con};
  StartOptions options;
  // Words that are no known option are passed over. Each speed is announced as it is read, so 4800
  // is printed although 38400 replaces it.
  EXPECT_TRUE(readOptions({"-s4800", "nothing", "-x", "-S38400", "-P"}, options, console));
  EXPECT_EQ(options.baudRate, 38400);
  EXPECT_TRUE(options.useSecondPort);
  EXPECT_EQ(out.text(), sjis("RS-232Cスピードを 4800bps に設定します\n"
                             "RS-232Cスピードを 38400bps に設定します\n"));
  // 75136 is 65536 + 9600: cut to 16 bits it would pass for the accepted speed 9600, so it has to
  // be refused by its full value.
  for (const char* bad : {"-S1200", "-S", "-S75136", "-Sfast"}) {
    StartOptions o;
    EXPECT_FALSE(readOptions({bad}, o, console)) << bad;
  }
}

}  // namespace
}  // namespace kvr7
