// A listening TCP socket on 127.0.0.1 on an ephemeral port, non-blocking so
// that an accept loop can wait in poll() with a stop of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zivazedo::test {

// The socket, its port in port; throws std::runtime_error naming who.
inline int ListenOnLoopback(std::uint16_t& port, int backlog, const std::string& who) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error(who + ": cannot listen on a loopback port");
  }
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace zivazedo::test
