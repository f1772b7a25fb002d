/*
 * Builds the PC-to-programmer line chain on the virtual clock and runs file transfers over it.
 * Reads and servicing pass through EventLine, which fires due actions and releases due bytes
 * before the inner line gets its turn. World owns the chain, and load and save drive it through
 * the opened port.
 */
#include "fault_world.h"

#include <cstdlib>

namespace kvr7::faults {

void EventLine::at(std::uint64_t atUs, std::function<void()> action) {
  events_.push_back({atUs, std::move(action)});
}

void EventLine::inject(std::uint64_t atUs, std::string bytes) {
  pending_.emplace_back(atUs, std::move(bytes));
}

void EventLine::setModemControl(bool dtr, bool rts) {
  // Keeps the PC's real RTS even when the inner line is told it is raised; readByte tests it to
  // hold injected bytes back.
  rts_ = rts;
  inner_.setModemControl(dtr, ignoreRts ? true : rts);
}

int EventLine::readByte() {
  if (!injected_.empty() && (rts_ || ignoreRts)) {
    const auto b = static_cast<std::uint8_t>(injected_.front());
    injected_.erase(injected_.begin());
    return b;
  }
  return inner_.readByte();
}

void EventLine::runDue(std::uint64_t nowUs) {
  for (std::size_t i = 0; i < events_.size();) {
    if (events_[i].atUs <= nowUs) {
      // Moved out and erased before the call, because the action may itself schedule events and
      // reallocate the vector. The index stays put, as the next entry slides into it.
      auto action = std::move(events_[i].action);
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
      action();
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].first <= nowUs) {
      injected_ += pending_[i].second;
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void EventLine::service(std::uint64_t nowUs) {
  nowUs_ = nowUs;
  runDue(nowUs);
  inner_.service(nowUs);
}

World::World(Program program, const SimOptions& simulator, const std::string& faultOptions)
    : ScratchDrive("kvr7-faults"), link(pc, linkProfile(program)) {
  auto simLine = std::make_unique<SimLine>(clock, simulator);
  // Taken before ownership moves into the chain, so the simulator stays reachable behind a fault
  // line.
  sim = simLine.get();
  if (faultOptions.empty()) {
    simOrFault = std::move(simLine);
  } else {
    OpenedLine opened = wrapFaultLine(std::move(simLine), faultOptions, clock);
    simOrFault = opened ? opened.take() : nullptr;
    EXPECT_NE(simOrFault, nullptr) << opened.reason();
    fault = static_cast<FaultLine*>(simOrFault.get());
  }
  events = std::make_unique<EventLine>(*simOrFault);
  pc.wireCom(1, events.get());
  link.port.baseAddress = kCom1Base;
  openSerialPort(link, 1, 9600);
}

World::~World() {
  // The port closes while its line is still wired; COM1 is then detached because events is
  // destroyed before pc.
  closeSerialPort(link);
  pc.wireCom(1, nullptr);
}

void World::powerOffAt(std::uint64_t atUs, std::uint32_t offMs) {
  events->at(atUs, [this, offMs] { programmer().powerCycle(clock.nowUs(), offMs); });
}

ResultCode World::load(ImageKind kind, const std::string& name, std::uint32_t offset) {
  auto file = open(name, loadFileMode(kind));
  if (file == nullptr) return result::kFileError;
  const ResultCode r = loadImage(link, kind, *file, offset, &console);
  file->close();
  return r;
}

ResultCode World::save(ImageKind kind, const std::string& name, std::uint32_t start,
                       std::uint32_t end, std::uint32_t offset) {
  auto file = open(name, saveFileMode(kind));
  if (file == nullptr) return result::kFileError;
  const ResultCode r = saveImage(link, kind, *file, start, end, offset, &console);
  file->close();
  return r;
}

void fillPattern(std::vector<std::uint8_t>& ram, std::uint32_t start, std::uint32_t end,
                 std::uint32_t salt) {
  for (std::uint32_t a = start; a <= end; ++a) {
    // The high-byte term keeps 256-byte pages from repeating: with no salt, address 0 gives 5 and
    // 0x100 gives 6. The caller's ram must already reach past end, which is included.
    ram[a] = static_cast<std::uint8_t>(a * 13 + 5 + salt * 31 + (a >> 8));
  }
}

SimOptions simulator(SimTiming timing, std::vector<SimFault> faults) {
  SimOptions options;
  options.timing = timing;
  options.faults = std::move(faults);
  return options;
}

}  // namespace kvr7::faults
