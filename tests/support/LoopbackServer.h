// A cpp-httplib server on a free port of 127.0.0.1, serving on a thread of
// its own. The owner registers its handlers on server(), then calls Start();
// Stop() (or the destructor) ends the serving loop and joins the thread.
//
//   LoopbackServer<> http;
//   http.server().Get("/x", handler);
//   http.Start();
//   client.Get(http.Base() + "/x");
//
// An owner whose handlers use members of its own calls Stop() in its
// destructor, before those members go (after waking any handler that waits).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace zivazedo::test {

template <class Server = httplib::Server>
class LoopbackServer {
 public:
  LoopbackServer() = default;
  // Arguments for the server's constructor, e.g. certificate and key files.
  template <class... Args>
  explicit LoopbackServer(Args&&... args) : server_(std::forward<Args>(args)...) {}
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  Server& server() { return server_; }

  // Binds and listens on a free loopback port (connections from here on wait
  // in the backlog until the loop takes them), starts the serving loop and
  // waits until it runs: stop() on a server whose loop has not begun is lost,
  // and the join would then wait for ever. Returns the port.
  int Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    // The loop either runs or has already failed; both happen soon.
    while (!server_.is_running() && !ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port_;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" (the scheme as given).
  std::string Base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  Server server_;
  int port_ = 0;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace zivazedo::test
