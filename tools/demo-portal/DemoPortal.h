// A local stand-in for the applicant portal: login, account page, upload,
// version page and download, served on 127.0.0.1 only. It backs `make run`
// and the end-to-end tests; plain C++ on cpp-httplib, no Qt.
//
// Accounts: "demo" / "demo", "demo2" / "demo2", and "Jörg Müller" with the
// password "ä&ö=ü #+%" (for trying credentials that need percent-encoding).
// Uploads are stored as STORE/<session>/u1-<name> and STORE/<session>/u2-<name>.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Version.h"

namespace zivazedo::demo {

// Upload request bodies larger than this are refused with 413.
inline constexpr std::size_t kMaxBodyBytes = 6'000'000;

struct PortalOptions {
  // 0 picks a free port; DemoPortal::start() returns the one chosen.
  int port = 0;
  std::filesystem::path store;
  // Offered as the newest program version on the version page.
  std::string version = kProgramVersion;
  // Both set: served over TLS with this certificate (PEM, chain) and key.
  std::filesystem::path tlsCertificate;
  std::filesystem::path tlsKey;
  // One line per request ("GET /path 200"); nullptr logs nothing.
  std::ostream* log = nullptr;
};

// Reads "--port N --store DIR [--version V] [--tls CERT KEY]". On a bad command line returns
// nothing and puts a one-line reason into `error`.
std::optional<PortalOptions> parseArguments(const std::vector<std::string>& args,
                                            std::string& error);

class DemoPortal {
 public:
  explicit DemoPortal(PortalOptions options);
  ~DemoPortal();
  DemoPortal(const DemoPortal&) = delete;
  DemoPortal& operator=(const DemoPortal&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; returns the port.
  // Throws std::runtime_error when the port cannot be bound or the store
  // cannot be created.
  int start();
  // Stops serving and waits for requests in progress. Idempotent.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zivazedo::demo
