// A TLS front for wire tests: it listens on a loopback address on an
// ephemeral port, makes the TLS handshake with server.pem from TestCertDir(),
// connects to a plain server on 127.0.0.1 and relays the decrypted bytes to
// it and its bytes back, each direction only as fast as the other side takes
// them (a plain server that never reads stalls the TLS client too). When the
// plain server closes, the front ends the TLS stream as its Ending says.
// Its records carry at most 512 bytes each.
// Every connection runs on a thread of its own, with bounded waits; the
// destructor ends them all and joins.
//
//   ScriptedServer plain({{ReadRequest(), HoldOpen()}});
//   TlsFront front(plain.Port());
//   client.PostBody(front.Address("/u"), body);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zivazedo::test {

class TlsFront {
 public:
  enum class Ending {
    closeNotify,    // close_notify, then the TCP close
    partialRecord,  // the first bytes of a record that never comes whole; held open
  };

  explicit TlsFront(std::uint16_t plainPort, Ending ending = Ending::closeNotify,
                    const std::string& listenAddress = "127.0.0.1");
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t Port() const { return port_; }
  // "https://127.0.0.1:<port>" + target (the listening address, "[::1]" say).
  std::string Address(const std::string& target) const;
  // The server name the client sent in its last handshake ("" for none).
  std::string ServerName() const;

 private:
  struct Tls;

  void AcceptLoop();
  void Relay(int client);

  std::uint16_t plainPort_;
  Ending ending_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string authorityHost_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::string serverName_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace zivazedo::test
