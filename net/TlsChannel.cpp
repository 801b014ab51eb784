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
  explicit Impl(std::unique_ptr<SocketChannel> connected)
      : plain(std::move(connected)), context(ClientContext()), stream(plain->Socket(), context) {}

  // Runs one asynchronous step of the stream to its end under the wait.
  template <typename Start>
  std::size_t Step(Start start, std::chrono::milliseconds wait, const std::string& expired,
                   std::error_code& error) {
    std::size_t n = 0;
    try {
      n = plain->Run(start, wait, expired, error);
    } catch (...) {
      broken = true;  // the record layer stopped midway: nothing more goes out
      throw;
    }
    if (error) broken = true;
    return n;
  }

  std::unique_ptr<SocketChannel> plain;
  asio::ssl::context context;
  asio::ssl::stream<asio::ip::tcp::socket&> stream;
  std::string host;
  int handle = -1;
  bool handshakeDone = false;
  bool broken = false;
};

TlsChannel::TlsChannel(const std::string& host, std::uint16_t port, ConnectSettings settings)
    : TlsChannel(std::make_unique<SocketChannel>(host, port, std::move(settings)), host) {}

TlsChannel::TlsChannel(std::unique_ptr<SocketChannel> connected, const std::string& host)
    : impl_(std::make_unique<Impl>(std::move(connected))) {
  impl_->host = host;
  // The certificate must name the host, or the IP address when the address
  // holds one; only a host name goes out as SNI.
  SSL* ssl = impl_->stream.native_handle();
  std::error_code error;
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
  // The request's first record follows the handshake's last flight at once;
  // under Nagle's rule it would wait for that flight's acknowledgement, which
  // the server delays (40 ms on Linux): a 5 MB upload took three times as long.
  impl_->plain->Socket().set_option(asio::ip::tcp::no_delay(true), error);
  if (error) Fail("TLS: cannot set TCP_NODELAY", error);
  impl_->handle = impl_->plain->NativeHandle();
}

TlsChannel::~TlsChannel() = default;

int TlsChannel::NativeHandle() const { return impl_->handle; }

void TlsChannel::Handshake() {
  if (impl_->handshakeDone) return;
  if (impl_->broken) throw EIdException("TLS handshake with " + impl_->host + " failed before");
  std::error_code error;
  auto& stream = impl_->stream;
  impl_->Step(
      [&stream](auto handler) {
        stream.async_handshake(
            asio::ssl::stream_base::client,
            [handler](const std::error_code& result) mutable { handler(result, 0); });
      },
      impl_->plain->Settings().limits.idleLimit, "TLS handshake not done", error);
  if (error) {
    std::string reason = error.message();
    const long verify = SSL_get_verify_result(impl_->stream.native_handle());
    if (verify != X509_V_OK)
      reason += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
    throw EIdException("TLS handshake with " + impl_->host + " failed: " + reason);
  }
  impl_->handshakeDone = true;
}

void TlsChannel::Send(const char* data, std::size_t size) {
  Handshake();
  auto& stream = impl_->stream;
  while (size > 0) {
    std::error_code error;
    const std::size_t n = impl_->Step(
        [&](auto handler) { stream.async_write_some(asio::buffer(data, size), handler); },
        impl_->plain->Settings().limits.idleLimit, "no data taken while sending", error);
    if (error) Fail("connection lost while sending", error);
    data += n;
    size -= n;
  }
}

std::size_t TlsChannel::Receive(char* data, std::size_t size, int waitMs) {
  Handshake();
  auto& stream = impl_->stream;
  std::error_code error;
  const std::size_t n = impl_->Step(
      [&](auto handler) { stream.async_read_some(asio::buffer(data, size), handler); },
      waitMs > 0 ? std::chrono::milliseconds(waitMs) : impl_->plain->Settings().limits.idleLimit,
      "no response data", error);
  if (error == asio::error::eof) return 0;  // the peer's close_notify
  if (error == asio::ssl::error::stream_truncated) {
    throw EIdException("connection cut without a TLS close");
  }
  if (error) Fail("connection lost while receiving", error);
  return n;
}

void TlsChannel::Close() {
  auto& socket = impl_->plain->Socket();
  if (impl_->handshakeDone && !impl_->broken && socket.is_open()) {
    // Writes close_notify as far as the socket takes it now; the wait for
    // the peer's own close_notify is cancelled by closing the socket.
    impl_->stream.async_shutdown([](const std::error_code&) {});
    impl_->plain->Context().restart();
    impl_->plain->Context().poll();
  }
  impl_->plain->Close();
  impl_->handshakeDone = false;
}

}  // namespace zivazedo
