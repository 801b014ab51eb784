/*
 * Runs a cpp-httplib server whose handlers share one mutex-guarded state with the test thread: a
 * table of login pages, a hold flag with its condition variable, and the request log the logger
 * fills after each response. The test fills the table and sets or clears the hold from its own
 * thread, while handlers read them on the server's threads. Every route is registered before
 * Start, and destruction releases any held handler before Stop.
 */
#include "TestPortal.h"

#include <chrono>

TestPortal::TestPortal() {
  // Logs every request, 404s included. The path is taken from req.path, and the query, from the
  // first '?' on, is copied from the raw target.
  server_.server().set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::string target = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) target += req.target.substr(q);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req.method + " " + target);
  });
  server_.server().Get(
      "/upload/login_send.lasso", [this](const httplib::Request& req, httplib::Response& res) {
        std::string page = "<html><body><p>Anmeldung fehlgeschlagen</p></body></html>";
        {
          std::unique_lock<std::mutex> lock(mutex_);
          // A held request counts on arrival and waits until release or 20 s pass. The predicate
          // sends a spurious wakeup back to waiting, and the page is looked up only afterwards, so
          // a page set while requests are held is the one served.
          if (holding_) {
            ++heldRequests_;
            released_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
          }
          auto it = loginPages_.find(req.get_param_value("nickname"));
          if (it != loginPages_.end()) page = it->second;
        }
        res.set_content(page, "text/html; charset=utf-8");
      });
  server_.server().Get(
      "/bewerber/upload_konto.lasso", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content("<html><body><h1>Ihr Konto</h1></body></html>", "text/html; charset=utf-8");
      });
  // Answers every other GET with 404. It is registered after the two addresses, which are tried
  // first.
  server_.server().Get(".*",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server_.Start();
}

TestPortal::~TestPortal() {
  // Released first, so a handler still waiting does not keep Stop waiting for up to 20 s.
  releaseLoginPages();
  server_.Stop();
}

std::string TestPortal::base() const { return server_.Base(); }

void TestPortal::setLoginPage(const std::string& user, const std::string& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  loginPages_[user] = html;
}

void TestPortal::holdLoginPages() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void TestPortal::releaseLoginPages() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
  }
  // Notified after the lock is dropped, so woken handlers need not wait for it.
  released_.notify_all();
}

int TestPortal::heldLoginRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldRequests_;
}

std::string TestPortal::sidPage(const std::string& sid) {
  return "<html><body><form action=\"/x\"><input type=\"hidden\" name=\"sid\" value=\"" + sid +
         "\"></form></body></html>";
}

std::vector<std::string> TestPortal::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int TestPortal::count(const std::string& pathPrefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& r : requests_) {
    const auto space = r.find(' ');
    // The compare starts right after the method, so the prefix is matched against path and query:
    // "GET /upload/login_send.lasso?nickname=a" counts for "/upload".
    if (r.compare(space + 1, pathPrefix.size(), pathPrefix) == 0) ++n;
  }
  return n;
}
