// An HTTP proxy for tests on 127.0.0.1 (ephemeral port) that records the
// head of every request it receives. It forwards a request in absolute form
// ("GET http://portal.example:PORT/x HTTP/1.1") to its origin, one request per
// connection, and opens CONNECT tunnels; or it refuses every request with
// 403, 407 or 502, cuts the connection after reading the head, or holds it
// without an answer.
//
// It reaches loopback only: the names it is told (and "localhost") stand for
// 127.0.0.1, and so do loopback literals; any other host gets 502. So a test
// can give its portal a name that only this proxy resolves, which a web
// engine never sends past a proxy the way it does a loopback address.
//
// Every wait is bounded; the destructor ends all connections and joins
// every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zivazedo::test {

class RecordingProxy {
 public:
  // hold: reads the head and never answers, until the client closes.
  enum class Behaviour { forward, refuse403, refuse407, refuse502, cut, hold };

  // What one client connection brought.
  struct Request {
    std::string head;  // the request line and header lines with the empty line, as received
    // Bytes the client sent after the head that the proxy saw: a request body,
    // tunnel bytes, or what came in after a refusal until the close.
    std::size_t bytesAfterHead = 0;
  };

  static constexpr std::chrono::milliseconds kLimit{10000};

  explicit RecordingProxy(std::set<std::string> names = {"portal.example"});
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://[credentials@]127.0.0.1:PORT", for http_proxy and the like.
  std::string Address(const std::string& credentials = "") const;

  // How every later request is answered (forward unless set).
  void SetBehaviour(Behaviour behaviour);
  // From now on a request whose head lacks "Proxy-Authorization: " + value
  // is answered 407 with a Basic challenge, as a proxy that wants a login.
  void RequireAuthorization(std::string value);

  // The requests so far, in the order their heads arrived; a request's
  // bytesAfterHead is final once its connection has ended.
  std::vector<Request> Requests() const;
  // Waits (at most limit) until count request heads have arrived.
  bool WaitForHeads(std::size_t count, std::chrono::milliseconds limit = kLimit);
  // Waits (at most limit) until count connections have ended.
  bool WaitForFinished(std::size_t count, std::chrono::milliseconds limit = kLimit);

 private:
  void AcceptLoop();
  void Serve(int client);
  bool Stopping() const;
  // The loopback port connected for host and port, or -1.
  int ConnectOrigin(const std::string& host, std::uint16_t port) const;
  // Relays bytes both ways until either side closes or the proxy stops.
  void Relay(int client, int origin, std::size_t index);
  // Reads and counts what the client still sends until it closes, at most
  // limit (or until the proxy stops).
  void DrainClient(int client, std::size_t index,
                   std::chrono::milliseconds limit = std::chrono::seconds(3));
  void CountAfterHead(std::size_t index, std::size_t bytes);

  std::set<std::string> names_;
  int listener_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  Behaviour behaviour_ = Behaviour::forward;
  std::string requiredAuthorization_;
  std::vector<Request> requests_;
  std::size_t finished_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace zivazedo::test
