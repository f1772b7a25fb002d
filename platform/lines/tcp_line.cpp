// Raw TCP on a connected socket's channel: the far end's speed kept to, no modem lines.
#include "platform/lines/tcp_line.h"

#include <utility>

#include "platform/lines/fd_line.h"
#include "platform/lines/line_pace.h"

namespace kvr7 {
namespace {

class TcpLine final : public FdLine {
 public:
  TcpLine(std::unique_ptr<ByteChannel> channel, const std::string& hostPort)
      : FdLine(std::move(channel), hostPort) {}
  // The far end carries the bytes on at this speed: the line keeps the PC to it.
  void setBaud(std::uint32_t baud) override { pace_.setBaud(baud); }
  bool writeByte(std::uint8_t byte) override {
    const bool taken = FdLine::writeByte(byte);
    if (taken) pace_.sent(nowUs());
    return taken;
  }
  // Raw TCP carries no modem signals: the PC is held back only by the line's own pace.
  bool cts() override { return FdLine::cts() && !pace_.ahead(nowUs()); }

 private:
  LinePace pace_;
};

}  // namespace

std::unique_ptr<Line> tcpLineOn(std::unique_ptr<ByteChannel> channel, const std::string& hostPort) {
  return std::make_unique<TcpLine>(std::move(channel), hostPort);
}

}  // namespace kvr7
