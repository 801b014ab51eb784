#include "TlsChannel.h"

#include "SocketChannel.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ssl.hpp>

namespace zivazedo {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::error_code& error) {
  throw EIdException(what + ": " + error.message());
}

// TLS 1.2 at least, the peer verified against the system's trust store. The
// context is set up whole before a stream is made from it: a stream takes
// these settings over when it is made.
asio::ssl::context ClientContext() {
  asio::ssl::context context(asio::ssl::context::tls_client);
  if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
    throw EIdException("TLS: cannot require TLS 1.2");
  }
  std::error_code error;
  context.set_default_verify_paths(error);
  if (error) Fail("TLS: cannot load the system's trusted certificates", error);
  context.set_verify_mode(asio::ssl::verify_peer, error);
  if (error) Fail("TLS: cannot set the verify mode", error);
  return context;
}

}  // namespace

struct TlsChannel::Impl {
  Impl() : context(ClientContext()), stream(io, context) {}

  asio::io_context io;
  asio::ssl::context context;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  std::string host;
  std::uint16_t port = 0;
  int handle = -1;
  bool handshakeDone = false;
};

TlsChannel::TlsChannel(const std::string& host, std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
  impl_->host = host;
  impl_->port = port;
  std::error_code error;
  // The certificate must name the host, or the IP address when the address
  // holds one; only a host name goes out as SNI.
  SSL* ssl = impl_->stream.native_handle();
  asio::ip::make_address(host, error);
  if (!error) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      throw EIdException("TLS: cannot check the address " + host);
    }
  } else {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
      throw EIdException("TLS: cannot check the host name " + host);
    }
  }

  const asio::ip::address_v4 address = ResolveIPv4(host);
  auto& socket = impl_->stream.next_layer();
  socket.open(asio::ip::tcp::v4(), error);
  if (!error) socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), error);
  // The request's first record follows the handshake's last flight at once;
  // under Nagle's rule it would wait for that flight's acknowledgement, which
  // the server delays (40 ms on Linux): a 5 MB upload took three times as long.
  if (!error) socket.set_option(asio::ip::tcp::no_delay(true), error);
  if (!error) socket.connect(asio::ip::tcp::endpoint(address, port), error);
  if (error) {
    Fail("cannot connect to " + address.to_string() + ":" + std::to_string(port), error);
  }
  impl_->handle = socket.native_handle();
}

TlsChannel::~TlsChannel() = default;

int TlsChannel::NativeHandle() const { return impl_->handle; }

void TlsChannel::Handshake() {
  if (impl_->handshakeDone) return;
  std::error_code error;
  impl_->stream.handshake(asio::ssl::stream_base::client, error);
  if (error) {
    std::string reason = error.message();
    const long verify = SSL_get_verify_result(impl_->stream.native_handle());
    if (verify != X509_V_OK)
      reason += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
    throw EIdException("TLS handshake with " + impl_->host + ":" + std::to_string(impl_->port) +
                       " failed: " + reason);
  }
  impl_->handshakeDone = true;
}

void TlsChannel::Send(const char* data, std::size_t size) {
  Handshake();
  std::error_code error;
  asio::write(impl_->stream, asio::buffer(data, size), error);
  if (error) Fail("connection lost while sending", error);
}

std::size_t TlsChannel::Receive(char* data, std::size_t size, int waitMs) {
  Handshake();
  // Bytes TLS has decrypted already are not seen by a wait on the socket.
  if (waitMs > 0 && SSL_pending(impl_->stream.native_handle()) == 0) {
    WaitReadable(impl_->handle, waitMs);
  }
  std::error_code error;
  const std::size_t n = impl_->stream.read_some(asio::buffer(data, size), error);
  if (error == asio::error::eof) return 0;  // the peer's close_notify
  if (error == asio::ssl::error::stream_truncated) {
    throw EIdException("connection cut without a TLS close");
  }
  if (error) Fail("connection lost while receiving", error);
  return n;
}

void TlsChannel::Close() {
  auto& socket = impl_->stream.next_layer();
  if (impl_->handshakeDone && socket.is_open()) {
    // Writes close_notify as far as the socket takes it now; the wait for
    // the peer's own close_notify is cancelled by closing the socket.
    impl_->stream.async_shutdown([](const std::error_code&) {});
    impl_->io.restart();
    impl_->io.poll();
  }
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
  impl_->io.restart();
  impl_->io.poll();
  impl_->handshakeDone = false;
}

}  // namespace zivazedo
