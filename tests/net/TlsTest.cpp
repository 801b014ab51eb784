// The upload POST over TLS: the bytes inside TLS are those of the plain
// exchange, the peer is verified, and every failure of the handshake fails
// the request with nothing of it sent.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"
#include "TlsFront.h"
#include "TlsTestServer.h"
#include "VisibleBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

using namespace zivazedo;
using namespace zivazedo::test;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kTarget = "/upload/upload_send.lasso?-session=zivazedo:AB12";
const std::string kBody = "--b\r\nContent-Disposition: form-data; name=\"_session\"\r\n\r\nfnnkr";

// The client trusts the test CA alone, through the system's usual variable.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestCaAlone(); }
};

PostOutcome Post(const std::string& address, const std::string& bytes = kBody) {
  TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  TIdHTTP http;
  http.Request.ContentType = "multipart/form-data; boundary=b";
  return PostCatching(http, address, body);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(Tls, RequestBytesInsideTlsAreThePlainOnes) {
  ScriptedServer plain({{ReadRequest(), Send(kOk), CloseInOrder()}});
  TlsTestServer tls("server.pem", "key.pem", kOk);

  const PostOutcome overPlain = Post(plain.Address(kTarget));
  const PostOutcome overTls = Post(tls.Address(kTarget));

  ASSERT_TRUE(overPlain.succeeded) << overPlain.error;
  ASSERT_TRUE(overTls.succeeded) << overTls.error;
  EXPECT_EQ(overTls.text, "ok");
  ASSERT_TRUE(plain.WaitForFinished(1));
  ASSERT_TRUE(tls.WaitForFinished(1));
  const std::string plainPort = std::to_string(plain.Port());
  const std::string tlsPort = std::to_string(tls.Port());
  EXPECT_THAT(plain.Received(0), HasSubstr("\r\nHost: 127.0.0.1:" + plainPort + "\r\n"));
  EXPECT_WIRE_EQ(tls.Received(),
                 Replaced(plain.Received(0), "127.0.0.1:" + plainPort, "127.0.0.1:" + tlsPort));
  EXPECT_EQ(tls.ServerName(), "") << "an IP address is never sent as a server name";
}

TEST_F(Tls, SendsTheHostNameAndChecksIt) {
  TlsTestServer tls("server.pem", "key.pem", kOk);
  const std::string authority = "LocalHost:" + std::to_string(tls.Port());
  const PostOutcome outcome = Post("HTTPS://" + authority + kTarget);
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  ASSERT_TRUE(tls.WaitForFinished(1));
  EXPECT_EQ(tls.ServerName(), "LocalHost");
  EXPECT_THAT(tls.Received(), HasSubstr("\r\nHost: " + authority + "\r\n"));
}

// An orderly TLS close ends a body read to the end of the stream; a stream
// cut without close_notify fails it, as a reset does on a plain connection.
TEST_F(Tls, TellsAnOrderlyCloseFromACutStream) {
  const std::string untilClose = "HTTP/1.0 200 OK\r\n\r\nall of it";
  {
    TlsTestServer tls("server.pem", "key.pem", untilClose, TlsTestServer::Ending::closeNotify);
    const PostOutcome outcome = Post(tls.Address("/u"));
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(outcome.text, "all of it");
  }
  {
    TlsTestServer tls("server.pem", "key.pem", untilClose, TlsTestServer::Ending::cut);
    const PostOutcome outcome = Post(tls.Address("/u"));
    EXPECT_FALSE(outcome.succeeded) << outcome.text;
    EXPECT_FALSE(outcome.protocolError);
    EXPECT_THAT(outcome.error, HasSubstr("without a TLS close"));
  }
}

// Each server fails the handshake; the request fails with nothing of it sent.
struct RefusalCase {
  const char* name;
  std::string certificate;  // a TLS server with it, or "" for the plain script
  ServerScript plain;
  std::string host;
};

class HandshakeRefusals : public Tls, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HandshakeRefusals, FailTheRequestWithNothingSent) {
  const RefusalCase& c = GetParam();
  std::optional<TlsTestServer> tls;
  std::optional<ScriptedServer> plain;
  if (c.certificate.empty()) {
    plain.emplace(std::vector<ServerScript>{c.plain});
  } else {
    tls.emplace(c.certificate, "key.pem", kOk);
  }
  const std::uint16_t port = tls ? tls->Port() : plain->Port();

  const PostOutcome outcome = Post("https://" + c.host + ":" + std::to_string(port) + kTarget);
  EXPECT_FALSE(outcome.succeeded) << outcome.text;
  EXPECT_FALSE(outcome.protocolError) << outcome.error;
  EXPECT_THAT(outcome.error, HasSubstr("TLS handshake"));

  std::string bytes;
  if (tls) {
    ASSERT_TRUE(tls->WaitForFinished(1));
    EXPECT_EQ(tls->FailedHandshakes(), 1u);
    bytes = tls->Received();
  } else {
    ASSERT_TRUE(plain->WaitForFinished(1));
    bytes = plain->Received(0);
  }
  EXPECT_THAT(bytes, Not(HasSubstr("POST"))) << Visible(bytes);
  EXPECT_THAT(bytes, Not(HasSubstr("fnnkr"))) << Visible(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HandshakeRefusals,
    ::testing::Values(RefusalCase{"UntrustedCertificate", "untrusted.pem", {}, "localhost"},
                      RefusalCase{"WrongHostName", "wronghost.pem", {}, "localhost"},
                      RefusalCase{"WrongAddress", "wronghost.pem", {}, "127.0.0.1"},
                      RefusalCase{"ExpiredCertificate", "expired.pem", {}, "localhost"},
                      RefusalCase{
                          "PlainHttpServer",
                          "",
                          {ReadBytes(5), Send("HTTP/1.0 400 Bad Request\r\n\r\n"), CloseInOrder()},
                          "localhost"},
                      RefusalCase{"ResetInTheHandshake", "", {ReadBytes(5), Reset()}, "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads count what the TLS layer holds already: a failure's body of many
// records on a connection the server keeps open is drained whole, though
// the socket has nothing more to read once the last record is in.
TEST_F(Tls, AFailureBodyOfManyRecordsIsDrainedWhole) {
  const std::string body(40000, 'e');
  ScriptedServer plain({{ReadRequest(),
                         Send("HTTP/1.0 500 Oops\r\nConnection: keep-alive\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body),
                         HoldOpen()}});
  TlsFront front(plain.Port());
  const PostOutcome outcome = Post(front.Address(kTarget));
  EXPECT_TRUE(outcome.protocolError) << outcome.error;
  EXPECT_EQ(outcome.errorCode, 500);
  EXPECT_EQ(outcome.text.size(), body.size());
  plain.Release();
}

// A record that never comes whole holds a read no longer than its wait.
TEST_F(Tls, APartialRecordEndsTheDrainAfterItsWait) {
  ScriptedServer plain(
      {{ReadRequest(), Send("HTTP/1.0 500 Oops\r\nContent-Length: 100\r\n\r\nfifty bytes"),
        CloseInOrder()}});
  TlsFront front(plain.Port(), TlsFront::Ending::partialRecord);
  auto post = std::async(std::launch::async, [&front] { return Post(front.Address(kTarget)); });
  ASSERT_EQ(post.wait_for(10s), std::future_status::ready) << "the partial record held the read";
  const PostOutcome outcome = post.get();
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr(std::to_string(TIdHTTP::DrainWaitMs) + " ms"));
}

// An IPv6 literal is checked against the certificate's addresses, which
// name 127.0.0.1 but not ::1, and never goes out as a server name.
TEST_F(Tls, AnIPv6LiteralIsCheckedAsAnAddress) {
  ScriptedServer plain({{ReadRequest(), Send(kOk), CloseInOrder()}});
  TlsFront front(plain.Port(), TlsFront::Ending::closeNotify, "::1");
  const PostOutcome outcome = Post(front.Address(kTarget));
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr("TLS handshake with ::1"));
  EXPECT_EQ(plain.ConnectionCount(), 0u) << "nothing was relayed";
  EXPECT_EQ(front.ServerName(), "");
}

}  // namespace
