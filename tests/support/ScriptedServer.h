// A scripted TCP server for wire tests: it listens on 127.0.0.1 (or another
// loopback address, ::1 say) on an ephemeral port, records every byte each connection receives, and
// answers each connection with exactly the steps of a script. Qt-free; it runs on threads of its
// own, so a test may block in a client call or run an event loop meanwhile.
//
//   ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nhi"), CloseInOrder()}});
//   client.PostBody(server.Address("/upload/x"), body);
//   EXPECT_EQ(server.Received(0), expectedRequestBytes);
//
// Every wait is bounded (a step gives up after kStepLimit without progress,
// HoldOpen after kHoldLimit); the destructor ends all steps at once, closes
// every socket and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zivazedo::test {

struct ServerStep {
  enum class Kind {
    readRequest,
    readBytes,
    send,
    wait,
    closeInOrder,
    reset,
    holdOpen,
    sendRepeated
  };
  Kind kind;
  std::string bytes;
  std::size_t count = 0;
  std::chrono::milliseconds delay{0};
};

// Reads until one whole request has arrived: the head up to its empty line
// and as many body bytes as its Content-Length announces.
ServerStep ReadRequest();
// Reads until count more bytes have arrived.
ServerStep ReadBytes(std::size_t count);
// Sends the bytes as they are.
ServerStep Send(std::string bytes);
// Sends the piece count times over, holding no more than the piece in memory
// (for responses far larger than a test should keep).
ServerStep SendRepeated(std::string piece, std::size_t count);
ServerStep Wait(std::chrono::milliseconds delay);
// Shuts down the sending direction, reads until the client closes (bounded),
// then closes: the client sees an orderly end of data.
ServerStep CloseInOrder();
// Closes with SO_LINGER 0: the client sees a connection reset.
ServerStep Reset();
// Keeps the connection open, recording what arrives, until Release(), the
// client closes, or the server is destroyed; then closes in order.
ServerStep HoldOpen();

// A loopback port nobody listens on (bound once, then closed): connecting
// to it is refused.
std::uint16_t ClosedLoopbackPort();

// The steps for one connection. When they run out, the connection is closed
// in order (unless a step already closed or reset it).
using ServerScript = std::vector<ServerStep>;

class ScriptedServer {
 public:
  static constexpr std::chrono::milliseconds kStepLimit{10000};
  static constexpr std::chrono::milliseconds kHoldLimit{30000};

  // Connection i runs scripts[i]; connections beyond the list run the last
  // script again. Throws std::invalid_argument for an empty list.
  explicit ScriptedServer(std::vector<ServerScript> scripts,
                          const std::string& listenAddress = "127.0.0.1");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + target (the listening address, "[::1]" say).
  std::string Address(const std::string& target) const;

  // Ends every HoldOpen step, now and later.
  void Release();

  // Waits (at most limit) until count connections have run their scripts to
  // the end; false when the limit ran out first.
  bool WaitForFinished(std::size_t count, std::chrono::milliseconds limit = kStepLimit);

  std::size_t ConnectionCount() const;
  // The bytes connection index has received so far ("" for one not seen).
  std::string Received(std::size_t index) const;
  // True when connection index saw the client close its side.
  bool ClientClosed(std::size_t index) const;
  // How many earlier connections were still open, neither side having closed
  // them, when connection index was accepted.
  std::size_t OpenWhenAccepted(std::size_t index) const;

 private:
  struct Listener;
  struct Connection;
  enum class ReadResult { data, nothing, ended };

  void AcceptLoop();
  void Run(Connection& connection, const ServerScript& script);
  // Waits one short slice for bytes and records them.
  ReadResult ReadSlice(Connection& connection);
  bool ReadUntil(Connection& connection, std::size_t target, bool wholeRequest);
  bool SendAll(Connection& connection, const std::string& bytes);
  void Hold(Connection& connection);
  void CloseInOrder(Connection& connection);
  bool SleepUnlessStopping(std::chrono::milliseconds delay);

  std::vector<ServerScript> scripts_;
  std::unique_ptr<Listener> listener_;
  std::uint16_t port_ = 0;
  std::string authorityHost_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool released_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace zivazedo::test
