// The HTTP client's own byte channel: one TCP connection (either family),
// every send and receive timed on the channel's own io_context so that a
// stall ends under the idle limit and a stop ends any wait within about
// 50 ms.
#pragma once

#include "ByteChannel.h"
#include "Connect.h"

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace zivazedo {

class SocketChannel : public ByteChannel {
 public:
  // Resolves host and connects with ConnectTcp under the settings, which
  // also time every later send and receive; throws as ConnectTcp does.
  SocketChannel(const std::string& host, std::uint16_t port, ConnectSettings settings = {});

  // Sends every byte; fails when idleLimit passes without one byte taken.
  void Send(const char* data, std::size_t size) override;
  // Waits at most waitMs (idleLimit at 0).
  std::size_t Receive(char* data, std::size_t size, int waitMs) override;
  int NativeHandle() const override { return handle_; }
  // Shuts down the sending direction and closes.
  void Close() override;

  // For a channel laid over this one (TLS inside a proxy tunnel): the
  // connected socket, the io_context it runs on and the settings it keeps.
  asio::ip::tcp::socket& Socket() { return socket_; }
  asio::io_context& Context() { return io_; }
  const ConnectSettings& Settings() const { return settings_; }

  // Runs one asynchronous operation on this channel's io_context: start(handler)
  // starts it on the socket or a stream over it, the handler taking (error,
  // bytes moved). On a stop or when wait passes, cancels it, lets it end and
  // throws EIdStopped, or EIdException with "expired" and the wait. Returns
  // the bytes moved; error is the operation's own.
  template <typename Start>
  std::size_t Run(Start start, std::chrono::milliseconds wait, const std::string& expired,
                  std::error_code& error) {
    bool finished = false;
    std::size_t moved = 0;
    start([&](const std::error_code& result, std::size_t n) {
      error = result;
      moved = n;
      finished = true;
    });
    Await(finished, wait, expired);
    return moved;
  }

 private:
  void Await(const bool& finished, std::chrono::milliseconds wait, const std::string& expired);

  asio::io_context io_;
  ConnectSettings settings_;
  asio::ip::tcp::socket socket_;
  int handle_ = -1;
};

}  // namespace zivazedo
