// The portal's version page for the Update window tests, served locally.
#pragma once

#include <httplib.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// Serves /toolbar/version.html on an ephemeral loopback port, with a body the
// test can change between checks.
class VersionPageServer {
 public:
  VersionPageServer() {
    server_.Get("/toolbar/version.html", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      // A held answer waits for release(), at most 20 s.
      released_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
      res.set_content(page_, "text/html; charset=utf-8");
    });
    // Bound and listening from here on: early connections wait in the backlog.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port for the version page");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the server runs, and join() would then wait
    // forever: wait (bounded) until it runs.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~VersionPageServer() {
    release();
    server_.stop();
    thread_.join();
  }
  VersionPageServer(const VersionPageServer&) = delete;
  VersionPageServer& operator=(const VersionPageServer&) = delete;

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

  void setPage(const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = html;
  }
  // Keeps the version page from completing until release().
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }

  // A page whose first form carries the version in an input field.
  void setVersion(const std::string& version) {
    setPage("<html><body><form action=\"x\"><input name=\"version\" value=\"" + version +
            "\"></form></body></html>");
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::string page_;
};
