/*
 * A loopback HTTP proxy for tests. One thread accepts connections and gives each a thread of its
 * own, which reads the request head, records it, and then cuts, holds, refuses with a status, or
 * forwards, as the behaviour set at that moment says. Forwarding parses the request line, connects
 * only to loopback or to the names given at construction, and then relays both ways until the
 * origin closes. The requests, the finished count, the behaviour, the required authorization and
 * the stop flag share one mutex; a condition variable wakes waiting tests on each new head and
 * each finished connection.
 */
#include "RecordingProxy.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zivazedo::test {

namespace {

// Every poll waits at most one slice, so each loop sees Stopping() within about 50 ms.
constexpr int kSliceMs = 50;
// A head still without its blank line past 64 KiB ends the connection unrecorded.
constexpr std::size_t kMaxHead = 64 * 1024;

// Waits one slice for fd to be readable and reads what is there: > 0 bytes
// read, 0 the peer closed, -1 nothing yet, -2 failed.
long ReadSlice(int fd, char* buffer, std::size_t size) {
  // A failed poll also returns -1, the same as a timeout, so the caller simply polls again.
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, kSliceMs) <= 0) return -1;
  const ssize_t n = ::recv(fd, buffer, size, 0);
  return n < 0 ? -2 : n;
}

// MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end the
// test process; short sends are resumed from where they stopped.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Splits "host:port" or "[v6]:port"; port 0 when there is none.
void SplitAuthority(const std::string& authority, std::string& host, std::uint16_t& port,
                    std::uint16_t defaultPort) {
  // "[::1]:8080" gives host "::1" and port 8080 (the port starts two past ']'); "portal.example"
  // without a colon gives the whole text and defaultPort; unparsable port text gives 0.
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size()) {
      portText = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  port = portText.empty() ? defaultPort
                          : static_cast<std::uint16_t>(std::strtoul(portText.c_str(), nullptr, 10));
}

// Content-Length 0 and Connection: close tell the client there is no body and no further request
// on this connection.
std::string Answer(const std::string& statusLine, const std::string& extra = "") {
  return "HTTP/1.1 " + statusLine + "\r\n" + extra +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// The head for the origin: the request line in origin form, the proxy's own
// headers and Connection dropped, "Connection: close" added, so that every
// connection carries one request.
std::string OriginHead(const std::string& head, const std::string& method, const std::string& path,
                       const std::string& version) {
  // The loop copies each header line up to the blank one that ends the head, matching names
  // case-insensitively; Serve passes the head with its final "\r\n\r\n", so every find here
  // succeeds.
  std::string out = method + " " + path + " " + version + "\r\n";
  std::size_t start = head.find("\r\n") + 2;
  while (start < head.size()) {
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (line.empty()) break;
    const std::string name = Lower(line.substr(0, line.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
        name == "keep-alive") {
      continue;
    }
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n";
}

}  // namespace

// The port is known before the constructor returns, so Port() and Address() are usable at once; a
// failed listen throws before any thread starts.
RecordingProxy::RecordingProxy(std::set<std::string> names) : names_(std::move(names)) {
  listener_ = ListenOnLoopback(port_, 64, "RecordingProxy");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// With stopping_ set, the acceptor ends within a slice; after its join nothing adds to
// connections_, so that list is walked without the lock.
RecordingProxy::~RecordingProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string RecordingProxy::Address(const std::string& credentials) const {
  return "http://" + (credentials.empty() ? "" : credentials + "@") +
         "127.0.0.1:" + std::to_string(port_);
}

// Each connection reads the behaviour once, when its head is complete, so a change affects only
// heads that complete later.
void RecordingProxy::SetBehaviour(Behaviour behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
}

// Empty means no authorization is required; otherwise the value must match exactly.
void RecordingProxy::RequireAuthorization(std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  requiredAuthorization_ = std::move(value);
}

// A copy, so the caller may iterate while connection threads keep appending.
std::vector<RecordingProxy::Request> RecordingProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Counts every recorded head, refused or cut ones included; false when the limit passes first.
bool RecordingProxy::WaitForHeads(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// finished_ rises once per connection that got a whole head, on whichever path Serve leaves by.
bool RecordingProxy::WaitForFinished(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
}

bool RecordingProxy::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

// The listener is non-blocking, so a connection gone before accept4 just yields an error and
// another round.
void RecordingProxy::AcceptLoop() {
  while (!Stopping()) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, kSliceMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A send timeout keeps SendAll from blocking for ever on a client that stops reading.
    const timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, client] {
      Serve(client);
      ::close(client);
    });
  }
}

// Bytes read past the head (the start of a body, or of a tunnel) are kept in rest and sent on to
// the origin.
void RecordingProxy::Serve(int client) {
  std::string bytes;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (headEnd == std::string::npos) {
    if (Stopping() || std::chrono::steady_clock::now() > deadline || bytes.size() > kMaxHead) {
      return;
    }
    const long n = ReadSlice(client, buffer, sizeof buffer);
    if (n == 0 || n == -2) return;  // closed without a whole head: not a request
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    headEnd = bytes.find("\r\n\r\n");
  }
  const std::string head = bytes.substr(0, headEnd + 4);
  const std::string rest = bytes.substr(headEnd + 4);
  std::size_t index;
  Behaviour behaviour;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = requests_.size();
    requests_.push_back(Request{head, rest.size()});
    behaviour = behaviour_;
    // The header is matched with exactly this spelling and value; a missing or different one gets
    // the 407 challenge, so a client answers on a new connection.
    if (behaviour == Behaviour::forward && !requiredAuthorization_.empty() &&
        head.find("\r\nProxy-Authorization: " + requiredAuthorization_ + "\r\n") ==
            std::string::npos) {
      behaviour = Behaviour::refuse407;
    }
  }
  changed_.notify_all();
  // Runs on every return below, cut and refused included, so WaitForFinished sees each recorded
  // connection end.
  struct Finish {
    RecordingProxy* proxy;
    ~Finish() {
      {
        std::lock_guard<std::mutex> lock(proxy->mutex_);
        ++proxy->finished_;
      }
      proxy->changed_.notify_all();
    }
  } finish{this};

  // After the answer, reading until the client closes keeps unread incoming bytes from making the
  // close reset the connection and lose the answer; those bytes are still counted.
  const auto refuse = [&](const std::string& answer) {
    SendAll(client, answer);
    ::shutdown(client, SHUT_WR);
    DrainClient(client, index);
  };
  switch (behaviour) {
    // Cut closes without a word; hold reads and counts for kLimit and never answers.
    case Behaviour::cut:
      return;
    case Behaviour::hold:
      return DrainClient(client, index, kLimit);
    case Behaviour::refuse403:
      return refuse(Answer("403 Forbidden"));
    case Behaviour::refuse407:
      return refuse(Answer("407 Proxy Authentication Required",
                           "Proxy-Authenticate: Basic realm=\"test\"\r\n"));
    case Behaviour::refuse502:
      return refuse(Answer("502 Bad Gateway"));
    case Behaviour::forward:
      break;
  }

  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const std::size_t space1 = requestLine.find(' ');
  const std::size_t space2 = requestLine.rfind(' ');
  if (space1 == std::string::npos || space2 <= space1) return refuse(Answer("400 Bad Request"));
  const std::string method = requestLine.substr(0, space1);
  const std::string target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  const std::string version = requestLine.substr(space2 + 1);

  std::string host;
  std::uint16_t port = 0;
  std::string path = "/";
  if (method == "CONNECT") {
    SplitAuthority(target, host, port, 0);
  } else if (Lower(target.substr(0, 7)) == "http://") {
    const std::size_t slash = target.find('/', 7);
    SplitAuthority(target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7),
                   host, port, 80);
    if (slash != std::string::npos) path = target.substr(slash);
  } else {
    return refuse(Answer("400 Bad Request"));
  }
  const int origin = ConnectOrigin(host, port);
  if (origin < 0) return refuse(Answer("502 Bad Gateway"));
  // For a tunnel the origin gets only raw bytes: no rewritten head, just rest and what follows.
  if (method == "CONNECT") {
    SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  } else {
    SendAll(origin, OriginHead(head, method, path, version));
  }
  if (!rest.empty()) SendAll(origin, rest);
  Relay(client, origin, index);
  ::close(origin);
}

int RecordingProxy::ConnectOrigin(const std::string& host, std::uint16_t port) const {
  if (port == 0) return -1;
  const std::string name = Lower(host);
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (names_.count(name) || name == "localhost") {
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return -1;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return -1;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return -1;  // never a name the proxy was not told: it stays on loopback
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The client's end half-closes the origin, whose answer is still read; the origin's end
// half-closes the client and drains it, which ends this connection.
void RecordingProxy::Relay(int client, int origin, std::size_t index) {
  char buffer[16384];
  bool clientOpen = true;
  bool originOpen = true;
  while ((clientOpen || originOpen) && !Stopping()) {
    pollfd entries[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {origin, static_cast<short>(originOpen ? POLLIN : 0), 0}};
    if (::poll(entries, 2, kSliceMs) <= 0) continue;
    if (clientOpen && (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        clientOpen = false;
        ::shutdown(origin, SHUT_WR);
        if (n < 0) return;
      } else {
        // Only bytes from the client are counted toward bytesAfterHead, never the origin's answer.
        CountAfterHead(index, static_cast<std::size_t>(n));
        if (!SendAll(origin, std::string(buffer, static_cast<std::size_t>(n)))) return;
      }
    }
    if (originOpen && (entries[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(origin, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // The origin is done: so is the client's connection, one request each.
        originOpen = false;
        ::shutdown(client, SHUT_WR);
        if (n < 0) return;
        return DrainClient(client, index);
      }
      if (!SendAll(client, std::string(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

// Reads and counts until the client closes, reading fails, the proxy stops or the limit passes.
void RecordingProxy::DrainClient(int client, std::size_t index, std::chrono::milliseconds limit) {
  char buffer[16384];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Stopping() && std::chrono::steady_clock::now() < deadline) {
    const long n = ReadSlice(client, buffer, sizeof buffer);
    if (n == 0 || n == -2) return;
    if (n > 0) CountAfterHead(index, static_cast<std::size_t>(n));
  }
}

void RecordingProxy::CountAfterHead(std::size_t index, std::size_t bytes) {
  // The index stays valid: requests_ only grows while the proxy lives.
  std::lock_guard<std::mutex> lock(mutex_);
  requests_[index].bytesAfterHead += bytes;
}

}  // namespace zivazedo::test
