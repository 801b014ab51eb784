// A loopback listener that never answers: its accept queue (backlog 0)
// holds one connection that is never accepted, so the kernel drops every
// later SYN and a connect to it hangs as one to a dead host does.
#pragma once

#include <cstdint>
#include <string>

namespace zivazedo::test {

class SilentListener {
 public:
  // Listens on address (a loopback IPv4 or IPv6 literal) and port (0: any),
  // fills the queue and checks that a further connect does not complete
  // within a short wait. Throws std::runtime_error when any of it fails.
  explicit SilentListener(const std::string& address, std::uint16_t port = 0);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  int queued_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zivazedo::test
