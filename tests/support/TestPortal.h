// A small portal for the window tests: a cpp-httplib server on an ephemeral
// loopback port, run on its own thread, that answers the login and account
// addresses from a table the test fills and records every request it sees.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

class TestPortal {
 public:
  TestPortal();
  ~TestPortal();
  TestPortal(const TestPortal&) = delete;
  TestPortal& operator=(const TestPortal&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;
  // The page the login address answers for a user name (decoded), served as
  // text/html. Users without an entry get a page without a form.
  void setLoginPage(const std::string& user, const std::string& html);
  // Holds the responses of the login address until releaseLoginPages(), at most
  // 20 s: a click waits for its page.
  void holdLoginPages();
  void releaseLoginPages();
  // Requests of the login address that arrived while held, answered or not.
  int heldLoginRequests() const;
  // A login page with the session id in a hidden input of the first form.
  static std::string sidPage(const std::string& sid);

  // Requests seen so far, as "METHOD path?query" (the query as received).
  std::vector<std::string> requests() const;
  // Number of requests whose path starts with prefix.
  int count(const std::string& pathPrefix) const;

 private:
  zivazedo::test::LoopbackServer<> server_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  int heldRequests_ = 0;
  std::map<std::string, std::string> loginPages_;
  std::vector<std::string> requests_;
};
