/*
 * Terminates TLS on one thread per connection and forwards the plaintext to a plain loopback
 * server. The constructor loads the test certificate, binds the listener and starts AcceptLoop,
 * which polls in short slices and hands each accepted socket to a new Relay thread. Relay makes a
 * non-blocking handshake, records the client's server name under the mutex, connects to the plain
 * port and moves bytes both ways until a side ends or stopping_ is set. The destructor sets
 * stopping_ and joins the acceptor, then every relay, whose waits are all bounded by kSliceMs.
 */
#include "TlsFront.h"

#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zivazedo::test {

namespace {

// Every poll waits at most this long, so each thread notices stopping_ within about one slice.
constexpr int kSliceMs = 20;
// Small socket buffers, so a stalled side stalls the other one soon.
constexpr int kBufferBytes = 64 * 1024;

void SetBuffers(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
}

// EINTR counts as a retry too, the same as a socket that is not ready.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// True when SSL's last call only needs the socket to be ready again.
bool OnlyWaits(SSL* ssl, int result) {
  const int error = SSL_get_error(ssl, result);
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

int ConnectPlain(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  SetBuffers(fd);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct TlsFront::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

TlsFront::TlsFront(std::uint16_t plainPort, Ending ending, const std::string& listenAddress)
    : plainPort_(plainPort), ending_(ending), tls_(std::make_unique<Tls>()) {
  // One certificate and key serve every connection. A failure to load either throws before any
  // socket exists.
  tls_->context = SSL_CTX_new(TLS_server_method());
  const std::string cert = TestCertDir() + "/server.pem";
  const std::string key = TestCertDir() + "/key.pem";
  if (!tls_->context || SSL_CTX_use_certificate_chain_file(tls_->context, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TlsFront: cannot load " + cert + " and " + key);
  }
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // The zeroed storage leaves port 0, so bind picks an ephemeral port. IPv6 hosts are bracketed so
  // that Address yields a usable URL authority.
  if (::inet_pton(AF_INET, listenAddress.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof(sockaddr_in);
    authorityHost_ = listenAddress;
  } else if (::inet_pton(AF_INET6, listenAddress.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
    authorityHost_ = "[" + listenAddress + "]";
  } else {
    throw std::runtime_error("TlsFront: not an IP literal: " + listenAddress);
  }
  // The listener and the accepted sockets are non-blocking, because Relay drives the TLS side and
  // the plain side by polling.
  listener_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ >= 0) SetBuffers(listener_);  // taken over by every accepted socket
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("TlsFront: cannot listen: " + std::string(std::strerror(errno)));
  }
  // getsockname above wrote the chosen port back into storage.
  port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  // Started last, once port_ and the listener are ready for the thread.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsFront::~TlsFront() {
  // The acceptor is joined before the relays, so relays_ no longer grows while it is walked.
  stopping_ = true;
  acceptor_.join();
  for (auto& relay : relays_) relay.join();
  ::close(listener_);
}

std::string TlsFront::Address(const std::string& target) const {
  return "https://" + authorityHost_ + ":" + std::to_string(port_) + target;
}

std::string TlsFront::ServerName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serverName_;
}

void TlsFront::AcceptLoop() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, kSliceMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The relay thread owns fd and closes it when it ends.
    relays_.emplace_back([this, fd] { Relay(fd); });
  }
}

void TlsFront::Relay(int client) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, client);
  // Partial writes let SSL_write return after sending part of toClient. The moving-buffer mode
  // lets a retry after WANT_WRITE pass toClient.data() even though the string may have moved.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Small records, many to a write: a client then often holds whole records
  // it has not decrypted yet while its socket has nothing more to read.
  SSL_set_max_send_fragment(ssl, 512);
  const auto waitFor = [this](int fd, short events) {
    pollfd entry{fd, events, 0};
    ::poll(&entry, 1, kSliceMs);
    return !stopping_;
  };

  bool shaken = false;
  // On the non-blocking socket SSL_accept returns WANT_READ or WANT_WRITE until the client's bytes
  // arrive, and the loop waits up to one slice for that direction before trying again. Any other
  // error leaves shaken false, so no plain connection is made and the client socket is closed.
  for (int result; !stopping_;) {
    result = SSL_accept(ssl);
    if (result == 1) {
      shaken = true;
      break;
    }
    if (!OnlyWaits(ssl, result)) break;
    waitFor(client, SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
  }
  if (shaken) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwritten by each successful handshake, so it holds the latest client's name. It is empty
    // when the client sent none.
    serverName_ = name ? name : "";
  }
  const int plain = shaken ? ConnectPlain(plainPort_) : -1;
  if (plain >= 0) ::fcntl(plain, F_SETFL, O_NONBLOCK);

  // Each direction holds one piece at most and reads the next only when it
  // is passed on: a side that stops taking bytes stops the other side.
  std::string toPlain;
  std::string toClient;
  bool clientEnded = false;
  bool plainEnded = false;
  char buffer[16384];
  while (plain >= 0 && !stopping_) {
    bool moved = false;
    // A clean close_notify and a hard error both end the client side. Only the write half to the
    // plain server is shut, so it reads end of stream but can still answer.
    if (toPlain.empty() && !clientEnded) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n > 0) {
        toPlain.assign(buffer, static_cast<std::size_t>(n));
        moved = true;
      } else if (!OnlyWaits(ssl, n)) {
        clientEnded = true;
        ::shutdown(plain, SHUT_WR);
      }
    }
    if (!toPlain.empty()) {
      const ssize_t n = ::send(plain, toPlain.data(), toPlain.size(), MSG_NOSIGNAL);
      if (n > 0) {
        toPlain.erase(0, static_cast<std::size_t>(n));
        moved = true;
      } else if (!WouldBlock()) {
        break;
      }
    }
    // recv returning 0 is the plain server's orderly close. Anything already in toClient is still
    // written before the stream is ended below.
    if (toClient.empty() && !plainEnded) {
      const ssize_t n = ::recv(plain, buffer, sizeof buffer, 0);
      if (n > 0) {
        toClient.assign(buffer, static_cast<std::size_t>(n));
        moved = true;
      } else if (n == 0) {
        plainEnded = true;
      } else if (!WouldBlock()) {
        break;  // a reset: the client's stream is cut as well
      }
    }
    if (!toClient.empty()) {
      const int n = SSL_write(ssl, toClient.data(), static_cast<int>(toClient.size()));
      if (n > 0) {
        toClient.erase(0, static_cast<std::size_t>(n));
        moved = true;
      } else if (!OnlyWaits(ssl, n)) {
        break;
      }
    }
    // Reached only once every byte from the plain server has been passed on. With closeNotify,
    // close_notify is sent once and the loop leaves. With partialRecord the bytes bypass SSL and
    // go straight to the socket, and the client is then drained until it closes, fails or the
    // front stops.
    if (plainEnded && toClient.empty()) {
      if (ending_ == Ending::closeNotify) {
        SSL_shutdown(ssl);
      } else {
        // An application data record header announcing 16 KiB, and a few
        // bytes of it: the client can never decrypt it.
        static const char kPartial[] = "\x17\x03\x03\x40\x00partial";
        ::send(client, kPartial, sizeof kPartial - 1, MSG_NOSIGNAL);
        while (!stopping_ && waitFor(client, POLLIN)) {
          const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          if (n == 0 || (n < 0 && !WouldBlock())) break;
        }
      }
      break;
    }
    // When no step moved bytes, poll asks each socket only for what would unblock a pending step,
    // for example POLLOUT on plain while toPlain waits to be sent. The slice bound also lets the
    // loop see stopping_.
    if (!moved) {
      pollfd entries[2] = {{client, 0, 0}, {plain, 0, 0}};
      if (toPlain.empty() && !clientEnded) entries[0].events |= POLLIN;
      if (!toClient.empty()) entries[0].events |= POLLOUT;
      if (toClient.empty() && !plainEnded) entries[1].events |= POLLIN;
      if (!toPlain.empty()) entries[1].events |= POLLOUT;
      ::poll(entries, 2, kSliceMs);
    }
  }
  // Clears the errors that the failed or ended calls left in this thread's OpenSSL error queue
  // before the SSL object is freed.
  ERR_clear_error();
  SSL_free(ssl);
  if (plain >= 0) ::close(plain);
  ::close(client);
}

}  // namespace zivazedo::test
