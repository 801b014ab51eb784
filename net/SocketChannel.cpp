#include "SocketChannel.h"

#include "Ascii.h"

#include <poll.h>

#include <cerrno>

namespace zivazedo {

asio::ip::address_v4 ResolveIPv4(const std::string& host) {
  if (EqualsIgnoringCase(host, "localhost")) return asio::ip::address_v4::loopback();
  std::error_code error;
  const asio::ip::address_v4 dotted = asio::ip::make_address_v4(host, error);
  if (!error) return dotted;
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  const auto results = resolver.resolve(asio::ip::tcp::v4(), host, "", error);
  if (error || results.empty()) {
    throw EIdException("cannot resolve host \"" + host + "\": " + error.message());
  }
  return results.begin()->endpoint().address().to_v4();
}

SocketChannel::SocketChannel(const std::string& host, std::uint16_t port) : socket_(io_) {
  const asio::ip::address_v4 address = ResolveIPv4(host);
  std::error_code error;
  socket_.open(asio::ip::tcp::v4(), error);
  if (!error) socket_.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), error);
  if (!error) socket_.connect(asio::ip::tcp::endpoint(address, port), error);
  if (error) {
    throw EIdException("cannot connect to " + address.to_string() + ":" + std::to_string(port) +
                       ": " + error.message());
  }
  handle_ = socket_.native_handle();
}

void SocketChannel::Send(const char* data, std::size_t size) {
  std::error_code error;
  asio::write(socket_, asio::buffer(data, size), error);
  if (error) throw EIdException("connection lost while sending: " + error.message());
}

std::size_t SocketChannel::Receive(char* data, std::size_t size, int waitMs) {
  if (waitMs > 0) WaitReadable(handle_, waitMs);
  std::error_code error;
  const std::size_t n = socket_.read_some(asio::buffer(data, size), error);
  if (error == asio::error::eof) return 0;
  if (error) throw EIdException("connection lost while receiving: " + error.message());
  return n;
}

void SocketChannel::Close() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
}

void WaitReadable(int descriptor, int waitMs) {
  pollfd entry{descriptor, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, waitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) throw EIdException("no response data within " + std::to_string(waitMs) + " ms");
  if (ready < 0) throw EIdException("waiting for response data failed");
}

}  // namespace zivazedo
