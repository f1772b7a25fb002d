// Raw TCP on a connected socket's channel: the far end's speed kept to, no modem lines.
#include "platform/lines/tcp_line.h"

#include <utility>

#include "platform/lines/paced_line.h"

namespace kvr7 {
namespace {

// Raw TCP carries no modem signals: the PC is held back only by the line's own pace.
class TcpLine final : public PacedLine {
 public:
  TcpLine(std::unique_ptr<ByteChannel> channel, const std::string& hostPort)
      : PacedLine(std::move(channel), hostPort) {}
  // The far end carries the bytes on at this speed: the line keeps the PC to it.
  void setBaud(std::uint32_t baud) override { setPace(baud); }
};

}  // namespace

std::unique_ptr<Line> tcpLineOn(std::unique_ptr<ByteChannel> channel, const std::string& hostPort) {
  return std::make_unique<TcpLine>(std::move(channel), hostPort);
}

}  // namespace kvr7
