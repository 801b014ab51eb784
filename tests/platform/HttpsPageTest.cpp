// Pages over https in a document view: the engine loads them natively when
// their certificate verifies (the test CA trusted through an NSS database in
// this test's own HOME), and a certificate that does not verify fails the
// page as a failed load does, with nothing to read.
#include "DocumentView.h"
#include "LoopbackServer.h"
#include "PageField.h"
#include "TlsTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

using namespace zivazedo::test;

namespace {

// A login page whose field "sid" holds the name of the certificate served.
class HttpsPortal {
 public:
  explicit HttpsPortal(const std::string& certificate)
      : server_((TestCertDir() + "/" + certificate).c_str(), (TestCertDir() + "/key.pem").c_str()) {
    server_.server().Get(
        "/upload/login_send.lasso", [certificate](const httplib::Request&, httplib::Response& res) {
          res.set_content("<form><input name=sid value='" + certificate + "'></form>", "text/html");
        });
    server_.Start();
  }
  QString url(const char* host) const {
    return QStringLiteral("https://%1:%2/upload/login_send.lasso").arg(host).arg(server_.Port());
  }

 private:
  LoopbackServer<httplib::SSLServer> server_;
};

class HttpsPage : public ::testing::Test {
 protected:
  // Before the engine starts: a HOME of this test whose NSS database trusts
  // the test CA, as a user's would after importing it.
  static void SetUpTestSuite() {
    home = new QTemporaryDir;
    const std::string nssdb = home->path().toStdString() + "/.pki/nssdb";
    QDir().mkpath(QString::fromStdString(nssdb));
    const std::string command = "certutil -N --empty-password -d sql:" + nssdb +
                                " && certutil -A -t C,, -n zivazedo-test-ca -d sql:" + nssdb +
                                " -i " + TestCertDir() + "/ca.pem";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    setenv("HOME", home->path().toUtf8().constData(), 1);
  }
  static void TearDownTestSuite() {
    delete home;
    home = nullptr;
  }

  // The field "sid" of the page at url once it is complete, or "<failed>".
  static std::string sidOf(const QString& url) { return FieldOfPage(url, QStringLiteral("sid")); }

  static inline QTemporaryDir* home = nullptr;
};

struct PageCase {
  const char* name;
  const char* certificate;
  const char* host;
  bool loads;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class HttpsPages : public HttpsPage, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HttpsPages, LoadOnlyWithACertificateThatVerifies) {
  const HttpsPortal portal(GetParam().certificate);
  EXPECT_EQ(sidOf(portal.url(GetParam().host)),
            GetParam().loads ? GetParam().certificate : "<failed>");
}

const PageCase kPages[] = {
    {"Trusted", "server.pem", "localhost", true},
    {"TrustedByAddress", "server.pem", "127.0.0.1", true},
    {"Untrusted", "untrusted.pem", "localhost", false},
    {"WrongHost", "wronghost.pem", "localhost", false},
    {"Expired", "expired.pem", "localhost", false},
};

INSTANTIATE_TEST_SUITE_P(Certificates, HttpsPages, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
