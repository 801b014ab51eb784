// The proxy choice as a pure function of an environment table, a scheme and
// a host: which variable wins, which hosts no_proxy keeps direct, how a
// proxy address is taken apart, and which proxies are refused.
#include "ProxyChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace zivazedo;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentLookup Lookup(const Environment& environment) {
  return [environment](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// "direct", "refused", or "host:port" of the proxy.
std::string Describe(const ProxyChoice& choice) {
  switch (choice.route) {
    case ProxyChoice::Route::direct:
      return "direct";
    case ProxyChoice::Route::refused:
      return "refused";
    case ProxyChoice::Route::proxy:
      break;
  }
  return choice.server.host + ":" + std::to_string(choice.server.port);
}

struct EnvironmentCase {
  const char* name;
  Environment environment;
  bool tls;
  std::string host;
  std::string expected;
};

class EnvironmentTable : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentTable, PicksTheVariableAsCurlDoes) {
  const EnvironmentCase& c = GetParam();
  EXPECT_EQ(Describe(ChooseProxy(Lookup(c.environment), c.tls, c.host)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentTable,
    ::testing::Values(
        EnvironmentCase{"NothingSet", {}, false, "portal.example", "direct"},
        EnvironmentCase{
            "HttpProxyForHttp", {{"http_proxy", "p1:3128"}}, false, "portal.example", "p1:3128"},
        EnvironmentCase{"UpperCaseHttpProxyIgnored",
                        {{"HTTP_PROXY", "p1:3128"}},
                        false,
                        "portal.example",
                        "direct"},
        EnvironmentCase{"UpperCaseHttpProxyIgnoredBeforeAllProxy",
                        {{"HTTP_PROXY", "p1:3128"}, {"all_proxy", "p9:9"}},
                        false,
                        "portal.example",
                        "p9:9"},
        EnvironmentCase{
            "HttpProxyNotForHttps", {{"http_proxy", "p1:3128"}}, true, "portal.example", "direct"},
        EnvironmentCase{
            "HttpsProxyForHttps", {{"https_proxy", "p2:3128"}}, true, "portal.example", "p2:3128"},
        EnvironmentCase{
            "UpperCaseHttpsProxy", {{"HTTPS_PROXY", "p3:3128"}}, true, "portal.example", "p3:3128"},
        EnvironmentCase{"LowerCaseHttpsProxyFirst",
                        {{"https_proxy", "p2:1"}, {"HTTPS_PROXY", "p3:1"}},
                        true,
                        "portal.example",
                        "p2:1"},
        EnvironmentCase{"HttpsProxyNotForHttp",
                        {{"https_proxy", "p2:3128"}},
                        false,
                        "portal.example",
                        "direct"},
        EnvironmentCase{"AllProxyFallbackForHttp",
                        {{"all_proxy", "p4:8080"}},
                        false,
                        "portal.example",
                        "p4:8080"},
        EnvironmentCase{"AllProxyFallbackForHttps",
                        {{"ALL_PROXY", "p5:8080"}},
                        true,
                        "portal.example",
                        "p5:8080"},
        EnvironmentCase{"LowerCaseAllProxyFirst",
                        {{"all_proxy", "p4:1"}, {"ALL_PROXY", "p5:1"}},
                        true,
                        "portal.example",
                        "p4:1"},
        EnvironmentCase{"SchemeVariableBeforeAllProxy",
                        {{"https_proxy", "p2:1"}, {"all_proxy", "p4:1"}},
                        true,
                        "portal.example",
                        "p2:1"},
        EnvironmentCase{"EmptyVariableMeansNoProxy",
                        {{"http_proxy", ""}, {"all_proxy", "p4:1"}},
                        false,
                        "portal.example",
                        "direct"},
        EnvironmentCase{"NoProxyKeepsTheHostDirect",
                        {{"http_proxy", "p1:1"}, {"no_proxy", "portal.example"}},
                        false,
                        "portal.example",
                        "direct"},
        EnvironmentCase{"UpperCaseNoProxy",
                        {{"https_proxy", "p2:1"}, {"NO_PROXY", ".example"}},
                        true,
                        "portal.example",
                        "direct"},
        EnvironmentCase{"LowerCaseNoProxyFirst",
                        {{"http_proxy", "p1:1"}, {"no_proxy", "other"}, {"NO_PROXY", "*"}},
                        false,
                        "portal.example",
                        "p1:1"},
        EnvironmentCase{"NoProxyForAnotherHost",
                        {{"http_proxy", "p1:1"}, {"no_proxy", "intranet"}},
                        false,
                        "portal.example",
                        "p1:1"},
        EnvironmentCase{
            "LocalhostAlwaysDirect", {{"http_proxy", "p1:1"}}, false, "localhost", "direct"},
        EnvironmentCase{
            "LoopbackAddressAlwaysDirect", {{"http_proxy", "p1:1"}}, false, "127.0.0.1", "direct"},
        EnvironmentCase{
            "LoopbackIpv6AlwaysDirect", {{"https_proxy", "p2:1"}}, true, "[::1]", "direct"},
        EnvironmentCase{
            "OtherAddressThroughTheProxy", {{"http_proxy", "p1:1"}}, false, "192.0.2.7", "p1:1"},
        EnvironmentCase{"SocksRefusedNotDirect",
                        {{"https_proxy", "socks5://p6:1080"}},
                        true,
                        "portal.example",
                        "refused"},
        EnvironmentCase{"NoProxyBeforeARefusedProxy",
                        {{"http_proxy", "socks5://p6:1080"}, {"no_proxy", "portal.example"}},
                        false,
                        "portal.example",
                        "direct"}),
    CaseName<EnvironmentCase>);

struct NoProxyCase {
  const char* name;
  std::string noProxy;
  std::string host;
  bool covered;
};

class NoProxyTable : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyTable, CoversTheRightHosts) {
  const NoProxyCase& c = GetParam();
  EXPECT_EQ(NoProxyCovers(c.noProxy, c.host), c.covered);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoProxyTable,
    ::testing::Values(
        NoProxyCase{"ExactName", "portal.example", "portal.example", true},
        NoProxyCase{"Suffix", "example", "portal.example", true},
        NoProxyCase{"SuffixWithLeadingDot", ".example", "portal.example", true},
        NoProxyCase{"LeadingDotCoversTheNameItself", ".portal.example", "portal.example", true},
        NoProxyCase{"DeeperName", "zivazedo.de", "www.zivazedo.de", true},
        NoProxyCase{"PartOfALabelIsNoSuffix", "ample", "portal.example", false},
        NoProxyCase{"LongerNameDoesNotCover", "www.portal.example", "portal.example", false},
        NoProxyCase{"AnotherName", "intranet,files.example", "portal.example", false},
        NoProxyCase{"Star", "*", "portal.example", true},
        NoProxyCase{"StarAmongOthers", "intranet, *", "portal.example", true},
        NoProxyCase{"LetterCase", "Portal.EXAMPLE", "PORTAL.example", true},
        NoProxyCase{"BlanksAroundItems", " intranet ,\tportal.example  ", "portal.example", true},
        NoProxyCase{"EmptyItems", ",,", "portal.example", false},
        NoProxyCase{"EmptyList", "", "portal.example", false},
        NoProxyCase{"TrailingDotOfTheHost", "portal.example", "portal.example.", true},
        NoProxyCase{"Ipv4Literal", "10.1.2.3", "10.1.2.3", true},
        NoProxyCase{"OtherIpv4Literal", "10.1.2.3", "10.1.2.4", false},
        NoProxyCase{"Ipv4IsNoSuffixMatch", "2.3", "10.1.2.3", false},
        NoProxyCase{"Ipv6Literal", "2001:db8::1", "[2001:db8::1]", true},
        NoProxyCase{"Ipv6LiteralInBrackets", "[2001:db8::1]", "2001:db8::1", true},
        NoProxyCase{"Ipv6WrittenOtherwise", "2001:db8:0:0::1", "[2001:db8::1]", true},
        NoProxyCase{"OtherIpv6Literal", "2001:db8::2", "[2001:db8::1]", false},
        NoProxyCase{"Ipv4Range", "10.0.0.0/8", "10.200.3.4", true},
        NoProxyCase{"OutsideIpv4Range", "10.0.0.0/8", "11.0.0.1", false},
        NoProxyCase{"Ipv6Range", "2001:db8::/32", "[2001:db8:ff::5]", true},
        NoProxyCase{"RangeDoesNotCoverNames", "10.0.0.0/8", "portal.example", false}),
    CaseName<NoProxyCase>);

struct ProxyAddressCase {
  const char* name;
  std::string address;
  std::string host;
  std::uint16_t port;
  bool hasCredentials;
  std::string user;
  std::string password;
};

class ProxyAddressTable : public ::testing::TestWithParam<ProxyAddressCase> {};

TEST_P(ProxyAddressTable, IsTakenApart) {
  const ProxyAddressCase& c = GetParam();
  const ProxyServer server = ParseProxyAddress(c.address);
  EXPECT_EQ(server.host, c.host);
  EXPECT_EQ(server.port, c.port);
  EXPECT_EQ(server.hasCredentials, c.hasCredentials);
  EXPECT_EQ(server.user, c.user);
  EXPECT_EQ(server.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProxyAddressTable,
    ::testing::Values(
        ProxyAddressCase{"HostAndPort", "proxy.example:3128", "proxy.example", 3128, false, "", ""},
        ProxyAddressCase{"HttpScheme", "http://proxy.example:3128", "proxy.example", 3128, false,
                         "", ""},
        ProxyAddressCase{"SchemeInCapitals", "HTTP://proxy.example:8080/", "proxy.example", 8080,
                         false, "", ""},
        ProxyAddressCase{"DefaultPort", "http://proxy.example", "proxy.example", 1080, false, "",
                         ""},
        ProxyAddressCase{"BlanksAround", "  http://proxy.example:3128 \n", "proxy.example", 3128,
                         false, "", ""},
        ProxyAddressCase{"Credentials", "http://anna:geheim@proxy.example:3128", "proxy.example",
                         3128, true, "anna", "geheim"},
        ProxyAddressCase{"PercentEncodedCredentials",
                         "http://j%C3%B6rg%40firma:p%3Ass%25w%20rd@proxy.example:3128",
                         "proxy.example", 3128, true, "j\xC3\xB6rg@firma", "p:ss%w rd"},
        ProxyAddressCase{"UserWithoutPassword", "http://anna@proxy.example:3128", "proxy.example",
                         3128, true, "anna", ""},
        ProxyAddressCase{"BrokenPercentStays", "http://a%zz:b%4@p:1", "p", 1, true, "a%zz", "b%4"},
        ProxyAddressCase{"Ipv6InBrackets", "http://[2001:db8::5]:3128", "2001:db8::5", 3128, false,
                         "", ""},
        ProxyAddressCase{"Ipv6InBracketsDefaultPort", "[2001:db8::5]", "2001:db8::5", 1080, false,
                         "", ""},
        ProxyAddressCase{"Ipv6WithoutBrackets", "2001:db8::5", "2001:db8::5", 1080, false, "", ""}),
    CaseName<ProxyAddressCase>);

struct RefusedProxyCase {
  const char* name;
  std::string address;
  std::string why;
};

class RefusedProxyTable : public ::testing::TestWithParam<RefusedProxyCase> {};

TEST_P(RefusedProxyTable, IsRefusedWithAReasonAndWithoutItsPassword) {
  const RefusedProxyCase& c = GetParam();
  EXPECT_THROW(ParseProxyAddress(c.address), std::invalid_argument);
  const ProxyChoice choice = ChooseProxy(Lookup({{"https_proxy", c.address}}), true, "h.example");
  EXPECT_EQ(choice.route, ProxyChoice::Route::refused);
  EXPECT_THAT(choice.refusal, HasSubstr("https_proxy"));
  EXPECT_THAT(choice.refusal, HasSubstr(c.why));
  EXPECT_THAT(choice.refusal, Not(HasSubstr("geheim")));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedProxyTable,
    ::testing::Values(RefusedProxyCase{"Socks5", "socks5://anna:geheim@p:1080", "\"socks5\""},
                      RefusedProxyCase{"Socks5h", "socks5h://p:1080", "\"socks5h\""},
                      RefusedProxyCase{"HttpsProxy", "https://anna:geheim@p:443", "\"https\""},
                      RefusedProxyCase{"PortZero", "http://anna:geheim@p:0", "port"},
                      RefusedProxyCase{"PortTooLarge", "p:65536", "port"},
                      RefusedProxyCase{"PortNotANumber", "p:http", "port"},
                      RefusedProxyCase{"NoHost", "http://anna:geheim@:3128", "no host"},
                      RefusedProxyCase{"OpenBracket", "http://[2001:db8::5:3128", "bracket"},
                      RefusedProxyCase{"ControlByteInHost", "http://p\x01q:3128", "control"}),
    CaseName<RefusedProxyCase>);

TEST(ProxyChoice, CarriesTheCredentialsOfTheChosenVariable) {
  const ProxyChoice choice = ChooseProxy(
      Lookup({{"http_proxy", "http://u%20v:p%40w@proxy.example:8080"}}), false, "portal.example");
  ASSERT_EQ(choice.route, ProxyChoice::Route::proxy);
  EXPECT_TRUE(choice.server.hasCredentials);
  EXPECT_EQ(choice.server.user, "u v");
  EXPECT_EQ(choice.server.password, "p@w");
}

struct LoopbackCase {
  const char* name;
  std::string host;
  bool loopback;
};

class LoopbackTable : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackTable, IsToldApart) {
  EXPECT_EQ(IsLoopbackHost(GetParam().host), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoopbackTable,
                         ::testing::Values(LoopbackCase{"Localhost", "LocalHost", true},
                                           LoopbackCase{"BelowLocalhost", "a.localhost", true},
                                           LoopbackCase{"LocalhostAsAPrefix", "localhost.example",
                                                        false},
                                           LoopbackCase{"Ipv4", "127.0.0.1", true},
                                           LoopbackCase{"Ipv4WholeRange", "127.8.9.10", true},
                                           LoopbackCase{"Ipv4Other", "128.0.0.1", false},
                                           LoopbackCase{"Ipv6", "::1", true},
                                           LoopbackCase{"Ipv6InBrackets", "[::1]", true},
                                           LoopbackCase{"Ipv6Other", "::2", false},
                                           LoopbackCase{"Name", "portal.example", false}),
                         CaseName<LoopbackCase>);

}  // namespace
