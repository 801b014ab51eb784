// The whole job through the program's one proxy decision: the login's page
// and the upload arrive at the same proxy, and a proxy that refuses the
// upload ends it with the failure box. The portal is named portal.example,
// which only the test proxy resolves (the web engine never sends a loopback
// address through a proxy).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <optional>

#include "DemoPortal.h"
#include "DialogDriver.h"
#include "ProgramProxy.h"
#include "RecordingProxy.h"
#include "UploadWindow.h"

namespace {

using namespace zivazedo::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ProxyJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.isValid());
    ASSERT_TRUE(store.isValid());
    zivazedo::demo::PortalOptions options;
    options.store = store.path().toStdString();
    portal = std::make_unique<zivazedo::demo::DemoPortal>(options);
    base = "http://portal.example:" + std::to_string(portal->start());
    window = std::make_unique<UploadWindow>(base);
    // As the program does at start-up, from an environment naming the proxy.
    const std::map<std::string, std::string> environment = {{"http_proxy", proxy.Address()}};
    UseProgramProxy(DecidePortalProxy(QString::fromStdString(base),
                                      [environment](const std::string& name) {
                                        const auto found = environment.find(name);
                                        return found == environment.end()
                                                   ? std::nullopt
                                                   : std::optional<std::string>(found->second);
                                      }),
                    *window->form);
  }

  void TearDown() override {
    window.reset();
    portal->stop();
  }

  // Signs in as demo and chooses a PDF of the given bytes.
  void signInAndChoose(const std::string& pdfBytes) {
    window->form->Edit3->setText(QStringLiteral("demo"));
    window->form->MaskEdit1->setText(QStringLiteral("demo"));
    QTest::mouseClick(window->form->Button4, Qt::LeftButton);
    ASSERT_FALSE(SessionId.isEmpty()) << "the login page did not load through the proxy";
    QTest::mouseClick(window->form->Label10, Qt::LeftButton);
    const QString pdf = files.write(QStringLiteral("Lebenslauf.pdf"), pdfBytes);
    DialogDriver dialogs;
    dialogs.then(DialogDriver::choose(pdf));
    QTest::mouseClick(window->form->Button3, Qt::LeftButton);
    ASSERT_EQ(window->form->Edit1->text(), pdf);
  }

  // The heads of the requests whose request line starts with start.
  std::vector<std::string> headsStartingWith(const std::string& start) const {
    std::vector<std::string> heads;
    for (const RecordingProxy::Request& request : proxy.Requests()) {
      if (request.head.rfind(start, 0) == 0) heads.push_back(request.head);
    }
    return heads;
  }

  QStringList stored() const {
    return QDir(store.path() + QLatin1Char('/') + SessionId).entryList(QDir::Files);
  }

  TestFiles files;
  QTemporaryDir store;
  RecordingProxy proxy;
  std::unique_ptr<zivazedo::demo::DemoPortal> portal;
  std::string base;
  std::unique_ptr<UploadWindow> window;
};

TEST_F(ProxyJobTest, LoginPageAndUploadArriveAtTheSameProxy) {
  const std::string pdfBytes = "%PDF-1.4\n" + std::string(50000, 'p');
  ASSERT_NO_FATAL_FAILURE(signInAndChoose(pdfBytes));

  ASSERT_TRUE(window->uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window->boxes.count(), 1);
  EXPECT_EQ(window->boxes.seen()[0].text, "Das Hochladen war erfolgreich");

  EXPECT_EQ(headsStartingWith("GET " + base + "/upload/login_send.lasso?").size(), 1u);
  const std::vector<std::string> posts = headsStartingWith("POST " + base);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0], StartsWith("POST " + base + "/upload/upload_send.lasso?-session=zivazedo:" +
                                   SessionId.toStdString() + " HTTP/1.0\r\n"));
  EXPECT_THAT(posts[0], HasSubstr("\r\nHost: " + base.substr(7) + "\r\n"));
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(ReadFile(store.path() + "/" + SessionId + "/" + stored()[0]), pdfBytes);
}

TEST_F(ProxyJobTest, AProxyThatRefusesTheUploadEndsItWithTheFailureBox) {
  ASSERT_NO_FATAL_FAILURE(signInAndChoose("%PDF-1.4\nrefused"));
  proxy.SetBehaviour(RecordingProxy::Behaviour::refuse403);

  ASSERT_TRUE(window->uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window->boxes.count(), 1);
  EXPECT_EQ(window->boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
  EXPECT_EQ(headsStartingWith("POST " + base).size(), 1u);
  EXPECT_TRUE(stored().isEmpty());
  window->expectUsable();
}

// The decision follows the portal's scheme and host; the pages get the same
// proxy with its credentials, or nothing at all for a refused one.
TEST(ProgramProxy, DecidesByThePortalAndGivesThePagesTheSameProxy) {
  const auto environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "http_proxy") return std::string("http://plain.example:3128");
    if (name == "https_proxy") return std::string("http://anna:ge%20heim@tls.example:8080");
    if (name == "no_proxy") return std::string("intranet.example");
    return std::nullopt;
  };
  const struct {
    const char* base;
    PageProxy::Route route;
    const char* host;
  } rows[] = {
      {"http://portal.example", PageProxy::Route::http, "plain.example"},
      {"https://portal.example:8443", PageProxy::Route::http, "tls.example"},
      {"http://intranet.example", PageProxy::Route::direct, ""},
      {"http://127.0.0.1:18080", PageProxy::Route::direct, ""},
      {"no address", PageProxy::Route::direct, ""},
  };
  for (const auto& row : rows) {
    const PageProxy page =
        PageProxyOf(DecidePortalProxy(QString::fromLatin1(row.base), environment));
    EXPECT_EQ(page.route, row.route) << row.base;
    EXPECT_EQ(page.host, QString::fromLatin1(row.host)) << row.base;
  }
  const PageProxy tls =
      PageProxyOf(DecidePortalProxy(QStringLiteral("https://portal.example"), environment));
  EXPECT_EQ(tls.port, 8080);
  EXPECT_TRUE(tls.hasCredentials);
  EXPECT_EQ(tls.user, "anna");
  EXPECT_EQ(tls.password, "ge heim");

  const auto socks = [](const std::string& name) -> std::optional<std::string> {
    if (name == "all_proxy") return std::string("socks5://s.example:1080");
    return std::nullopt;
  };
  EXPECT_EQ(PageProxyOf(DecidePortalProxy(QStringLiteral("http://portal.example"), socks)).route,
            PageProxy::Route::refused);
}

}  // namespace
