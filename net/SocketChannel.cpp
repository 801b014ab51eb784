/*
 * Implements the TCP channel: the constructor connects through ConnectTcp on the channel's own
 * io_context, and each send or receive starts one asynchronous operation through Run, which Await
 * drives until it finishes, its wait passes or a stop comes. On expiry or stop, the pending
 * operation is cancelled and run to its end before throwing, so its handler never fires after
 * Run's frame is gone.
 */
#include "SocketChannel.h"

namespace zivazedo {

SocketChannel::SocketChannel(const std::string& host, std::uint16_t port, ConnectSettings settings)
    : settings_(std::move(settings)), socket_(ConnectTcp(io_, host, port, settings_)) {
  handle_ = socket_.native_handle();
}

void SocketChannel::Await(const bool& finished, std::chrono::milliseconds wait,
                          const std::string& expired) {
  const WaitEnd end = RunUntil(
      io_, [&finished] { return finished; }, std::chrono::steady_clock::now() + wait,
      settings_.stopped);
  if (end == WaitEnd::done) return;
  std::error_code ignored;
  socket_.cancel(ignored);
  // Each pass restarts the io_context, which a returned run leaves stopped, and runs one handler
  // until the cancelled operation's own sets finished.
  while (!finished) {  // a cancelled operation ends at once
    io_.restart();
    io_.run_one();
  }
  if (end == WaitEnd::stopped) throw EIdStopped();
  throw EIdException(expired + " within " + std::to_string(wait.count()) + " ms");
}

void SocketChannel::Send(const char* data, std::size_t size) {
  // async_write_some may take fewer bytes than offered; the loop advances past what it took.
  while (size > 0) {
    std::error_code error;
    const std::size_t n =
        Run([&](auto handler) { socket_.async_write_some(asio::buffer(data, size), handler); },
            settings_.limits.idleLimit, "no data taken while sending", error);
    if (error) throw EIdException("connection lost while sending: " + error.message());
    data += n;
    size -= n;
  }
}

std::size_t SocketChannel::Receive(char* data, std::size_t size, int waitMs) {
  std::error_code error;
  const std::size_t n =
      Run([&](auto handler) { socket_.async_read_some(asio::buffer(data, size), handler); },
          waitMs > 0 ? std::chrono::milliseconds(waitMs) : settings_.limits.idleLimit,
          "no response data", error);
  // End of stream is the peer's orderly close, reported as 0 bytes.
  if (error == asio::error::eof) return 0;
  if (error) throw EIdException("connection lost while receiving: " + error.message());
  return n;
}

void SocketChannel::Close() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
  // Runs, without blocking, the handlers that closing completed as aborted, so none stays queued.
  io_.restart();
  io_.poll();
}

}  // namespace zivazedo
