// The CONNECT tunnel as pure functions: the request bytes, and which answers
// of a proxy open the tunnel; then the exchange over an in-memory channel.
#include "ProxyTunnel.h"

#include "VisibleBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zivazedo;
using ::testing::HasSubstr;

namespace {

// Tests the proxy CONNECT tunnel in three layers. BuildConnectRequest and ProxyAuthorization are
// checked as pure functions against exact request bytes. TunnelAnswerParser is fed table answers
// whole and again byte by byte, to show that only a success status with nothing after the head
// gives good. OpenTunnel then runs against FakeProxy, an in-memory ByteChannel that records what
// is sent and serves the answer in small pieces. CaseName returns each case's name field, so every
// parameter table shows its cases under those names.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

struct ConnectCase {
  const char* name;
  std::string host;
  std::uint16_t port;
  // std::nullopt means no Proxy-Authorization line is expected; a value is written after the
  // header name as it stands.
  std::optional<std::string> authorization;
  std::string request;
};

class ConnectRequestTable : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectRequestTable, NamesHostAndPort) {
  const ConnectCase& c = GetParam();
  // The cases show that port 80 is still written out, and that an IPv6 literal is bracketed both
  // in the CONNECT line and in Host.
  EXPECT_WIRE_EQ(BuildConnectRequest(c.host, c.port, c.authorization), c.request);
}

// WithCredentials builds its header with ProxyAuthorization itself, so this row checks the
// header's place in the request, while the expected text pins the encoding.
INSTANTIATE_TEST_SUITE_P(
    Requests, ConnectRequestTable,
    ::testing::Values(
        ConnectCase{"Name", "portal.example", 443, std::nullopt,
                    "CONNECT portal.example:443 HTTP/1.1\r\n"
                    "Host: portal.example:443\r\n"
                    "\r\n"},
        ConnectCase{"PortEightyNamedToo", "portal.example", 80, std::nullopt,
                    "CONNECT portal.example:80 HTTP/1.1\r\nHost: portal.example:80\r\n\r\n"},
        ConnectCase{"WithCredentials", "portal.example", 8443,
                    ProxyAuthorization(ProxyServer{"p", 3128, true, "anna", "geheim"}),
                    "CONNECT portal.example:8443 HTTP/1.1\r\n"
                    "Host: portal.example:8443\r\n"
                    "Proxy-Authorization: Basic YW5uYTpnZWhlaW0=\r\n"
                    "\r\n"},
        ConnectCase{"Ipv6Literal", "2001:db8::7", 443, std::nullopt,
                    "CONNECT [2001:db8::7]:443 HTTP/1.1\r\nHost: [2001:db8::7]:443\r\n\r\n"}),
    CaseName<ConnectCase>);

TEST(ProxyAuthorization, OnlyForAProxyWithCredentials) {
  // The third field of ProxyServer turns credentials off, so no header is built even though user
  // and password fields exist.
  EXPECT_EQ(ProxyAuthorization(ProxyServer{"p", 3128, false, "", ""}), std::nullopt);
  // With credentials on and an empty password a header is still built: an empty password is not
  // taken as no credentials.
  EXPECT_EQ(ProxyAuthorization(ProxyServer{"p", 3128, true, "anna", ""}),
            std::optional<std::string>("Basic YW5uYTo="));
}

struct AnswerCase {
  const char* name;
  std::string bytes;
  ParseResult result;
  std::string error;  // a part of the error for bad
  // Bytes after the head are seen only when they come in the same read; fed
  // byte by byte, the head alone opens the tunnel.
  bool sameReadOnly = false;
};

class TunnelAnswerTable : public ::testing::TestWithParam<AnswerCase> {};

// Fed whole, and again one byte at a time: the result must not depend on how
// the bytes arrive.
TEST_P(TunnelAnswerTable, OpensOnlyOnASuccessStatus) {
  const AnswerCase& c = GetParam();
  for (const bool bytewise : {false, true}) {
    // A fresh parser for each pass, since a parser keeps what it has read.
    TunnelAnswerParser parser(16384, 256 * 1024);
    ParseResult result = ParseResult::needMore;
    const char* end = c.bytes.data() + c.bytes.size();
    // Parse advances begin past what it consumed, and the loop has no other step; it ends at the
    // first result other than needMore or when the bytes run out.
    for (const char* begin = c.bytes.data(); begin != end && result == ParseResult::needMore;) {
      // Byte mode offers a window of one byte per call; whole mode offers everything left.
      result = parser.Parse(begin, bytewise ? begin + 1 : end);
    }
    // Fed byte by byte, the head is complete before any trailing byte is offered, so the parser
    // answers good and the loop stops before those bytes are seen.
    if (bytewise && c.sameReadOnly) {
      EXPECT_EQ(result, ParseResult::good);
      continue;
    }
    // Unfinished must still be needMore after every byte has been fed, in both modes.
    EXPECT_EQ(result, c.result) << (bytewise ? "byte by byte" : "whole");
    if (c.result == ParseResult::bad) {
      EXPECT_THAT(parser.error(), HasSubstr(c.error));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TunnelAnswerTable,
    ::testing::Values(
        AnswerCase{"Established", "HTTP/1.1 200 Connection established\r\n\r\n", ParseResult::good,
                   ""},
        AnswerCase{"WithHeaders", "HTTP/1.0 200 OK\r\nProxy-Agent: x\r\n\r\n", ParseResult::good,
                   ""},
        AnswerCase{"LfOnly", "HTTP/1.1 200 OK\n\n", ParseResult::good, ""},
        AnswerCase{"OtherSuccess", "HTTP/1.1 204 No Content\r\n\r\n", ParseResult::good, ""},
        AnswerCase{"Forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
                   ParseResult::bad, "HTTP/1.1 403 Forbidden"},
        AnswerCase{"AuthenticationRequired",
                   "HTTP/1.1 407 Proxy Authentication Required\r\n"
                   "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n",
                   ParseResult::bad, "407"},
        AnswerCase{"BadGateway", "HTTP/1.1 502 Bad Gateway\r\n\r\nno route", ParseResult::bad,
                   "502"},
        AnswerCase{"Interim", "HTTP/1.1 100 Continue\r\n\r\n", ParseResult::bad, "100"},
        AnswerCase{"NoStatusCode", "HTTP/1.1 OK\r\n\r\n", ParseResult::bad, "refused"},
        AnswerCase{"BytesAfterTheHead", "HTTP/1.1 200 OK\r\n\r\n\x16\x03\x01", ParseResult::bad,
                   "after its answer", true},
        AnswerCase{"LineTooLong", "HTTP/1.1 200 " + std::string(20000, 'a'), ParseResult::bad,
                   "malformed"},
        AnswerCase{"Unfinished", "HTTP/1.1 200 OK\r\nX: y\r\n", ParseResult::needMore, ""}),
    CaseName<AnswerCase>);

// ClosedError's text depends on what arrived: nothing at all, or part of a head, which it quotes.
TEST(TunnelAnswerParser, SaysWhatWasThereWhenTheProxyClosed) {
  TunnelAnswerParser none(16384, 1024);
  EXPECT_THAT(none.ClosedError(), HasSubstr("before answering"));
  TunnelAnswerParser cut(16384, 1024);
  const std::string bytes = "HTTP/1.1 200 OK\r\n";
  const char* begin = bytes.data();
  ASSERT_EQ(cut.Parse(begin, begin + bytes.size()), ParseResult::needMore);
  EXPECT_THAT(cut.ClosedError(), HasSubstr("inside its answer: HTTP/1.1 200 OK"));
}

// A channel that plays the proxy: it records what is sent and hands out the
// answer in pieces of at most one byte's worth of the caller's buffer.
class FakeProxy : public ByteChannel {
 public:
  explicit FakeProxy(std::string answer) : answer_(std::move(answer)) {}
  // Every Send is appended, so the test sees the whole request however OpenTunnel splits its
  // writes.
  void Send(const char* data, std::size_t size) override { sent.append(data, size); }
  std::size_t Receive(char* data, std::size_t size, int) override {
    // The piece is the smallest of the caller's room, what is left, and 7. The 51-byte answer
    // below comes as seven pieces of 7, then 2, then 0.
    const std::size_t n = std::min<std::size_t>({size, answer_.size() - at_, 7});
    std::copy_n(answer_.data() + at_, n, data);
    at_ += n;
    return n;  // 0 once the answer is used up: the proxy closed
  }
  void Close() override {}
  std::string sent;

 private:
  std::string answer_;
  // Offset of the next answer byte to hand out.
  std::size_t at_ = 0;
};

TEST(OpenTunnel, SendsConnectAndReturnsOnceOpen) {
  FakeProxy proxy("HTTP/1.1 200 Connection established\r\nVia: 1.1 p\r\n\r\n");
  // The authorization is passed ready-made and must appear verbatim in the request.
  OpenTunnel(proxy, "portal.example", 443, std::string("Basic Og=="), 0);
  EXPECT_WIRE_EQ(proxy.sent,
                 "CONNECT portal.example:443 HTTP/1.1\r\n"
                 "Host: portal.example:443\r\n"
                 "Proxy-Authorization: Basic Og==\r\n"
                 "\r\n");
}

struct RefusalCase {
  const char* name;
  std::string answer;
  std::string error;
};

class TunnelRefusalTable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TunnelRefusalTable, FailsWithTheReason) {
  FakeProxy proxy(GetParam().answer);
  // A refusal has to surface as an EIdException; a normal return counts as a failure.
  try {
    OpenTunnel(proxy, "portal.example", 443, std::nullopt, 0);
    ADD_FAILURE() << "the tunnel opened";
  } catch (const EIdException& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().error));
  }
}

// ClosedAtOnce makes the first Receive return 0; ClosedInsideTheHead ends after a status line and
// a header but before the blank line.
INSTANTIATE_TEST_SUITE_P(
    Answers, TunnelRefusalTable,
    ::testing::Values(RefusalCase{"Forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n", "403 Forbidden"},
                      RefusalCase{"AuthenticationRequired",
                                  "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "407"},
                      RefusalCase{"BadGateway", "HTTP/1.1 502 Bad Gateway\r\n\r\n", "502"},
                      RefusalCase{"ClosedAtOnce", "", "before answering"},
                      RefusalCase{"ClosedInsideTheHead", "HTTP/1.1 200 OK\r\nVia: p\r\n",
                                  "inside its answer"}),
    CaseName<RefusalCase>);

}  // namespace
