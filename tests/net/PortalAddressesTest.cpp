#include "PortalAddresses.h"

#include <gtest/gtest.h>
#include <httplib.h>

using namespace zivazedo;

namespace {
const std::string kBase = "http://portal.example";

struct AddressCase {
  const char* name;
  std::string address;
  std::string expected;
};

class AddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTable, IsPlainConcatenation) { EXPECT_EQ(GetParam().address, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Portal, AddressTable,
    ::testing::Values(
        AddressCase{"Home", HomeAddress(kBase), "http://portal.example"},
        AddressCase{"SignUp", SignUpAddress(kBase), "http://portal.example/bewerber/anmeldung"},
        AddressCase{"LoginPlain", LoginAddress(kBase, "anna", "geheim"),
                    "http://portal.example/upload/login_send.lasso?nickname=anna&pw=geheim&a=1"},
        AddressCase{"LoginEmpty", LoginAddress(kBase, "", ""),
                    "http://portal.example/upload/login_send.lasso?nickname=&pw=&a=1"},
        AddressCase{"AccountWithSession", AccountAddress(kBase, "AB12"),
                    "http://portal.example/bewerber/upload_konto.lasso?-session=zivazedo:AB12"},
        AddressCase{"AccountEmptySession", AccountAddress(kBase, ""),
                    "http://portal.example/bewerber/upload_konto.lasso?-session=zivazedo:"},
        AddressCase{"UploadWithSession", UploadAddress(kBase, "AB12"),
                    "http://portal.example/upload/upload_send.lasso?-session=zivazedo:AB12"},
        AddressCase{"UploadEmptySession", UploadAddress(kBase, ""),
                    "http://portal.example/upload/upload_send.lasso?-session=zivazedo:"},
        AddressCase{"Version", VersionAddress(kBase), "http://portal.example/toolbar/version.html"},
        AddressCase{"Download", DownloadAddress(kBase),
                    "http://portal.example/toolbar/zivazedo-filemanager.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortalAddresses, BaseAndMakerComeFromTheBuild) {
  const std::string scheme = ZIVAZEDO_PORTAL_SCHEME;
  EXPECT_EQ(PortalBase().rfind(scheme + "://", 0), 0u);
  EXPECT_EQ(PortalBase().back() == '/', false);
  EXPECT_EQ(scheme + "://" + PortalHostName(PortalBase()), PortalBase());
  EXPECT_EQ(PortalHostName("https://portal.example:8443"), "portal.example:8443");
  EXPECT_EQ("http://" + MakerHostName(), MakerAddress());
  EXPECT_FALSE(MakerHostName().empty());
}

// The portal's query parser must get back exactly what the user typed.
struct Credentials {
  const char* name;
  std::string user;
  std::string password;
};

class LoginCredentials : public ::testing::TestWithParam<Credentials> {};

TEST_P(LoginCredentials, ReachThePortalAsTyped) {
  const std::string address = LoginAddress(kBase, GetParam().user, GetParam().password);
  const std::string query = address.substr(address.find('?') + 1);
  ASSERT_EQ(query.find('#'), std::string::npos) << address;
  ASSERT_EQ(query.find(' '), std::string::npos) << address;
  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  ASSERT_EQ(params.size(), 3u) << address;
  EXPECT_EQ(params.find("nickname")->second, GetParam().user) << address;
  EXPECT_EQ(params.find("pw")->second, GetParam().password) << address;
  EXPECT_EQ(params.find("a")->second, "1") << address;
}

INSTANTIATE_TEST_SUITE_P(Portal, LoginCredentials,
                         ::testing::Values(Credentials{"BlankAndAmpersand", "a b&c", "p=w#1+%"},
                                           Credentials{"Umlaut", "Müller", "Größe€"},
                                           Credentials{"Reserved", "x=y&z", "?/:;@,"},
                                           Credentials{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
