// The document views' pages follow the proxy the program sets: through an
// HTTP proxy (its credentials given when it asks), or nowhere at all for a
// proxy the program refused. The portal has a name only the test proxy
// resolves: the engine never sends a loopback address through a proxy.
#include "DocumentEngineLoader.h"
#include "DocumentView.h"
#include "LoopbackServer.h"
#include "PageField.h"
#include "RecordingProxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <string>

using namespace zivazedo::test;
using ::testing::HasSubstr;

namespace {

// The login address answers a form whose field "sid" holds "proxied".
class NamedPortal {
 public:
  NamedPortal() {
    server_.server().Get(
        "/upload/login_send.lasso", [this](const httplib::Request&, httplib::Response& res) {
          ++requests_;
          res.set_content("<form><input name=sid value=proxied></form>", "text/html");
        });
    server_.Start();
  }
  std::string url() const {
    return "http://portal.example:" + std::to_string(server_.Port()) +
           "/upload/login_send.lasso?nickname=demo";
  }
  // The same page by loopback address, which the engine would reach directly.
  std::string loopbackUrl() const {
    return server_.Base() + "/upload/login_send.lasso?nickname=demo";
  }
  int requests() const { return requests_; }

 private:
  std::atomic<int> requests_{0};
  LoopbackServer<> server_;
};

std::string sidOf(const std::string& url) {
  return FieldOfPage(QString::fromStdString(url), QStringLiteral("sid"));
}

PageProxy HttpProxy(const RecordingProxy& proxy) {
  PageProxy page;
  page.route = PageProxy::Route::http;
  page.host = QStringLiteral("127.0.0.1");
  page.port = proxy.Port();
  return page;
}

// Each test sets the proxy before its first page, as the program does at
// start-up.
class PageProxyTest : public ::testing::Test {
 protected:
  void TearDown() override { SetPageProxy(PageProxy{}); }
};

TEST_F(PageProxyTest, PagesGoThroughTheProxyInAbsoluteForm) {
  NamedPortal portal;
  RecordingProxy proxy;
  SetPageProxy(HttpProxy(proxy));

  EXPECT_EQ(sidOf(portal.url()), "proxied");
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_THAT(proxy.Requests()[0].head, HasSubstr("GET " + portal.url() + " HTTP/1.1\r\n"));
}

// The proxy wants anna's login; the engine gives the credentials of the
// proxy's address when asked, and wrong ones end the load instead of being
// offered again and again.
struct CredentialsCase {
  const char* name;
  const char* password;
  std::string sid;
  int portalRequests;
};

class ProxyCredentials : public PageProxyTest,
                         public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(ProxyCredentials, AreGivenWhenTheProxyAsks) {
  NamedPortal portal;
  RecordingProxy proxy;
  proxy.RequireAuthorization("Basic YW5uYTpnZSBoZWlt");  // anna:ge heim
  PageProxy page = HttpProxy(proxy);
  page.hasCredentials = true;
  page.user = QStringLiteral("anna");
  page.password = QString::fromUtf8(GetParam().password);
  SetPageProxy(page);

  EXPECT_EQ(sidOf(portal.url()), GetParam().sid);
  EXPECT_EQ(portal.requests(), GetParam().portalRequests);
  EXPECT_LE(proxy.Requests().size(), 3u) << "the engine kept offering credentials";
}

INSTANTIATE_TEST_SUITE_P(Logins, ProxyCredentials,
                         ::testing::Values(CredentialsCase{"Right", "ge heim", "proxied", 1},
                                           CredentialsCase{"Wrong", "falsch", "<failed>", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Direct is the program's decision too: the engine does not take a proxy of
// its own from the environment.
TEST_F(PageProxyTest, DirectPagesPassNoProxyOfTheEnvironment) {
  NamedPortal portal;
  RecordingProxy proxy;
  setenv("http_proxy", proxy.Address().c_str(), 1);
  setenv("all_proxy", proxy.Address().c_str(), 1);
  SetPageProxy(PageProxy{});

  EXPECT_EQ(sidOf(portal.url()), "<failed>") << "the name is known to the proxy alone";
  EXPECT_EQ(sidOf(portal.loopbackUrl()), "proxied");
  EXPECT_TRUE(proxy.Requests().empty());
  unsetenv("http_proxy");
  unsetenv("all_proxy");
}

TEST_F(PageProxyTest, ARefusedProxyLoadsNothing) {
  NamedPortal portal;
  RecordingProxy proxy;
  PageProxy page = HttpProxy(proxy);
  page.route = PageProxy::Route::refused;
  SetPageProxy(page);

  EXPECT_EQ(sidOf(portal.loopbackUrl()), "<failed>");
  EXPECT_EQ(portal.requests(), 0);
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
