// The byte pipe under one HTTP exchange, and the error every failure of the
// exchange raises. The client opens a channel of its own per request; tests
// and fuzz targets hand in one that plays the server.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zivazedo {

// Every failure of an HTTP exchange.
class EIdException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A call stopped on purpose by its caller (the user's stop), not a failure of
// the network.
class EIdStopped : public EIdException {
 public:
  EIdStopped() : EIdException("stopped") {}
};

// A stop request shared between the thread that posts and the one that asks
// it to stop: the call stops while the flag is true.
using StopToken = std::shared_ptr<std::atomic<bool>>;

// The send buffer of a connection to the portal. The kernel would grow it to
// megabytes on its own; a body's bytes would then count as sent long before
// they are on their way, and the upload's progress would run ahead of the
// wire. This much still keeps a fast link busy.
constexpr int kSendBufferBytes = 128 * 1024;

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // Sends every byte; throws EIdException when the connection is lost or
  // (for the client's own channels) no byte is taken within the idle limit,
  // EIdStopped when stopped.
  virtual void Send(const char* data, std::size_t size) = 0;
  // Waits for bytes (at most waitMs; at 0, the channel's own idle limit, or
  // none for a channel without one) and reads up to size of them. Returns 0
  // when the peer closed in order; throws EIdException for a reset, a failure
  // or a wait that ran out, EIdStopped when stopped.
  virtual std::size_t Receive(char* data, std::size_t size, int waitMs) = 0;
  // The descriptor that an abort from another thread shuts down, or -1.
  virtual int NativeHandle() const { return -1; }
  virtual void Close() = 0;
};

// Opens the channel for a request to host and port (the address's own words).
using ChannelOpener =
    std::function<std::unique_ptr<ByteChannel>(const std::string& host, std::uint16_t port)>;

}  // namespace zivazedo
