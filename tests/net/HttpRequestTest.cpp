// The sending side as pure functions: the address taken apart, the request
// target, header folding, the Cookie line guard and the request head.
#include "HttpRequest.h"

#include "VisibleBytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zivazedo;

namespace {

// Same naming helper as in the parser tests: a row's name becomes its test name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

struct AddressCase {
  const char* name;
  std::string address;
  std::string host;
  std::uint16_t port;
  std::string target;
  // The target's path up to and including its last slash, with the query left out.
  std::string cookiePath;
  // Rows leave this out for plain http, where it stays false.
  bool tls = false;
};

class SplitAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SplitAddressTable, GivesHostPortAndTarget) {
  const AddressCase& c = GetParam();
  const HttpAddress split = SplitHttpAddress(c.address);
  EXPECT_EQ(split.host, c.host);
  EXPECT_EQ(split.port, c.port);
  EXPECT_EQ(split.target, c.target);
  EXPECT_EQ(split.cookiePath, c.cookiePath);
  EXPECT_EQ(split.tls, c.tls);
}

// The scheme is read in any case and sets the default port, 80 or 443. The host keeps its case,
// and a bracketed host loses its brackets. Backslashes become slashes everywhere, query included.
// A "#" ends the target even inside the query, and in HashInDocumentDropsQuery the query behind it
// goes too. Blanks, control bytes, DEL and bytes above 0x7F become %XX with upper-case hex, so CR
// LF cannot start a new header line. Other printable bytes, an existing %41 among them, stay as
// they are, and slashes in the query do not move cookiePath.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitAddressTable,
    ::testing::Values(
        AddressCase{
            "Upload", "http://www.zivazedo.de/upload/upload_send.lasso?-session=zivazedo:AB12",
            "www.zivazedo.de", 80, "/upload/upload_send.lasso?-session=zivazedo:AB12", "/upload/"},
        AddressCase{"WithPort", "http://127.0.0.1:18080/upload/x.lasso?q=1", "127.0.0.1", 18080,
                    "/upload/x.lasso?q=1", "/upload/"},
        AddressCase{"Port80Written", "http://Host.Example:80/a", "Host.Example", 80, "/a", "/"},
        AddressCase{"SchemeInCapitals", "HTTP://h/a/b/", "h", 80, "/a/b/", "/a/b/"},
        AddressCase{"Https", "https://h/upload/x", "h", 443, "/upload/x", "/upload/", true},
        AddressCase{"HttpsInCapitals", "HTTPS://h:8443/a", "h", 8443, "/a", "/", true},
        AddressCase{"NoPath", "http://h", "h", 80, "/", "/"},
        AddressCase{"Backslashes", "http:\\\\h\\upload\\x.lasso?a\\b", "h", 80,
                    "/upload/x.lasso?a/b", "/upload/"},
        AddressCase{"SlashInQuery", "http://h/up/x?p=/a/b", "h", 80, "/up/x?p=/a/b", "/up/"},
        AddressCase{"HashInQuery", "http://h/upload/x.lasso?-session=zivazedo:AB#12", "h", 80,
                    "/upload/x.lasso?-session=zivazedo:AB", "/upload/"},
        AddressCase{"HashInDocumentDropsQuery", "http://h/upload/x#frag?q=1", "h", 80, "/upload/x",
                    "/upload/"},
        AddressCase{"BlankEncoded", "http://h/upload/x.lasso?-session=zivazedo:A B", "h", 80,
                    "/upload/x.lasso?-session=zivazedo:A%20B", "/upload/"},
        AddressCase{"CrLfEncoded", "http://h/u/x?s=A\r\nX-Injected: 1", "h", 80,
                    "/u/x?s=A%0D%0AX-Injected:%201", "/u/"},
        AddressCase{"ControlAndDelEncoded", std::string("http://h/u?\x01\x1F\x7F", 14), "h", 80,
                    "/u?%01%1F%7F", "/"},
        AddressCase{"NonAsciiEncoded", "http://h/u?s=\xC3\xA4\xFF", "h", 80, "/u?s=%C3%A4%FF", "/"},
        AddressCase{"IPv6WithPort", "http://[::1]:18080/upload/x", "::1", 18080, "/upload/x",
                    "/upload/"},
        AddressCase{"IPv6WithoutPort", "https://[2001:db8::a:1]/u", "2001:db8::a:1", 443, "/u", "/",
                    true},
        AddressCase{"IPv6WithIPv4Tail", "http://[::ffff:127.0.0.1]:81", "::ffff:127.0.0.1", 81, "/",
                    "/"},
        AddressCase{"OtherBytesAsTheyStand", "http://h/u?a=%41&b=\"<>{}|^`~", "h", 80,
                    "/u?a=%41&b=\"<>{}|^`~", "/"}),
    CaseName<AddressCase>);

struct RefusedCase {
  const char* name;
  std::string address;
};

class RefusedAddressTable : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAddressTable, Throws) {
  // Each refused address must throw std::invalid_argument, not any other exception type.
  EXPECT_THROW(SplitHttpAddress(GetParam().address), std::invalid_argument);
}

// Refused: any scheme but http or https, a relative address, an empty host or port, or a port that
// is not decimal or lies outside 1 to 65535. Also refused: a blank or CR LF in the host, and
// brackets that are unclosed, empty, hold a name, or are followed by anything but a colon and port
// or the path.
INSTANTIATE_TEST_SUITE_P(Addresses, RefusedAddressTable,
                         ::testing::Values(RefusedCase{"OtherScheme", "ftp://h/x"},
                                           RefusedCase{"SchemeWithSuffix", "httpx://h/x"},
                                           RefusedCase{"NotAbsolute", "/upload/x"},
                                           RefusedCase{"EmptyHost", "http:///x"},
                                           RefusedCase{"EmptyPort", "http://h:/x"},
                                           RefusedCase{"PortNotANumber", "http://h:8o/x"},
                                           RefusedCase{"PortZero", "http://h:0/x"},
                                           RefusedCase{"PortTooLarge", "http://h:65536/x"},
                                           RefusedCase{"HostWithBlank", "http://h x/"},
                                           RefusedCase{"HostWithCrLf", "http://h\r\nX: y/"},
                                           RefusedCase{"UnclosedBracket", "http://[::1:80/x"},
                                           RefusedCase{"EmptyBrackets", "http://[]:80/x"},
                                           RefusedCase{"NameInBrackets", "http://[h]/x"},
                                           RefusedCase{"TextAfterBracket", "http://[::1]80/x"},
                                           RefusedCase{"BadPortAfterBracket", "http://[::1]:x/"}),
                         CaseName<RefusedCase>);

struct FoldCase {
  const char* name;
  std::string line;
  std::string folded;
};

class FoldTable : public ::testing::TestWithParam<FoldCase> {};

// A line over the width is cut at the last blank, or just after the last comma, that lies before
// the width. A blank at the cut is dropped, and the next piece starts with CRLF and one blank. In
// CutAfterLastBlank the last such blank sits after "a=1;", at byte 12. Blanks inside quotes are
// not marks, a line with no mark stays whole, and the rest after a fold is cut again the same way.
// A 21-byte line with one byte after its last blank stays whole; at 22 bytes it folds.
TEST_P(FoldTable, WrapsAtTheLastBreakBeforeTheWidth) {
  EXPECT_WIRE_EQ(FoldHeaderLine(GetParam().line, 20), GetParam().folded);
}

// Width 20 in the table; the rule is the same at 1024.
INSTANTIATE_TEST_SUITE_P(
    Lines, FoldTable,
    ::testing::Values(
        FoldCase{"ExactlyTheWidth", "Cookie: a=1; b=22222", "Cookie: a=1; b=22222"},
        FoldCase{"CutAfterLastBlank", "Cookie: a=1; b=222222; c=3",
                 "Cookie: a=1;\r\n b=222222; c=3"},
        FoldCase{"CutAfterComma", "Accept: aaaaaaaaaa,bbbbbbbbbb",
                 "Accept: aaaaaaaaaa,\r\n bbbbbbbbbb"},
        FoldCase{"NoMarkStaysLong", "X:" + std::string(30, 'a'), "X:" + std::string(30, 'a')},
        FoldCase{"QuotedBlanksAreNoMarks", "X: \"a b c d e f g h i j\"",
                 "X:\r\n \"a b c d e f g h i j\""},
        FoldCase{"OneCharacterLeftNoFold", "X: aaaaaaaaaaaaaaaa b", "X: aaaaaaaaaaaaaaaa b"},
        FoldCase{"TwoCharactersLeftFold", "X: aaaaaaaaaaaaaaaa bc", "X: aaaaaaaaaaaaaaaa\r\n bc"},
        // The comma right at the cut is no mark, so the long rest stays whole.
        FoldCase{"BreaksAtTheCutSkipped", "X: aaaaaaaaaaaaaaa, ," + std::string(24, 'b'),
                 "X: aaaaaaaaaaaaaaa,\r\n ," + std::string(24, 'b')},
        FoldCase{"SeveralFolds", "C: a=1; b=2; c=3; d=4; e=5; f=6; g=7; h=8",
                 "C: a=1; b=2; c=3;\r\n d=4; e=5; f=6; g=7;\r\n h=8"}),
    CaseName<FoldCase>);

TEST(FoldHeaderLine, LongCookieLineKeepsEveryCookieWhole) {
  std::string line = "Cookie: ";
  // Appends "nameN=value; " until the line reaches 5000 bytes, far more than one width of 1024
  // holds.
  for (int i = 0; line.size() < 5000; ++i) line += "name" + std::to_string(i) + "=value; ";
  // Drops the trailing "; " so the line ends with a cookie, not a separator.
  line.resize(line.size() - 2);

  // No width given: the default, which the size checks below take as 1024.
  const std::string folded = FoldHeaderLine(line);
  std::vector<std::string> pieces;
  // Splits at each CRLF; the last find gives npos, and substr with that count takes the rest of
  // the string.
  for (std::size_t start = 0;;) {
    const std::size_t end = folded.find("\r\n", start);
    pieces.push_back(folded.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // 5000 bytes cannot fit in four pieces of at most 1025 bytes, so at least five must come out.
  ASSERT_GE(pieces.size(), 5u);
  std::string rejoined = pieces[0];
  EXPECT_LE(pieces[0].size(), 1024u);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i][0], ' ') << "piece " << i;
    // A continuation piece may hold one byte more than the width: its leading blank.
    EXPECT_LE(pieces[i].size(), 1025u) << "piece " << i;
    // Every cut must fall right after a ";", so no cookie is split across lines.
    EXPECT_EQ(pieces[i - 1].back(), ';') << "cut inside a cookie before piece " << i;
    rejoined += pieces[i];
  }
  // Each cut dropped the blank after a ";" and put one blank before the
  // next line, so joining the pieces gives back the line.
  EXPECT_EQ(rejoined, line);
}

struct CookieLineCase {
  const char* name;
  std::string value;
  // The Cookie value that may go out, or nullopt when nothing is left to send.
  std::optional<std::string> sent;
};

class SafeCookieLineTable : public ::testing::TestWithParam<CookieLineCase> {};

TEST_P(SafeCookieLineTable, DropsItemsWithControlBytes) {
  EXPECT_EQ(SafeCookieLine(GetParam().value), GetParam().sent);
}

// Items are separated by "; " and judged one by one. An item with CR, LF, tab or DEL in its name
// or value is dropped whole, so the injected text goes out with the b item, while bytes above 0x7F
// are kept. When no item survives, or the value was empty, the result is nullopt.
INSTANTIATE_TEST_SUITE_P(
    Values, SafeCookieLineTable,
    ::testing::Values(CookieLineCase{"Clean", "a=1; b=2", std::string("a=1; b=2")},
                      CookieLineCase{"CrLfInValue", "a=1; b=x\r\nInjected: y; c=3",
                                     std::string("a=1; c=3")},
                      CookieLineCase{"TabInName", "a\tb=1; c=3", std::string("c=3")},
                      CookieLineCase{"DelInValue", "a=\x7F", std::nullopt},
                      CookieLineCase{"NonAsciiKept", "a=\xE4\xF6", std::string("a=\xE4\xF6")},
                      CookieLineCase{"Empty", "", std::nullopt}),
    CaseName<CookieLineCase>);

TEST(BasicCredentials, EncodesUserColonPassword) {
  // The expected strings are Base64 of user, colon and password. These rows step the input through
  // 1, 2 and 3 bytes, giving two, one and no "=" pads.
  EXPECT_EQ(BasicCredentials("", ""), "Basic Og==");
  EXPECT_EQ(BasicCredentials("a", ""), "Basic YTo=");
  EXPECT_EQ(BasicCredentials("ab", ""), "Basic YWI6");
  EXPECT_EQ(BasicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

// A head's values with every line of its own set.
RequestHeadValues SampleValues() {
  // These values appear in both BuildRequestHead tests; credentials and cookie are left to each
  // test.
  RequestHeadValues values;
  values.target = "/u/x?s=1";
  values.host = "h.example";
  values.port = 8080;
  values.contentType = "multipart/form-data; boundary=xyz";
  values.contentLength = 1234;
  values.accept = "text/html, */*";
  values.userAgent = "Agent/1";
  return values;
}

TEST(BuildRequestHead, PutsEveryLineInItsPlace) {
  RequestHeadValues values = SampleValues();
  // The flags alone, with no credentials given, send Basic lines for an empty user and password,
  // the same text BasicCredentials("", "") gives.
  values.basicAuthorization = true;
  values.basicProxyAuthorization = true;
  values.cookie = "a=1; b=2";
  // The line order is fixed: request line, Connection, Content-Type, Content-Length, Host, Accept
  // and User-Agent. The optional Authorization, Proxy-Authorization and Cookie lines follow, then
  // the blank line. Port 8080 is no default, so Host names it.
  EXPECT_WIRE_EQ(BuildRequestHead(values),
                 "POST /u/x?s=1 HTTP/1.0\r\n"
                 "Connection: keep-alive\r\n"
                 "Content-Type: multipart/form-data; boundary=xyz\r\n"
                 "Content-Length: 1234\r\n"
                 "Host: h.example:8080\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: Agent/1\r\n"
                 "Authorization: Basic Og==\r\n"
                 "Proxy-Authorization: Basic Og==\r\n"
                 "Cookie: a=1; b=2\r\n"
                 "\r\n");
}

TEST(BuildRequestHead, ThroughAProxyNamesTheWholeAddressAndTheProxyCredentials) {
  RequestHeadValues values = SampleValues();
  values.basicProxyAuthorization = true;  // a 407 came before: the real credentials win
  values.absoluteForm = true;
  // This value replaces the empty Basic line the flag would give. No Authorization or Cookie line
  // appears, since neither is set here.
  values.proxyAuthorization = BasicCredentials("anna", "geheim");
  // absoluteForm puts scheme, host and port before the target in the request line, written as the
  // Host line writes them.
  EXPECT_WIRE_EQ(BuildRequestHead(values),
                 "POST http://h.example:8080/u/x?s=1 HTTP/1.0\r\n"
                 "Connection: keep-alive\r\n"
                 "Content-Type: multipart/form-data; boundary=xyz\r\n"
                 "Content-Length: 1234\r\n"
                 "Host: h.example:8080\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: Agent/1\r\n"
                 "Proxy-Authorization: Basic YW5uYTpnZWhlaW0=\r\n"
                 "\r\n");
}

// The request line through a proxy and the Host line beside it.
struct AbsoluteFormCase {
  const char* name;
  std::string host;
  std::uint16_t port;
  std::string requestLine;
  std::string hostLine;
};

class AbsoluteFormTable : public ::testing::TestWithParam<AbsoluteFormCase> {};

TEST_P(AbsoluteFormTable, WritesTheAuthorityAsTheHostLineDoes) {
  const AbsoluteFormCase& c = GetParam();
  RequestHeadValues values;
  values.target = "/upload/x.lasso?-session=zivazedo:AB";
  values.host = c.host;
  values.port = c.port;
  values.absoluteForm = true;
  const std::string head = BuildRequestHead(values);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
  // The Host line must appear as a whole line among the others, hence the CRLF on both sides.
  EXPECT_NE(head.find("\r\n" + c.hostLine + "\r\n"), std::string::npos) << head;
}

// A host with a colon gets brackets in both places, and a host already in brackets is not
// bracketed twice. Port 80 on plain http is left out of both.
INSTANTIATE_TEST_SUITE_P(
    Hosts, AbsoluteFormTable,
    ::testing::Values(
        AbsoluteFormCase{"DefaultPort", "portal.example", 80,
                         "POST http://portal.example/upload/x.lasso?-session=zivazedo:AB HTTP/1.0",
                         "Host: portal.example"},
        AbsoluteFormCase{
            "OtherPort", "portal.example", 18080,
            "POST http://portal.example:18080/upload/x.lasso?-session=zivazedo:AB HTTP/1.0",
            "Host: portal.example:18080"},
        AbsoluteFormCase{
            "Ipv6Literal", "2001:db8::7", 18080,
            "POST http://[2001:db8::7]:18080/upload/x.lasso?-session=zivazedo:AB HTTP/1.0",
            "Host: [2001:db8::7]:18080"},
        AbsoluteFormCase{"Ipv6InBracketsDefaultPort", "[2001:db8::7]", 80,
                         "POST http://[2001:db8::7]/upload/x.lasso?-session=zivazedo:AB HTTP/1.0",
                         "Host: [2001:db8::7]"}),
    CaseName<AbsoluteFormCase>);

// The Host line names the port only when it is not the scheme's own, and
// writes an IPv6 literal in brackets.
struct HostLineCase {
  const char* name;
  bool tls;
  std::uint16_t port;
  std::string line;
  std::string host = "h.example";
};

class HostLineTable : public ::testing::TestWithParam<HostLineCase> {};

TEST_P(HostLineTable, NamesAPortOnlyWhenItIsNotTheDefault) {
  RequestHeadValues values;
  values.host = GetParam().host;
  values.tls = GetParam().tls;
  values.port = GetParam().port;
  const std::string head = BuildRequestHead(values);
  EXPECT_NE(head.find("\r\n" + GetParam().line + "\r\n"), std::string::npos) << head;
}

// The default port is 80 without TLS and 443 with it; the other scheme's default is written out
// like any other port.
INSTANTIATE_TEST_SUITE_P(
    Ports, HostLineTable,
    ::testing::Values(HostLineCase{"Http80", false, 80, "Host: h.example"},
                      HostLineCase{"Http443", false, 443, "Host: h.example:443"},
                      HostLineCase{"Https443", true, 443, "Host: h.example"},
                      HostLineCase{"Https80", true, 80, "Host: h.example:80"},
                      HostLineCase{"IPv6WithPort", false, 18080, "Host: [::1]:18080", "::1"},
                      HostLineCase{"IPv6DefaultPort", true, 443, "Host: [fe80::1]", "fe80::1"},
                      HostLineCase{"IPv4WithPort", false, 81, "Host: 127.0.0.1:81", "127.0.0.1"}),
    CaseName<HostLineCase>);

}  // namespace
