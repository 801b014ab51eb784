/*
 * A scripted TCP server for tests. An acceptor thread polls the listening socket in short slices
 * and accepts each connection into a Connection record. Each connection then gets its own thread,
 * which runs the script at its index (the last script is reused for later connections). Every wait
 * is a sliced poll or a condition wait that checks stopping_ under the one mutex, so the
 * destructor can end all of them quickly. That mutex also guards the received bytes, the
 * per-connection flags and connections_. changed_ wakes WaitForFinished and Wait steps. The
 * sockets are nonblocking and are driven by direct synchronous asio calls; the io_context is never
 * run.
 */
#include "ScriptedServer.h"

#include <poll.h>

#include <algorithm>
#include <asio.hpp>
#include <cctype>
#include <stdexcept>

namespace zivazedo::test {

namespace {

using Clock = std::chrono::steady_clock;
// Each poll waits at most 20 ms, so a stop, a release or a client close is noticed within about
// one slice.
constexpr int kSliceMs = 20;
// Bounds how long CloseInOrder keeps reading after its shutdown before it closes anyway.
constexpr std::chrono::milliseconds kCloseDrainLimit{2000};

// Polls one descriptor for at most one slice; true when an event is ready.
bool PollSlice(int fd, short events) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, kSliceMs) > 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The size of the whole request that starts at begin, or 0 while its head
// is incomplete.
std::size_t WholeRequestSize(const std::string& bytes, std::size_t begin) {
  const std::size_t headEnd = bytes.find("\r\n\r\n", begin);
  if (headEnd == std::string::npos) return 0;
  // The head is lowercased so the header name matches in any case. The search needs a preceding
  // newline, which the request line always supplies.
  const std::string head = Lower(bytes.substr(begin, headEnd - begin));
  std::size_t length = 0;
  const std::size_t field = head.find("\ncontent-length:");
  if (field != std::string::npos) {
    // The offset 16 is the length of "\ncontent-length:". strtoull skips the spaces after the
    // colon, and a value it cannot parse counts as no body.
    length = std::strtoull(head.c_str() + field + 16, nullptr, 10);
  }
  // For example, with begin 0, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n" has its empty line
  // at 34, so the whole request is 34 + 4 - 0 + 5 = 43 bytes.
  return headEnd + 4 - begin + length;
}

}  // namespace

// The braces follow the member order kind, bytes, count, delay; each factory sets only what its
// step uses.
ServerStep ReadRequest() { return {ServerStep::Kind::readRequest, {}, 0, {}}; }
ServerStep ReadBytes(std::size_t count) { return {ServerStep::Kind::readBytes, {}, count, {}}; }
ServerStep Send(std::string bytes) { return {ServerStep::Kind::send, std::move(bytes), 0, {}}; }
ServerStep SendRepeated(std::string piece, std::size_t count) {
  return {ServerStep::Kind::sendRepeated, std::move(piece), count, {}};
}
ServerStep Wait(std::chrono::milliseconds delay) { return {ServerStep::Kind::wait, {}, 0, delay}; }
ServerStep CloseInOrder() { return {ServerStep::Kind::closeInOrder, {}, 0, {}}; }
ServerStep Reset() { return {ServerStep::Kind::reset, {}, 0, {}}; }
ServerStep HoldOpen() { return {ServerStep::Kind::holdOpen, {}, 0, {}}; }

// Port 0 lets the system pick a free loopback port. The acceptor never listens and is closed on
// return, so nothing accepts there.
std::uint16_t ClosedLoopbackPort() {
  asio::io_context io;
  const asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// Owned through unique_ptr in connections_, so its address stays fixed while the vector grows; the
// thread running its script holds a plain reference.
struct ScriptedServer::Connection {
  explicit Connection(asio::io_context& io) : socket(io) {}
  asio::ip::tcp::socket socket;
  int fd = -1;
  // Guarded by the server's mutex:
  std::string received;
  bool clientClosed = false;
  bool closed = false;  // by this side
  bool finished = false;
  std::size_t openWhenAccepted = 0;
  std::thread thread;
};

// The io_context is declared first, so it outlives the acceptor that refers to it.
struct ScriptedServer::Listener {
  // Every socket of the server lives on this context; all calls are synchronous.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

ScriptedServer::ScriptedServer(std::vector<ServerScript> scripts, const std::string& listenAddress)
    : scripts_(std::move(scripts)) {
  if (scripts_.empty()) throw std::invalid_argument("ScriptedServer needs at least one script");
  listener_ = std::make_unique<Listener>();
  asio::ip::tcp::acceptor& acceptor = listener_->acceptor;
  const asio::ip::address address = asio::ip::make_address(listenAddress);
  // An IPv6 literal needs brackets inside a URL authority, so "::1" becomes "[::1]".
  authorityHost_ = address.is_v6() ? "[" + listenAddress + "]" : listenAddress;
  const asio::ip::tcp::endpoint endpoint(address, 0);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen();
  // After poll reports a pending connection, accept must not block if that connection has already
  // gone away.
  acceptor.non_blocking(true);
  port_ = acceptor.local_endpoint().port();
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// connections_ is declared after listener_, so its sockets are destroyed before the io_context
// they belong to.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // Wakes Wait steps and WaitForFinished at once. The sliced loops notice stopping_ within one
  // slice.
  changed_.notify_all();
  // Joining the acceptor first means connections_ no longer grows while the connection threads are
  // joined. Each of those threads still closes its own socket, because CloseInOrder skips its
  // drain once stopping.
  acceptor_.join();
  for (auto& connection : connections_) {
    if (connection->thread.joinable()) connection->thread.join();
  }
}

std::string ScriptedServer::Address(const std::string& target) const {
  return "http://" + authorityHost_ + ":" + std::to_string(port_) + target;
}

void ScriptedServer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
}

bool ScriptedServer::WaitForFinished(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // Run sets finished and then notifies, so this count is rechecked each time a connection ends.
    return std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
             return c->finished;
           }) >= static_cast<std::ptrdiff_t>(count);
  });
}

std::size_t ScriptedServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

std::string ScriptedServer::Received(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < connections_.size() ? connections_[index]->received : std::string();
}

bool ScriptedServer::ClientClosed(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < connections_.size() && connections_[index]->clientClosed;
}

std::size_t ScriptedServer::OpenWhenAccepted(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < connections_.size() ? connections_[index]->openWhenAccepted : 0;
}

void ScriptedServer::AcceptLoop() {
  asio::ip::tcp::acceptor& acceptor = listener_->acceptor;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    // An empty slice goes back to the stopping_ check rather than blocking in accept.
    if (!PollSlice(acceptor.native_handle(), POLLIN)) continue;
    auto connection = std::make_unique<Connection>(listener_->io);
    std::error_code error;
    acceptor.accept(connection->socket, error);
    // A failed accept is dropped without a record, so connection indexes count only accepted
    // sockets.
    if (error) continue;
    connection->socket.non_blocking(true);
    connection->fd = connection->socket.native_handle();

    std::lock_guard<std::mutex> lock(mutex_);
    // A zero-timeout poll that reports nothing (no peer half-close, hang-up or error) counts the
    // earlier connection as still open. Sockets are closed only under this mutex, so each fd
    // polled here still belongs to its connection.
    for (const auto& earlier : connections_) {
      if (earlier->closed || earlier->clientClosed) continue;
      pollfd entry{earlier->fd, POLLRDHUP, 0};
      if (::poll(&entry, 1, 0) == 0) ++connection->openWhenAccepted;
    }
    // For example, with two scripts, connections 0, 1 and 2 run scripts 0, 1 and 1. scripts_ never
    // changes after construction, so the reference stays valid for the thread.
    const ServerScript& script = scripts_[std::min(connections_.size(), scripts_.size() - 1)];
    Connection& running = *connection;
    connections_.push_back(std::move(connection));
    // The thread starts while the mutex is held, so its first locked step waits until the record
    // is in connections_.
    running.thread = std::thread([this, &running, &script] { Run(running, script); });
  }
}

void ScriptedServer::Run(Connection& connection, const ServerScript& script) {
  bool closed = false;
  for (const ServerStep& step : script) {
    bool goOn = true;
    switch (step.kind) {
      case ServerStep::Kind::readRequest:
        goOn = ReadUntil(connection, 0, true);
        break;
      case ServerStep::Kind::readBytes: {
        // ReadBytes counts from what has arrived so far. With 4 stray bytes already recorded,
        // ReadBytes(10) waits until 14 bytes have arrived since the step began.
        std::size_t start;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          start = connection.received.size();
        }
        goOn = ReadUntil(connection, start + step.count, false);
        break;
      }
      case ServerStep::Kind::send:
        goOn = SendAll(connection, step.bytes);
        break;
      case ServerStep::Kind::sendRepeated:
        for (std::size_t i = 0; goOn && i < step.count; ++i) goOn = SendAll(connection, step.bytes);
        break;
      case ServerStep::Kind::wait:
        goOn = SleepUnlessStopping(step.delay);
        break;
      case ServerStep::Kind::holdOpen:
        Hold(connection);
        break;
      case ServerStep::Kind::closeInOrder:
        CloseInOrder(connection);
        closed = true;
        break;
      case ServerStep::Kind::reset: {
        std::error_code ignored;
        // A zero linger time makes the close send a reset instead of an orderly end.
        connection.socket.set_option(asio::socket_base::linger(true, 0), ignored);
        std::lock_guard<std::mutex> lock(mutex_);
        connection.socket.close(ignored);
        connection.closed = true;
        closed = true;
        break;
      }
    }
    // A failed step (a timeout, a client close or a stop) skips the rest of the script. The
    // connection is still closed in order below.
    if (closed || !goOn) break;
  }
  if (!closed) CloseInOrder(connection);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection.finished = true;
  }
  changed_.notify_all();
}

ScriptedServer::ReadResult ScriptedServer::ReadSlice(Connection& connection) {
  if (!PollSlice(connection.fd, POLLIN)) return ReadResult::nothing;
  char buffer[65536];
  std::error_code error;
  // The socket is nonblocking, so a readiness report that turns out false yields would_block here
  // rather than a hang.
  const std::size_t n = connection.socket.read_some(asio::buffer(buffer), error);
  std::lock_guard<std::mutex> lock(mutex_);
  connection.received.append(buffer, n);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    return ReadResult::nothing;
  }
  // Any other error, including asio's eof for an orderly close or a reset, marks the client as
  // gone and ends the read.
  if (error) {
    connection.clientClosed = true;
    return ReadResult::ended;
  }
  return ReadResult::data;
}

bool ScriptedServer::ReadUntil(Connection& connection, std::size_t target, bool wholeRequest) {
  std::size_t requestStart;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request looked for starts after the bytes already recorded. Earlier bytes belong to
    // previous steps.
    requestStart = connection.received.size();
  }
  auto lastProgress = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
      const std::string& bytes = connection.received;
      if (wholeRequest) {
        const std::size_t size = WholeRequestSize(bytes, requestStart);
        if (size > 0 && bytes.size() >= requestStart + size) return true;
      } else if (bytes.size() >= target) {
        return true;
      }
    }
    switch (ReadSlice(connection)) {
      case ReadResult::data:
        lastProgress = Clock::now();
        break;
      case ReadResult::nothing:
        // The limit runs from the last progress, not from the step start. A slow trickle can
        // therefore last longer than kStepLimit in total.
        if (Clock::now() - lastProgress > kStepLimit) return false;
        break;
      case ReadResult::ended:
        return false;
    }
  }
}

bool ScriptedServer::SendAll(Connection& connection, const std::string& bytes) {
  std::size_t sent = 0;
  auto lastProgress = Clock::now();
  while (sent < bytes.size()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
    }
    std::error_code error;
    const std::size_t n =
        connection.socket.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), error);
    sent += n;
    if (n > 0) lastProgress = Clock::now();
    if (error == asio::error::would_block || error == asio::error::try_again) {
      // When the send buffer is full, this waits up to a slice for room and then checks the
      // no-progress limit.
      PollSlice(connection.fd, POLLOUT);
      if (Clock::now() - lastProgress > kStepLimit) return false;
    } else if (error) {
      return false;
    }
  }
  return true;
}

void ScriptedServer::Hold(Connection& connection) {
  const auto start = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // released_ stays set, so a HoldOpen step reached after Release() returns at once.
      if (stopping_ || released_ || connection.clientClosed) return;
    }
    if (Clock::now() - start > kHoldLimit) return;
    // Reading records what arrives and is how a client close becomes visible to the check above.
    ReadSlice(connection);
  }
}

void ScriptedServer::CloseInOrder(Connection& connection) {
  std::error_code ignored;
  connection.socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // Reading on until the client closes keeps unread bytes from turning the
  // close into a reset.
  const auto start = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || connection.clientClosed) break;
    }
    if (Clock::now() - start > kCloseDrainLimit) break;
    ReadSlice(connection);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The close happens under the mutex so AcceptLoop never polls an fd that has just been closed or
  // reused.
  connection.socket.close(ignored);
  connection.closed = true;
}

bool ScriptedServer::SleepUnlessStopping(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False when the wait ended because the server is stopping; true when the full delay passed.
  return !changed_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace zivazedo::test
