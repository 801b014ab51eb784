// The HTTP client's byte channel for https: TLS over one IPv4 TCP
// connection, the server's certificate verified against the system's trust
// store (SSL_CERT_FILE and SSL_CERT_DIR honoured) and the address's host
// name. There is no way to accept a certificate that fails verification.
#pragma once

#include "ByteChannel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zivazedo {

class TlsChannel : public ByteChannel {
 public:
  // Resolves host and connects. The handshake (TLS 1.2 at least, the host
  // name sent as SNI unless it is an IP address) runs before the first byte
  // is sent or received, so an abort can end it; when it or the
  // verification fails, that call throws EIdException and nothing has been
  // sent but the handshake.
  TlsChannel(const std::string& host, std::uint16_t port);
  ~TlsChannel() override;

  void Send(const char* data, std::size_t size) override;
  // Returns 0 only for an orderly TLS close (the peer's close_notify); a
  // stream cut without one throws, as a reset does.
  std::size_t Receive(char* data, std::size_t size, int waitMs) override;
  int NativeHandle() const override;
  // Sends close_notify when the handshake was made (without waiting for the
  // peer's), then shuts down the sending direction and closes.
  void Close() override;

 private:
  void Handshake();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zivazedo
