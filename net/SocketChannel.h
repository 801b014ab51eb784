// The HTTP client's own byte channel: one IPv4 TCP connection.
#pragma once

#include "ByteChannel.h"

#include <asio.hpp>
#include <cstdint>
#include <string>

namespace zivazedo {

// "localhost" in any letter case is 127.0.0.1, a dotted address stands for
// itself, any other name is the first IPv4 address the resolver returns.
// Throws EIdException when the name cannot be resolved.
asio::ip::address_v4 ResolveIPv4(const std::string& host);

class SocketChannel : public ByteChannel {
 public:
  // Resolves host and connects, without a time limit of its own; throws
  // EIdException when either fails.
  SocketChannel(const std::string& host, std::uint16_t port);

  void Send(const char* data, std::size_t size) override;
  std::size_t Receive(char* data, std::size_t size, int waitMs) override;
  int NativeHandle() const override { return handle_; }
  // Shuts down the sending direction and closes.
  void Close() override;

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  int handle_ = -1;
};

// Waits until the descriptor has bytes to read or its peer has closed;
// throws EIdException when waitMs ran out first or the wait failed.
void WaitReadable(int descriptor, int waitMs);

}  // namespace zivazedo
