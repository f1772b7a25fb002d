/*
 * Puts the window engine behind an interrupt vector and takes it out again. install maps a small
 * code stub, creates the engine and sets the vector last; remove undoes these steps in reverse.
 * runCommand picks one of them from its argument text, and the result is 0 on success and 1
 * otherwise.
 */
#include "engine/resident.h"

#include <cctype>
#include <string>

namespace kvr7 {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// The jump itself takes two bytes, so its distance of 7 lands at offset 9, the IRET, and the
// signature starts at kSignatureOffset.
ResidentEngine::ResidentEngine(EngineServices services) : services_(services) {
  // JMP SHORT over the signature, NOP, "WENGIN", then IRET where the jump lands.
  code_ = {0xEB, 0x07, 0x90, 'W', 'E', 'N', 'G', 'I', 'N', 0xCF};
}

ResidentEngine::~ResidentEngine() {
  if (installed()) remove();
}

int ResidentEngine::install() {
  if (installed()) {
    services_.messages.write("we: the window engine is already resident\n");
    return 1;
  }
  // The number is kept so that remove works on the same vector.
  interrupt_ = findEngineInterrupt(services_.env);
  codeAddress_ = services_.memory.map(code_.data(), code_.size());
  if (codeAddress_.isNull()) {
    services_.messages.write("we: no memory left for the window engine\n");
    return 1;
  }
  engine_ = std::make_unique<WindowEngine>(services_.memory, services_.keyboard, services_.clock,
                                           services_.renderer, services_.console);
  previous_ = services_.vectors.get(interrupt_);
  WindowEngine* engine = engine_.get();
  services_.vectors.set(interrupt_,
                        {codeAddress_, [engine](Registers& r) { engine->handleInterrupt(r); }});
  return 0;
}

int ResidentEngine::remove() {
  if (!installed()) {
    services_.messages.write("we: the window engine is not resident\n");
    return 1;
  }
  // Restoring previous_ over a later handler would cut that handler off, so removal is refused.
  if (services_.vectors.get(interrupt_).address != codeAddress_) {
    services_.messages.write(format(
        "we: interrupt %02X has been taken over; the window engine stays resident\n", interrupt_));
    return 1;
  }
  // The vector goes back first, because its handler holds a bare pointer to the engine destroyed
  // below.
  services_.vectors.set(interrupt_, previous_);
  previous_ = {};
  engine_.reset();  // closes drawing first when the engine is still open
  services_.memory.unmap(code_.data());
  codeAddress_ = {};
  return 0;
}

int ResidentEngine::runCommand(std::string_view arguments) {
  const std::string_view a = trim(arguments);
  if (a.empty()) return install();
  // Exactly two characters must remain after trimming, so "-d x" shows the usage text.
  if (a.size() == 2 && (a[0] == '-' || a[0] == '/') && (a[1] == 'd' || a[1] == 'D')) {
    return remove();
  }
  services_.messages.write(
      "usage: we      install the window engine\n"
      "       we -d   remove it (also: we /d)\n");
  return 1;
}

void registerEngineCommands(CommandInterpreter& interpreter, ResidentEngine& resident) {
  interpreter.registerBuiltin(
      "we", [&resident](std::string_view arguments) { return resident.runCommand(arguments); });
}

}  // namespace kvr7
