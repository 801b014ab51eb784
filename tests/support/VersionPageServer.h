// The portal's version page for the Update window tests, served locally.
#pragma once

#include <httplib.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "LoopbackServer.h"

// Serves /toolbar/version.html on an ephemeral loopback port, with a body the
// test can change between checks.
class VersionPageServer {
 public:
  VersionPageServer() {
    server_.server().Get(
        "/toolbar/version.html", [this](const httplib::Request&, httplib::Response& res) {
          ++requests_;
          std::unique_lock<std::mutex> lock(mutex_);
          // A held answer waits for release(), at most 20 s.
          released_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
          res.set_content(page_, "text/html; charset=utf-8");
        });
    server_.Start();
  }
  ~VersionPageServer() {
    release();
    server_.Stop();
  }
  VersionPageServer(const VersionPageServer&) = delete;
  VersionPageServer& operator=(const VersionPageServer&) = delete;

  QString base() const { return QString::fromStdString(server_.Base()); }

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

  // Requests for the version page so far, held ones included.
  int requests() const { return requests_; }

  // A page whose first form carries the version in an input field.
  void setVersion(const std::string& version) {
    setPage("<html><body><form action=\"x\"><input name=\"version\" value=\"" + version +
            "\"></form></body></html>");
  }

 private:
  zivazedo::test::LoopbackServer<> server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::string page_;
  std::atomic<int> requests_{0};
};
