// The HTTP client's byte channel for https: TLS over a TCP connection, the
// server's certificate verified against the system's trust store
// (SSL_CERT_FILE and SSL_CERT_DIR honoured) and the name the address gives.
// There is no way to accept a certificate that fails verification. Every
// handshake step, send and receive is an asynchronous operation timed on the
// connection's own io_context, so bytes the TLS layer holds count as
// received and a partial record cannot hold a read past its wait.
#pragma once

#include "ByteChannel.h"
#include "Connect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zivazedo {

class SocketChannel;

class TlsChannel : public ByteChannel {
 public:
  // Resolves host and connects with ConnectTcp under the settings (which
  // also time every later step), then verifies against host.
  TlsChannel(const std::string& host, std::uint16_t port, ConnectSettings settings = {});
  // TLS over a channel that is connected already (a proxy's tunnel, say),
  // nothing read from or sent on it since the tunnel opened. The certificate
  // is checked against host (a name, or an IP literal without brackets);
  // only a name goes out as SNI. Keeps the channel's settings.
  TlsChannel(std::unique_ptr<SocketChannel> connected, const std::string& host);
  ~TlsChannel() override;

  // The handshake (TLS 1.2 at least) runs before the first byte is sent or
  // received; when it or the verification fails, that call throws
  // EIdException and nothing has been sent but the handshake.
  void Send(const char* data, std::size_t size) override;
  // Returns 0 only for an orderly TLS close (the peer's close_notify); a
  // stream cut without one throws, as a reset does. Waits at most waitMs
  // (the idle limit at 0).
  std::size_t Receive(char* data, std::size_t size, int waitMs) override;
  int NativeHandle() const override;
  // Sends close_notify when the handshake was made and no step failed or was
  // stopped since (without waiting for the peer's), then shuts down the
  // sending direction and closes.
  void Close() override;

 private:
  void Handshake();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zivazedo
