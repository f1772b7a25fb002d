#include "platform/lines/rfc2217_line.h"

#include "platform/lines/line_pace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/waiter.h"
#include "platform/lines/tcp_line.h"

namespace kvr7 {
namespace {

// Telnet commands.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
// Telnet options.
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPortOption = 44;
// COM port control commands, client to server (the server answers with the code + 100).
constexpr std::uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4,
                       kSetControl = 5, kSetModemstateMask = 11;
constexpr std::uint8_t kNotifyModemstate = 107;
// Values of the commands above.
constexpr std::uint8_t kParityNone = 1, kOneStopBit = 1;
constexpr std::uint8_t kNoFlowControl = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kModemstateCts = 0x10;

// Received data bytes held by the line before the driver takes them.
constexpr std::size_t kReceivedMax = 4096;
// Bytes to send beyond which a data byte is refused (the socket's own queue is full).
constexpr std::size_t kPendingMax = 64;
// A subnegotiation longer than this is cut (nothing the line listens to is that long).
constexpr std::size_t kSubnegotiationMax = 64;

// Where each side stands on one Telnet option.
struct OptionState {
  bool wantedHere = false;   // this side offers the option (WILL)
  bool wantedThere = false;  // this side asks the server for it (DO)
  bool onHere = false, onThere = false;
  bool askedHere = false, askedThere = false;  // an offer or request is still unanswered
};

enum class ComPortState { pending, accepted, refused };

// What the part of the address after "?" asks for.
struct Rfc2217Options {
  // "cts=ignore": no handshake lines behind the server.  CTS counts as raised, the server reports
  // no modem state, and the PC's RTS stops nobody, so the line itself holds back what arrives
  // while RTS is dropped.
  bool noHandshake = false;
};

// Splits "HOST:PORT?OPTION&OPTION" into the host and port and the options; the reason naming the
// option when one is not known.
Status<void> parseAddress(const std::string& address, std::string& hostPort,
                          Rfc2217Options& options) {
  const std::size_t query = address.find('?');
  hostPort = address.substr(0, query);
  if (query == std::string::npos) return {};
  std::size_t at = query + 1;
  for (;;) {
    const std::size_t end = std::min(address.find('&', at), address.size());
    const std::string option = address.substr(at, end - at);
    if (option == "cts=ignore") {
      options.noHandshake = true;
    } else {
      return Failure{address + ": unknown option \"" + option + "\" (known: cts=ignore)"};
    }
    if (end == address.size()) return {};
    at = end + 1;
  }
}

class Rfc2217Line final : public Line {
 public:
  Rfc2217Line(std::unique_ptr<Line> tcp, const Rfc2217Options& options)
      : tcp_(std::move(tcp)), noHandshake_(options.noHandshake) {
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
      options_[option].wantedHere = options_[option].wantedThere = true;
    }
    options_[kComPortOption].wantedHere = true;
  }

  // Sends the option offers that open the session.
  void offerOptions();
  ComPortState comPort() const { return comPort_; }

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool peerCts() override { return !failed() && farEndCts_; }
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  WaitHandle waitHandle() const override;
  void polled(bool readable) override { tcp_->polled(readable); }
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override;
  void service(std::uint64_t nowUs) override;
  bool failed() const override { return tcp_->failed(); }
  std::string failure() const override { return tcp_->failure(); }

 private:
  enum class Rx { data, iac, option, sub, subIac };

  void takeInput();
  void receive(std::uint8_t byte);
  void negotiate(std::uint8_t verb, std::uint8_t option);
  void subnegotiation();
  void sendCommand(std::uint8_t verb, std::uint8_t option);
  void sendComPort(std::uint8_t code, std::initializer_list<std::uint8_t> value);
  void sendPortSetup();
  void syncPort();
  void pump();
  bool readingHeld() const { return noHandshake_ && rts_.has_value() && !*rts_; }

  std::unique_ptr<Line> tcp_;
  // The server carries data on at the baud rate it was told: the PC is kept to that pace.
  LinePace pace_;
  std::uint64_t nowUs_ = 0;  // the time of the latest service()
  std::array<OptionState, 256> options_{};
  ComPortState comPort_ = ComPortState::pending;
  bool noHandshake_;       // CTS stays raised, a dropped RTS holds reading back
  bool farEndCts_ = true;  // until the server reports otherwise

  // What the UART asks for, and what the server was last told.
  std::optional<std::uint32_t> baud_, sentBaud_;
  std::optional<bool> dtr_, rts_, sentDtr_, sentRts_;

  Rx rx_ = Rx::data;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
  std::deque<std::uint8_t> received_;
  std::deque<std::uint8_t> pending_;  // encoded bytes the socket has not taken yet
};

void Rfc2217Line::offerOptions() {
  const struct {
    std::uint8_t verb, option;
  } offers[] = {{kWill, kComPortOption},
                {kWill, kBinary},
                {kDo, kBinary},
                {kWill, kSuppressGoAhead},
                {kDo, kSuppressGoAhead}};
  for (const auto& offer : offers) {
    OptionState& state = options_[offer.option];
    (offer.verb == kWill ? state.askedHere : state.askedThere) = true;
    sendCommand(offer.verb, offer.option);
  }
}

void Rfc2217Line::setBaud(std::uint32_t baud) {
  baud_ = baud;
  pace_.setBaud(baud);
  syncPort();
}

void Rfc2217Line::setModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  syncPort();
}

bool Rfc2217Line::cts() {
  if (failed()) return false;
  pump();
  return pending_.empty() && tcp_->cts() && farEndCts_ && !pace_.ahead(nowUs_);
}

bool Rfc2217Line::writeByte(std::uint8_t byte) {
  if (failed()) return false;
  if (pending_.size() >= kPendingMax) {
    pump();
    if (pending_.size() >= kPendingMax) return false;
  }
  pending_.push_back(byte);
  if (byte == kIac) pending_.push_back(kIac);
  pace_.sent(nowUs_);
  pump();
  return !failed();
}

// The socket is read at each service (which the PC's clock calls before it waits and the UART
// right before it takes bytes); here only what was taken in is handed out.
int Rfc2217Line::readByte() {
  if (readingHeld() || received_.empty()) return -1;
  const std::uint8_t byte = received_.front();
  received_.pop_front();
  return byte;
}

WaitHandle Rfc2217Line::waitHandle() const {
  // Bytes already taken in are handed out without waiting; held ones are not waited for.
  return received_.empty() && !readingHeld() ? tcp_->waitHandle() : WaitHandle{};
}

// The socket's own line says when it is to be read again while a stream gathers.
std::uint64_t Rfc2217Line::nextServiceUs(std::uint64_t nowUs) const {
  if (received_.empty() && !readingHeld()) return tcp_->nextServiceUs(nowUs);
  return Line::nextServiceUs(nowUs);
}

// The socket's line is serviced before reading (so that it reads afresh) and again after the
// decoder's answers to the server and the data are handed to it (so that they are written).
void Rfc2217Line::service(std::uint64_t nowUs) {
  nowUs_ = std::max(nowUs_, nowUs);
  tcp_->service(nowUs);
  takeInput();
  tcp_->service(nowUs);
}

// Takes what the socket holds through the Telnet decoder, so commands (a CTS report) are seen
// even while the driver is not reading; beyond kReceivedMax the socket's window holds the server.
void Rfc2217Line::takeInput() {
  while (received_.size() < kReceivedMax) {
    const int byte = tcp_->readByte();
    if (byte < 0) break;
    receive(static_cast<std::uint8_t>(byte));
  }
  pump();
}

void Rfc2217Line::receive(std::uint8_t byte) {
  switch (rx_) {
    case Rx::data:
      if (byte == kIac) {
        rx_ = Rx::iac;
      } else {
        received_.push_back(byte);
      }
      break;
    case Rx::iac:
      rx_ = Rx::data;
      if (byte == kIac) {
        received_.push_back(kIac);
      } else if (byte >= kWill) {
        verb_ = byte;
        rx_ = Rx::option;
      } else if (byte == kSb) {
        sub_.clear();
        rx_ = Rx::sub;
      }
      // Any other command (NOP, go-ahead, a stray SE) carries nothing for the line.
      break;
    case Rx::option:
      rx_ = Rx::data;
      negotiate(verb_, byte);
      break;
    case Rx::sub:
      if (byte == kIac) {
        rx_ = Rx::subIac;
      } else if (sub_.size() < kSubnegotiationMax) {
        sub_.push_back(byte);
      }
      break;
    case Rx::subIac:
      if (byte == kIac) {
        if (sub_.size() < kSubnegotiationMax) sub_.push_back(kIac);
        rx_ = Rx::sub;
      } else if (byte == kSe) {
        rx_ = Rx::data;
        subnegotiation();
      } else {
        // A subnegotiation cut short by another command: dropped, the command is taken.
        rx_ = Rx::iac;
        receive(byte);
      }
      break;
  }
}

void Rfc2217Line::negotiate(std::uint8_t verb, std::uint8_t option) {
  OptionState& state = options_[option];
  switch (verb) {
    case kDo:
      if (!state.wantedHere) {
        sendCommand(kWont, option);
        break;
      }
      if (!state.onHere) {
        state.onHere = true;
        if (!state.askedHere) sendCommand(kWill, option);
      }
      state.askedHere = false;
      if (option == kComPortOption && comPort_ != ComPortState::accepted) {
        comPort_ = ComPortState::accepted;
        sendPortSetup();
      }
      break;
    case kDont:
      if (state.onHere) sendCommand(kWont, option);
      state.onHere = state.askedHere = false;
      if (option == kComPortOption) comPort_ = ComPortState::refused;
      break;
    case kWill:
      if (!state.wantedThere) {
        sendCommand(kDont, option);
        break;
      }
      if (!state.onThere) {
        state.onThere = true;
        if (!state.askedThere) sendCommand(kDo, option);
      }
      state.askedThere = false;
      break;
    default:  // kWont
      if (state.onThere) sendCommand(kDont, option);
      state.onThere = state.askedThere = false;
      break;
  }
}

void Rfc2217Line::subnegotiation() {
  if (sub_.size() >= 3 && sub_[0] == kComPortOption && sub_[1] == kNotifyModemstate &&
      !noHandshake_) {
    farEndCts_ = (sub_[2] & kModemstateCts) != 0;
  }
  // Everything else (the server's confirmations, line state reports) changes nothing here.
}

void Rfc2217Line::sendCommand(std::uint8_t verb, std::uint8_t option) {
  for (const std::uint8_t b : {kIac, verb, option}) pending_.push_back(b);
  pump();
}

void Rfc2217Line::sendComPort(std::uint8_t code, std::initializer_list<std::uint8_t> value) {
  for (const std::uint8_t b : {kIac, kSb, kComPortOption, code}) pending_.push_back(b);
  for (const std::uint8_t b : value) {
    pending_.push_back(b);
    if (b == kIac) pending_.push_back(kIac);
  }
  pending_.push_back(kIac);
  pending_.push_back(kSe);
  pump();
}

// The fixed frame and handshake of the server's port, then whatever the UART has set so far.
void Rfc2217Line::sendPortSetup() {
  sendComPort(kSetDatasize, {8});
  sendComPort(kSetParity, {kParityNone});
  sendComPort(kSetStopsize, {kOneStopBit});
  sendComPort(kSetControl, {kNoFlowControl});
  // With CTS ignored the mask is empty: a server that reports by default is told to stop.
  sendComPort(kSetModemstateMask, {noHandshake_ ? std::uint8_t{0} : kModemstateCts});
  syncPort();
}

// Tells the server each setting that differs from what it was last told.
void Rfc2217Line::syncPort() {
  if (comPort_ != ComPortState::accepted || failed()) return;
  if (baud_ && baud_ != sentBaud_) {
    const std::uint32_t b = *baud_;
    sendComPort(kSetBaudrate,
                {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                 static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)});
    sentBaud_ = baud_;
  }
  if (dtr_ && dtr_ != sentDtr_) {
    sendComPort(kSetControl, {*dtr_ ? kDtrOn : kDtrOff});
    sentDtr_ = dtr_;
  }
  if (rts_ && rts_ != sentRts_) {
    sendComPort(kSetControl, {*rts_ ? kRtsOn : kRtsOff});
    sentRts_ = rts_;
  }
}

// Hands the encoded bytes to the socket's line as far as it takes them.
void Rfc2217Line::pump() {
  while (!pending_.empty() && tcp_->writeByte(pending_.front())) pending_.pop_front();
  if (tcp_->failed()) pending_.clear();
}

}  // namespace

OpenedLine openRfc2217Line(const std::string& address, int timeoutMs) {
  std::string hostPort;
  Rfc2217Options options;
  if (const Status<void> parsed = parseAddress(address, hostPort, options); !parsed) {
    return Failure{parsed.reason()};
  }
  OpenedLine tcp = openTcpLine(hostPort, timeoutMs);
  if (!tcp) return tcp;
  auto line = std::make_unique<Rfc2217Line>(tcp.take(), options);
  line->offerOptions();
  // Waits on the socket itself, bounded, as the connection was: the server must have taken COM
  // port control before the driver programs the speed.
  const std::int64_t deadlineMs = monotonicMs() + timeoutMs;
  while (line->comPort() == ComPortState::pending && !line->failed()) {
    // Sends what is gathered (the offers, the answers to the server's requests) before waiting.
    line->service(0);
    if (line->comPort() != ComPortState::pending || line->failed()) break;
    const std::int64_t leftMs = deadlineMs - monotonicMs();
    if (leftMs <= 0) {
      return Failure{hostPort + ": no answer to the COM port control offer within " +
                     std::to_string(timeoutMs) + " ms (not a network serial server?)"};
    }
    const WaitHandle handle = line->waitHandle();
    const std::uint64_t sleepMs = handle.valid() ? static_cast<std::uint64_t>(leftMs) : 1u;
    waitForHandles(handle, WaitHandle{}, sleepMs * 1000u);
  }
  line->service(0);  // the port settings go out before the line is handed over
  if (line->failed()) return Failure{line->failure()};
  if (line->comPort() == ComPortState::refused) {
    return Failure{hostPort + ": the server refuses COM port control"};
  }
  return std::unique_ptr<Line>(std::move(line));
}

}  // namespace kvr7
