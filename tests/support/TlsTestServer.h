// A TLS server for wire tests: it listens on 127.0.0.1 on an ephemeral
// port, takes one connection at a time, makes the TLS handshake with the
// given certificate, records the decrypted request (head and Content-Length
// body), sends the response and ends the stream with close_notify or by
// cutting the TCP connection. Every read is bounded; the destructor stops
// and joins its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zivazedo::test {

// The throwaway certificates of scripts/make-test-certs in dir, made there
// first when they are not there yet. Returns dir.
const std::string& TestCertDir();

// Has the upload client trust the test CA alone, through the system's usual
// variables (SSL_CERT_FILE, SSL_CERT_DIR).
void TrustTestCaAlone();

class TlsTestServer {
 public:
  enum class Ending { closeNotify, cut };

  // certFile and keyFile name files in TestCertDir().
  TlsTestServer(const std::string& certFile, const std::string& keyFile, std::string response,
                Ending ending = Ending::closeNotify);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "https://127.0.0.1:<port>" + target.
  std::string Address(const std::string& target) const;

  // Waits (at most limit) until count connections have ended.
  bool WaitForFinished(std::size_t count = 1, std::chrono::milliseconds limit = kLimit);
  // The decrypted bytes of every connection so far, in order.
  std::string Received() const;
  // The server name the client sent in its last handshake ("" for none).
  std::string ServerName() const;
  // How many handshakes failed.
  std::size_t FailedHandshakes() const;

 private:
  static constexpr std::chrono::milliseconds kLimit{10000};
  struct Tls;

  void Run();
  void Serve(int fd);

  std::string response_;
  Ending ending_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::size_t finished_ = 0;
  std::size_t failedHandshakes_ = 0;
  std::string received_;
  std::string serverName_;
  std::thread thread_;
};

}  // namespace zivazedo::test
