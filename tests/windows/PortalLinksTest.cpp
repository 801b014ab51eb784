// The portal's addresses as the windows build them from QStrings: what the
// user typed must reach the portal's query parser unchanged, letters beyond
// ASCII included.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <string>

#include "PortalLinks.h"

namespace {

// The base carries a port, so the tests can check that the links keep it.
const QString kBase = QStringLiteral("http://portal.example:8080");

struct Typed {
  const char* name;
  QString user;
  QString password;
};

// Test output names a case by its label rather than printing its QStrings.
void PrintTo(const Typed& t, std::ostream* os) { *os << t.name; }

class PortalLinksLogin : public ::testing::TestWithParam<Typed> {};

TEST_P(PortalLinksLogin, CarriesTheCredentialsAsTyped) {
  // StrictMode makes parsing fail on characters that were not percent-encoded properly, instead of
  // quietly mending them.
  const QUrl address(links::login(kBase, GetParam().user, GetParam().password), QUrl::StrictMode);
  ASSERT_TRUE(address.isValid()) << address.errorString().toStdString();
  // Without the query, only scheme, host, port and path are left to compare.
  EXPECT_EQ(address.toString(QUrl::RemoveQuery),
            kBase + QStringLiteral("/upload/login_send.lasso"));
  const QUrlQuery query(address);
  // FullyDecoded gives back the text as typed. In the Reserved case, an unencoded &, =, #, + or %
  // would split the query, cut it short or change the decoded value.
  EXPECT_EQ(query.queryItemValue(QStringLiteral("nickname"), QUrl::FullyDecoded), GetParam().user);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("pw"), QUrl::FullyDecoded), GetParam().password);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("a")), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, PortalLinksLogin,
    ::testing::Values(Typed{"Plain", QStringLiteral("anna"), QStringLiteral("geheim")},
                      Typed{"Umlauts", QStringLiteral("Jürgen Öztürk"), QStringLiteral("Größe€ß")},
                      Typed{"Reserved", QStringLiteral("a b&c=d"), QStringLiteral("p=w#1+%?")},
                      Typed{"BeyondTheBasicPlane", QStringLiteral("\U0001F600"),
                            QStringLiteral("\u00E9\u0301")}),
    [](const ::testing::TestParamInfo<Typed>& info) { return std::string(info.param.name); });

TEST(PortalLinks, KeepTheBaseTheyAreGiven) {
  EXPECT_EQ(links::portalHostName(kBase), QStringLiteral("portal.example:8080"));
  // The session id is put into the link as given, non-ASCII letter included, with no
  // percent-encoding in the returned QString.
  EXPECT_EQ(links::account(kBase, QStringLiteral("S-ü1")),
            kBase + QStringLiteral("/bewerber/upload_konto.lasso?-session=zivazedo:S-ü1"));
  // The host outside ASCII stays in its Unicode form.
  EXPECT_EQ(links::signUp(QStringLiteral("https://b\u00FCro.example")),
            QStringLiteral("https://b\u00FCro.example/bewerber/anmeldung"));
}

}  // namespace
