/*
 * Serves TLS connections one after another on a single thread. Run polls the loopback listener in
 * short slices and hands each accepted socket to Serve. Whatever the outcome, it then counts the
 * connection as finished and wakes WaitForFinished. Serve makes the handshake, reads one request
 * by its head and Content-Length, appends it to received_, answers with the fixed response and
 * ends the stream as ending_ says. mutex_ guards every counter and string the test thread reads.
 * The destructor's stopping_ is checked only between connections, so a connection in progress is
 * finished first.
 */
#include "TlsTestServer.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdlib>
#include <stdexcept>

namespace zivazedo::test {

namespace {

constexpr int kSliceMs = 20;

// The size of the whole request in bytes, or 0 while its head is incomplete.
std::size_t WholeRequestSize(const std::string& bytes) {
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return 0;
  std::size_t length = 0;
  const std::size_t field = bytes.find("\r\nContent-Length: ");
  if (field != std::string::npos && field < headEnd) {
    length = std::strtoull(bytes.c_str() + field + 18, nullptr, 10);
  }
  return headEnd + 4 + length;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

const std::string& TestCertDir() {
  // Made once per process under the static's initialization guard. If the script fails, the
  // exception propagates and a later call tries again. The presence of untrusted.pem stands for
  // the whole set.
  static const std::string dir = [] {
    const std::string path = ZIVAZEDO_TEST_CERT_DIR;
    if (!Exists(path + "/untrusted.pem")) {
      const std::string command = std::string(ZIVAZEDO_MAKE_TEST_CERTS) + " '" + path + "'";
      if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("cannot make the test certificates: " + command);
      }
    }
    return path;
  }();
  return dir;
}

void TrustTestCaAlone() {
  // The last argument overwrites any value already set, so code that reads these variables
  // afterwards sees only the test CA.
  setenv("SSL_CERT_FILE", (TestCertDir() + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", TestCertDir().c_str(), 1);
}

struct TlsTestServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

TlsTestServer::TlsTestServer(const std::string& certFile, const std::string& keyFile,
                             std::string response, Ending ending)
    : response_(std::move(response)), ending_(ending), tls_(std::make_unique<Tls>()) {
  tls_->context = SSL_CTX_new(TLS_server_method());
  const std::string cert = TestCertDir() + "/" + certFile;
  const std::string key = TestCertDir() + "/" + keyFile;
  if (!tls_->context || SSL_CTX_use_certificate_chain_file(tls_->context, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TlsTestServer: cannot load " + cert + " and " + key);
  }
  // ListenOnLoopback fills port_ with the bound port before the thread starts.
  listener_ = ListenOnLoopback(port_, 8, "TlsTestServer");
  thread_ = std::thread([this] { Run(); });
}

TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
  ::close(listener_);
}

std::string TlsTestServer::Address(const std::string& target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + target;
}

bool TlsTestServer::WaitForFinished(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
}

std::string TlsTestServer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string TlsTestServer::ServerName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serverName_;
}

std::size_t TlsTestServer::FailedHandshakes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedHandshakes_;
}

void TlsTestServer::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    pollfd entry{listener_, POLLIN, 0};
    // The slice bounds how long stopping_ goes unseen while the server is idle.
    if (::poll(&entry, 1, kSliceMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Serve runs on this thread, so a second client waits in the listen queue until the first is
    // done.
    Serve(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
    }
    changed_.notify_all();
  }
}

void TlsTestServer::Serve(int fd) {
  // Blocking reads and writes, each bounded.
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, fd);
  // A failed handshake still counts as finished in Run, so WaitForFinished returns for it as well.
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    std::lock_guard<std::mutex> lock(mutex_);
    ++failedHandshakes_;
  } else {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      serverName_ = name ? name : "";
    }
    std::string request;
    char buffer[16384];
    // Recomputed on each pass, where 0 means the head is still incomplete. Reading goes on until
    // the whole request is in, the client closes, or the 5 s receive limit makes SSL_read fail.
    while (WholeRequestSize(request) == 0 || request.size() < WholeRequestSize(request)) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_ += request;
    }
    // Sent with a single SSL_write. With Ending::cut no close_notify follows, so the client sees
    // the TCP close alone.
    if (!response_.empty()) SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
    if (ending_ == Ending::closeNotify) SSL_shutdown(ssl);
    ERR_clear_error();
  }
  SSL_free(ssl);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes.
  char rest[4096];
  // Drains until the client closes or the 5 s receive limit passes.
  while (::recv(fd, rest, sizeof rest, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace zivazedo::test
