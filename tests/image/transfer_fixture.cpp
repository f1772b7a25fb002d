/*
 * Stands in for the programmer at the far end of the line and sets up a fresh PC and port for each
 * test case. Bytes the PC sends reach writeByte, which records them, counts line feeds and ESCs
 * and moves the scripted replies that have come due into the incoming queue. The constructors hand
 * either the scripted peer or the simulated programmer to start, and the destructor closes the
 * port again.
 */
#include "transfer_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace kvr7 {

std::string programName(const ::testing::TestParamInfo<Program>& info) {
  return info.param == Program::Kvr7 ? "kvr7" : "kvr7c";
}

void PrintTo(Program program, std::ostream* os) {
  *os << (program == Program::Kvr7 ? "kvr7" : "kvr7c");
}

bool ScriptedPeer::writeByte(std::uint8_t byte) {
  sent.push_back(static_cast<char>(byte));
  if (byte == 0x1B) {
    ++escapes;
    if (!escapeReplies_.empty()) {
      queue(escapeReplies_.front());
      escapeReplies_.pop_front();
    }
  }
  if (byte == '\n') ++lineFeeds_;
  // The count has to match exactly, so a trigger added after its count has gone by stays unfired.
  // Erasing it as it fires keeps a line trigger from answering again on each byte before the next
  // line feed.
  for (auto it = triggers_.begin(); it != triggers_.end();) {
    const std::size_t reached = it->byLines ? lineFeeds_ : sent.size();
    if (reached == it->count) {
      queue(it->reply);
      it = triggers_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

Bench::Bench(Program program) : ScratchDrive("kvr7-image"), link(pc, linkProfile(program)) {
  start(peer);
}

Bench::Bench(Program program, const SimOptions& simulator)
    : ScratchDrive("kvr7-image"),
      sim(std::make_unique<SimLine>(clock, simulator)),
      link(pc, linkProfile(program)) {
  start(*sim);
}

void Bench::start(Line& line) {
  pc.wireCom(1, &line);
  link.port.baseAddress = kCom1Base;
  openSerialPort(link, 1, 9600);
}

Bench::~Bench() {
  closeSerialPort(link);
}

std::unique_ptr<DosFile> Bench::openUnwritable(const std::string& name, FileMode mode,
                                               bool writeProtected) {
  if (writeProtected) {
    dos->injectFault(hostFile(name).string(), critical::kWriteProtected, FaultOn::Write);
  } else {
    dos->injectFault(hostFile(name).string(), -1, FaultOn::Write, doserr::kDiskFull);
  }
  return open(name, mode);
}

std::string hexRecord(std::uint16_t address, std::size_t count, std::uint8_t firstByte) {
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(count), address);
  std::string record = field;
  unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFFu);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned b = (firstByte + i) & 0xFFu;
    std::snprintf(field, sizeof field, "%02X", b);
    record += field;
    sum += b;
  }
  // The checksum brings the low byte of the sum to zero: 16 bytes 00 to 0F at address 0 sum to
  // 0x88, giving 78. The outer mask turns 0x100 into 00.
  std::snprintf(field, sizeof field, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
  return record + field;
}

}  // namespace kvr7
