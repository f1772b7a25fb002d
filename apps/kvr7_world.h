// The records of one kvr7 run, built in the one order they need: the PC, the command interpreter
// with the resident window engine's "we" command, the engine client and the screen toolkit, the
// link, DOS, the printer, the frame over them and the state the F1 to F8 screens keep.  What
// differs between the program and its tests is handed in: the clock, the keyboard, the renderer,
// the environment, the output streams and the data directory; the line is wired to a COM port
// when it is known (the program's start-up chooses it, a test has it from the start).
//
// The program's main owns one Kvr7World; every test builds a fresh one.  Nothing here installs
// the engine, opens the screen or the port: the start-up does that as described, and a test does
// what it needs.
#pragma once

#include <string>

#include "engine/renderer.h"
#include "engine/resident.h"
#include "features/feature_state.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/lines/line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "screen/engine_client.h"
#include "screen/frame.h"

namespace kvr7 {

struct Kvr7WorldParts {
  const Environment& env;
  Clock& clock;
  Keyboard& keyboard;
  Renderer& renderer;
  OutputStream& standardOutput;  // shown on the engine's screen while it draws
  OutputStream& standardError;
  OutputStream& terminal;     // the console even when standard output is redirected
  std::string dataDirectory;  // where the search rule looks last
};

struct Kvr7World {
  explicit Kvr7World(const Kvr7WorldParts& parts)
      : out(parts.standardOutput),
        console{out, parts.standardError, parts.terminal},
        pc(parts.clock, parts.keyboard),
        shell(parts.env),
        resident({pc.vectors(), pc.farMemory(), parts.keyboard, parts.clock, parts.renderer, &out,
                  parts.env, parts.standardError}),
        client(pc.vectors(), pc.farMemory(), parts.env),
        screen(client),
        link(pc, kKvr7Profile),
        dos(parts.env, parts.dataDirectory),
        printer(parts.env, &parts.clock),
        frame(link, screen, console, dos, shell) {
    registerEngineCommands(shell, resident);
    frame.printer = &printer;
  }
  ~Kvr7World() {
    pc.wireCom(1, nullptr);
    pc.wireCom(2, nullptr);
  }
  Kvr7World(const Kvr7World&) = delete;
  Kvr7World& operator=(const Kvr7World&) = delete;

  // Wires COM port (1 or 2) to a line that outlives the world (nullptr: nothing connected).
  void wireCom(int port, Line* line) { pc.wireCom(port, line); }

  RedirectableOutputStream out;  // standard output, redirected to the engine while it draws
  Console console;
  Pc pc;
  CommandInterpreter shell;
  ResidentEngine resident;
  EngineClient client;
  Screen screen;
  Link link;
  Dos dos;
  Printer printer;
  Frame frame;
  FeatureState state;
};

}  // namespace kvr7
