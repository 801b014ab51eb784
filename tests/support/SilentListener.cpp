/*
 * Creates a listener that takes no further connections: connects to it hang instead of being
 * refused. The constructor binds, listens with a backlog of 0, fills the queue with one connection
 * of its own, and then checks that a second connect does not complete within 300 ms. This checks,
 * rather than assumes, what the system does with that backlog. The constructor throws if the first
 * connect fails or the probe succeeds. Port 0 gets an ephemeral port, read back with getsockname.
 */
#include "SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zivazedo::test {

namespace {

// The socket address for a literal and port, and its length.
socklen_t Fill(const std::string& address, std::uint16_t port, sockaddr_storage& storage) {
  // Only numeric IPv4 or IPv6 literals are accepted; no name is resolved.
  std::memset(&storage, 0, sizeof storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return sizeof(sockaddr_in6);
  }
  throw std::runtime_error("SilentListener: not an IP literal: " + address);
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("SilentListener: " + what + ": " + std::strerror(errno));
}

// Starts a connect to the listener; true when it completed within waitMs.
bool Connects(const sockaddr_storage& to, socklen_t length, int waitMs, int& fd) {
  // The descriptor is left in fd even when the connect does not complete, so the caller must close
  // it.
  fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0) return true;
  if (errno != EINPROGRESS) Fail("connect");
  pollfd entry{fd, POLLOUT, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return false;
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  // SO_ERROR tells whether a connect that became writable actually succeeded.
  return error == 0;
}

}  // namespace

SilentListener::SilentListener(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage;
  socklen_t length = Fill(address, port, storage);
  listener_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Fail("socket");
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    ::close(listener_);
    Fail("bind " + address + ":" + std::to_string(port));
  }
  if (::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::close(listener_);
    Fail("listen");
  }
  port_ =
      ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);

  // The one connection the queue takes; from here on SYNs are dropped.
  const bool queued = Connects(storage, length, 2000, queued_);
  int probe = -1;
  const bool answered = queued && Connects(storage, length, 300, probe);
  // The probe is closed whatever the outcome, because it was only a test.
  if (probe >= 0) ::close(probe);
  if (!queued || answered) {
    ::close(queued_);
    ::close(listener_);
    throw std::runtime_error(queued ? "SilentListener: a connect to the full queue completed"
                                    : "SilentListener: the queue took no connection");
  }
}

SilentListener::~SilentListener() {
  ::close(queued_);
  ::close(listener_);
}

}  // namespace zivazedo::test
