#include "sim_server/endpoints_windows.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cwchar>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/windows/wake_event.h"
#include "platform/lines/host_port.h"
#include "sim_server/serve_session.h"

namespace kvr7::sim {
namespace {

std::string socketErrorText() {
  return windowsErrorText(static_cast<unsigned long>(WSAGetLastError()));
}

// The numeric host and port of an address, as joinHostPort shows them.
std::string shownAddress(const sockaddr* address, int length) {
  wchar_t host[NI_MAXHOST] = L"?";
  wchar_t service[NI_MAXSERV] = L"?";
  GetNameInfoW(address, length, host, NI_MAXHOST, service, NI_MAXSERV,
               NI_NUMERICHOST | NI_NUMERICSERV);
  return joinHostPort(utf8FromWide(host), utf8FromWide(service));
}

// Set once, before the handler is installed; read by the handler's thread.
HANDLE endingEvent = nullptr;

// Runs on a thread of its own, as a POSIX signal handler interrupts: it only records (the event)
// and ends the waiter's sleep.  For the console's closing and the system's shutdown the system
// ends the process as soon as the handler returns, so the handler does not return: the serving
// closes its connection and the program ends with its own status first (the system allows a few
// seconds for it).
BOOL WINAPI onConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  SetEvent(endingEvent);
  wakeWaiters();
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    WaitForSingleObject(GetCurrentProcess(), INFINITE);  // signalled only by the process's end
  }
  return TRUE;
}

}  // namespace

bool startWinsock() {
  WSADATA data{};
  if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    std::fprintf(stderr, "kvr7sim: Winsock: %s\n",
                 windowsErrorText(static_cast<unsigned long>(rc)).c_str());
    return false;
  }
  return true;
}

SOCKET openListener(const std::string& hostPort, HANDLE acceptEvent, std::string& shown) {
  const std::optional<HostPort> wanted = listenAddress(hostPort);
  if (!wanted) return INVALID_SOCKET;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  ADDRINFOW* found = nullptr;
  if (const int rc = GetAddrInfoW(wideFromUtf8(wanted->host).c_str(),
                                  wideFromUtf8(wanted->port).c_str(), &hints, &found);
      rc != 0) {
    std::fprintf(stderr, "kvr7sim: %s: %s\n", hostPort.c_str(),
                 windowsErrorText(static_cast<unsigned long>(rc)).c_str());
    return INVALID_SOCKET;
  }
  SOCKET listener = INVALID_SOCKET;
  std::string reason;
  for (ADDRINFOW* ai = found; ai != nullptr && listener == INVALID_SOCKET; ai = ai->ai_next) {
    listener = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
      reason = socketErrorText();
      continue;
    }
    // The port is ours alone: Windows would otherwise let another program bind it beside us.
    // (A port whose last connection lingers is taken again without asking, as SO_REUSEADDR
    // gives it on POSIX.)
    const BOOL exclusive = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    if (bind(listener, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0 ||
        listen(listener, 1) != 0 || WSAEventSelect(listener, acceptEvent, FD_ACCEPT) != 0) {
      reason = socketErrorText();
      closesocket(listener);
      listener = INVALID_SOCKET;
    }
  }
  FreeAddrInfoW(found);
  if (listener == INVALID_SOCKET) {
    std::fprintf(stderr, "kvr7sim: %s: %s\n", hostPort.c_str(), reason.c_str());
    return INVALID_SOCKET;
  }
  sockaddr_storage bound{};
  int length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  wchar_t service[NI_MAXSERV] = L"0";
  GetNameInfoW(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, service, NI_MAXSERV,
               NI_NUMERICSERV);
  shown = joinHostPort(wanted->host, utf8FromWide(service));
  return listener;
}

std::optional<std::string> turnAwayConnection(SOCKET listener) {
  sockaddr_storage from{};
  int length = sizeof from;
  const SOCKET client = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
  if (client == INVALID_SOCKET) return std::nullopt;
  closesocket(client);
  return shownAddress(reinterpret_cast<const sockaddr*>(&from), length);
}

HANDLE consoleEndingEvent() {
  if (endingEvent == nullptr) {
    endingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
  }
  return endingEvent;
}

}  // namespace kvr7::sim
