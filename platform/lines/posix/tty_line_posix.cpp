#include "platform/lines/tty_line.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/lines/paced_line.h"
#include "platform/lines/posix/fd_channel.h"
#include "platform/lines/posix/tty_speeds.h"

namespace kvr7 {
namespace {

speed_t speedCode(std::uint32_t baud) {
  return ttySpeedCode(nearestTtySpeed(baud));
}

// ENOTTY / EINVAL: the device has no modem lines (a pseudo-terminal).
bool meansNoModemLines(int err) {
  return err == ENOTTY || err == EINVAL;
}

// The names of a device's owner and group, the number where the name is not known.
std::string userName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

std::string groupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

class TtyLine final : public PacedLine {
 public:
  TtyLine(int fd, const std::string& path, const termios& saved, bool modemLines, int savedModem)
      : PacedLine(std::make_unique<FdChannel>(fd), path),
        fd_(fd),
        saved_(saved),
        current_(saved),
        modemLines_(modemLines),
        savedModem_(savedModem) {}

  ~TtyLine() override { restore(); }

  // Low latency where the driver has it (see requestLowLatency).
  void askLowLatency() { savedSerialFlags_ = requestLowLatency(serialFlags()); }

  Status<void> makeRaw() {
    cfmakeraw(&current_);
    current_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    current_.c_cflag |= CS8 | CREAD | CLOCAL;
    current_.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // One byte is enough for a read; with O_NONBLOCK an empty read is EAGAIN, so a read of
    // nothing at all can only mean the device hung up.
    current_.c_cc[VMIN] = 1;
    current_.c_cc[VTIME] = 0;
    cfsetispeed(&current_, B9600);
    cfsetospeed(&current_, B9600);
    if (tcsetattr(fd(), TCSANOW, &current_) != 0) {
      return Failure{name() + ": cannot set the line up: " + systemReason(errno)};
    }
    return {};
  }

  void setBaud(std::uint32_t baud) override {
    if (failed()) return;
    const speed_t code = speedCode(baud);
    cfsetispeed(&current_, code);
    cfsetospeed(&current_, code);
    if (tcsetattr(fd(), TCSANOW, &current_) != 0) failOnError(errno, "setting the speed");
    // Set at opening by the UART's divisor, so a line in use is always paced.
    setPace(nearestTtySpeed(baud));
  }

  void setModemControl(bool dtr, bool rts) override {
    FdLine::setModemControl(dtr, rts);
    if (failed() || !modemLines_) return;
    setModemBit(TIOCM_DTR, dtr);
    setModemBit(TIOCM_RTS, rts);
  }

 protected:
  bool farEndCts() override {
    if (!modemLines_) return true;
    int bits = 0;
    if (ioctl(fd(), TIOCMGET, &bits) != 0) {
      const int err = errno;
      if (meansNoModemLines(err)) {
        modemLines_ = false;
        return true;
      }
      failOnError(err, "reading CTS");
      return false;
    }
    return (bits & TIOCM_CTS) != 0;
  }

  bool holdsWhileRtsDropped() const override { return !modemLines_; }

  // The kernel takes kilobytes (a pseudo-terminal 20 KB, a UART driver 4 KB, a USB adapter its
  // own FIFO as well); the driver's own count of them where it keeps one (a pseudo-terminal
  // reports none).
  std::optional<std::uint64_t> driverUnsentBytes() override {
    int unsent = 0;
    if (ioctl(fd(), TIOCOUTQ, &unsent) != 0 || unsent < 0) return std::nullopt;
    return static_cast<std::uint64_t>(unsent);
  }

 private:
  // The device's descriptor, owned by the line's channel; its modes and modem lines are set here.
  int fd() const { return fd_; }
  int fd_;
  void setModemBit(int bit, bool on) {
    if (!modemLines_) return;
    if (ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return;
    const int err = errno;
    if (meansNoModemLines(err)) {
      modemLines_ = false;
    } else {
      failOnError(err, "setting the modem lines");
    }
  }

  // Puts back what was found; a device that is gone takes nothing more.
  void restore() {
    if (failed()) return;
    // Gathered bytes still go out with the line's own settings, not the ones put back.
    sendGathered();
    if (modemLines_) {
      int on = savedModem_ & (TIOCM_DTR | TIOCM_RTS);
      int off = ~savedModem_ & (TIOCM_DTR | TIOCM_RTS);
      ioctl(fd(), TIOCMBIS, &on);
      ioctl(fd(), TIOCMBIC, &off);
    }
    tcsetattr(fd(), TCSANOW, &saved_);
    if (savedSerialFlags_) serialFlags().set(*savedSerialFlags_);
    ioctl(fd(), TIOCNXCL);
  }

  SerialFlagsAccess serialFlags() {
    return {[this](int* flags) {
              if (ioctl(fd(), TIOCGSERIAL, &serial_) != 0) return false;
              *flags = serial_.flags;
              return true;
            },
            [this](int flags) {
              serial_.flags = flags;
              return ioctl(fd(), TIOCSSERIAL, &serial_) == 0;
            }};
  }

  termios saved_;
  termios current_;
  bool modemLines_;
  int savedModem_;
  serial_struct serial_{};
  std::optional<int> savedSerialFlags_;
};

}  // namespace

std::optional<int> requestLowLatency(const SerialFlagsAccess& access) {
  int flags = 0;
  if (!access.get || !access.get(&flags)) return std::nullopt;
  if ((flags & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
  if (!access.set || !access.set(flags | ASYNC_LOW_LATENCY)) return std::nullopt;
  return flags;
}

std::string permissionDeniedReason(unsigned mode, const std::string& owner,
                                   const std::string& group) {
  // Joining the group helps only when the group may both read and write the device.
  if ((mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
    return "permission denied; the device is open to group " + group +
           ": join it (sudo usermod -aG " + group + " $USER) and log in again";
  }
  return "permission denied; only " + owner +
         " may read and write the device (no group may): a udev rule can give it to a group "
         "(see 60-kvr7.rules.example in share/doc/kvr7)";
}

std::string ttyOpenReason(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device; is the adapter plugged in? ls /dev/serial/by-id lists the adapters";
    case EACCES:
    case EPERM: {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return "permission denied";
      return permissionDeniedReason(st.st_mode, userName(st.st_uid), groupName(st.st_gid));
    }
    case EBUSY:
    case EWOULDBLOCK:
      return "busy (another program is using the device)";
    case ENOTTY:
      return "not a serial device";
    default:
      return systemReason(err);
  }
}

OpenedLine openTtyLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure{path + ": " + ttyOpenReason(path, errno)};
  auto refuse = [&](int err) {
    Failure failure{path + ": " + ttyOpenReason(path, err)};
    ::close(fd);
    return failure;
  };
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return refuse(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno);
  // Another program that opens the device without the lock is refused by the kernel as well.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) return refuse(errno);
  int modem = 0;
  bool modemLines = true;
  if (ioctl(fd, TIOCMGET, &modem) != 0) {
    if (!meansNoModemLines(errno)) {
      const int err = errno;
      ioctl(fd, TIOCNXCL);
      return refuse(err);
    }
    modemLines = false;
  }
  auto line = std::make_unique<TtyLine>(fd, path, saved, modemLines, modem);
  if (const Status<void> raw = line->makeRaw(); !raw) return Failure{raw.reason()};
  line->askLowLatency();
  return std::unique_ptr<Line>(std::move(line));
}

}  // namespace kvr7
