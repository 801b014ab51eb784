// The upload POST through an HTTP proxy on loopback: http in absolute form,
// https through a CONNECT tunnel with the portal's certificate verified, the
// proxy's credentials, and every refusal failing the request with nothing
// of it reaching the portal.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "RecordingProxy.h"
#include "ScriptedServer.h"
#include "TlsTestServer.h"
#include "VisibleBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>

using namespace zivazedo;
using namespace zivazedo::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kTarget = "/upload/upload_send.lasso?-session=zivazedo:AB12";
const std::string kBody = "--b\r\nContent-Disposition: form-data; name=\"_session\"\r\n\r\nfnnkr";

// The client trusts the test CA alone, through the system's usual variable.
class Proxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestCaAlone(); }
};

// The choice the environment makes, with the proxy variable given.
ProxyChoice FromEnvironment(const std::map<std::string, std::string>& environment, bool tls,
                            const std::string& host) {
  return ChooseProxy(
      [environment](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      tls, host);
}

// A proxy choice that names the recording proxy directly (for a portal on
// "localhost", which the environment's choice keeps direct).
ProxyChoice Through(const RecordingProxy& proxy, const std::string& credentials = "") {
  ProxyChoice choice;
  choice.route = ProxyChoice::Route::proxy;
  choice.server = ParseProxyAddress(proxy.Address(credentials));
  return choice;
}

PostOutcome Post(const std::string& address, const ProxyChoice& proxy,
                 NameResolver resolver = nullptr) {
  TMemoryStream body;
  body.Write(kBody.data(), kBody.size());
  TIdHTTP http;
  http.SetProxy(proxy);
  if (resolver) http.SetResolver(resolver);
  http.Request.ContentType = "multipart/form-data; boundary=b";
  return PostCatching(http, address, body);
}

TEST_F(Proxy, HttpGoesOutInAbsoluteFormOtherwiseAsDirect) {
  ScriptedServer portal({{ReadRequest(), Send(kOk), CloseInOrder()}});
  RecordingProxy proxy;
  const std::string authority = "portal.example:" + std::to_string(portal.Port());

  // Straight to the portal by the same name, which only this lookup knows.
  const PostOutcome direct =
      Post("http://" + authority + kTarget, ProxyChoice{}, [](const std::string&) {
        return std::vector<asio::ip::address>{asio::ip::make_address("127.0.0.1")};
      });
  const PostOutcome proxied =
      Post("http://" + authority + kTarget,
           FromEnvironment({{"http_proxy", proxy.Address()}}, false, "portal.example"));

  ASSERT_TRUE(direct.succeeded) << direct.error;
  ASSERT_TRUE(proxied.succeeded) << proxied.error;
  EXPECT_EQ(proxied.text, "ok");
  ASSERT_TRUE(proxy.WaitForFinished(1));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  const std::string head = proxy.Requests()[0].head;
  EXPECT_WIRE_EQ(head, "POST http://" + authority + kTarget +
                           " HTTP/1.0\r\n"
                           "Connection: keep-alive\r\n"
                           "Content-Type: multipart/form-data; boundary=b\r\n"
                           "Content-Length: " +
                           std::to_string(kBody.size()) +
                           "\r\n"
                           "Host: " +
                           authority +
                           "\r\n"
                           "Accept: text/html, */*\r\n"
                           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                           "\r\n");
  EXPECT_EQ(proxy.Requests()[0].bytesAfterHead, kBody.size());
  // Apart from the address in its request line, the direct request is the same.
  ASSERT_TRUE(portal.WaitForFinished(2));
  EXPECT_WIRE_EQ("POST " + kTarget + head.substr(head.find(" HTTP/1.0\r\n")) + kBody,
                 portal.Received(0));
}

TEST_F(Proxy, HttpsOpensATunnelAndVerifiesThePortalInside) {
  TlsTestServer portal("server.pem", "key.pem", kOk);
  RecordingProxy proxy;
  const std::string authority = "localhost:" + std::to_string(portal.Port());

  const PostOutcome outcome = Post("https://" + authority + kTarget, Through(proxy));

  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  EXPECT_EQ(outcome.text, "ok");
  ASSERT_TRUE(portal.WaitForFinished(1));
  EXPECT_EQ(portal.ServerName(), "localhost");
  EXPECT_THAT(portal.Received(), HasSubstr("POST " + kTarget + " HTTP/1.0\r\n"));
  EXPECT_THAT(portal.Received(), HasSubstr("\r\nHost: " + authority + "\r\n"));
  EXPECT_THAT(portal.Received(), HasSubstr(kBody));
  ASSERT_TRUE(proxy.WaitForFinished(1));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_WIRE_EQ(proxy.Requests()[0].head,
                 "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
  EXPECT_GT(proxy.Requests()[0].bytesAfterHead, kBody.size()) << "the TLS stream";
}

TEST_F(Proxy, HttpsThroughTheTunnelStillRefusesAWrongCertificate) {
  TlsTestServer portal("wronghost.pem", "key.pem", kOk);
  RecordingProxy proxy;

  const PostOutcome outcome =
      Post("https://localhost:" + std::to_string(portal.Port()) + kTarget, Through(proxy));

  EXPECT_FALSE(outcome.succeeded) << outcome.text;
  EXPECT_THAT(outcome.error, HasSubstr("TLS handshake"));
  ASSERT_TRUE(portal.WaitForFinished(1));
  EXPECT_EQ(portal.FailedHandshakes(), 1u);
  EXPECT_EQ(portal.Received(), "");
}

// The proxy's credentials go to the proxy, as Basic, and never to the portal.
TEST_F(Proxy, CredentialsGoToTheProxyAsBasic) {
  ScriptedServer plainPortal({{ReadRequest(), Send(kOk), CloseInOrder()}});
  TlsTestServer tlsPortal("server.pem", "key.pem", kOk);
  RecordingProxy proxy;
  const std::string credentials = "anna:ge%20heim";  // "anna:ge heim" decoded
  const std::string basic = "Proxy-Authorization: Basic YW5uYTpnZSBoZWlt\r\n";

  const PostOutcome plain =
      Post("http://portal.example:" + std::to_string(plainPortal.Port()) + kTarget,
           FromEnvironment({{"all_proxy", proxy.Address(credentials)}}, false, "portal.example"));
  const PostOutcome tls = Post("https://localhost:" + std::to_string(tlsPortal.Port()) + kTarget,
                               Through(proxy, credentials));

  ASSERT_TRUE(plain.succeeded) << plain.error;
  ASSERT_TRUE(tls.succeeded) << tls.error;
  ASSERT_TRUE(proxy.WaitForFinished(2));
  const std::vector<RecordingProxy::Request> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].head, HasSubstr("\r\n" + basic));
  EXPECT_THAT(requests[1].head, HasSubstr("\r\n" + basic));
  EXPECT_THAT(requests[1].head, HasSubstr("CONNECT "));
  ASSERT_TRUE(plainPortal.WaitForFinished(1));
  ASSERT_TRUE(tlsPortal.WaitForFinished(1));
  EXPECT_THAT(tlsPortal.Received(), Not(HasSubstr("Proxy-Authorization")));
}

struct RefusalCase {
  const char* name;
  RecordingProxy::Behaviour behaviour;
  bool tls;
  std::string error;
};

class ProxyRefusals : public Proxy, public ::testing::WithParamInterface<RefusalCase> {};

// The portal sees nothing; over https the proxy sees nothing but CONNECT.
TEST_P(ProxyRefusals, FailTheRequestWithNothingReachingThePortal) {
  const RefusalCase& c = GetParam();
  std::optional<ScriptedServer> plainPortal;
  std::optional<TlsTestServer> tlsPortal;
  std::uint16_t port;
  if (c.tls) {
    port = tlsPortal.emplace("server.pem", "key.pem", kOk).Port();
  } else {
    port = plainPortal.emplace(std::vector<ServerScript>{{ReadRequest(), Send(kOk)}}).Port();
  }
  RecordingProxy proxy;
  proxy.SetBehaviour(c.behaviour);
  const std::string host = c.tls ? "localhost" : "portal.example";

  const PostOutcome outcome =
      Post((c.tls ? "https://" : "http://") + host + ":" + std::to_string(port) + kTarget,
           Through(proxy));

  EXPECT_FALSE(outcome.succeeded) << outcome.text;
  EXPECT_FALSE(outcome.stopped);
  EXPECT_THAT(outcome.error, HasSubstr(c.error));
  ASSERT_TRUE(proxy.WaitForFinished(1));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  if (c.tls) {
    EXPECT_EQ(proxy.Requests()[0].bytesAfterHead, 0u) << "bytes sent after CONNECT";
    EXPECT_EQ(tlsPortal->Received(), "");
    EXPECT_FALSE(tlsPortal->WaitForFinished(1, std::chrono::milliseconds(0)));
  } else {
    EXPECT_EQ(plainPortal->ConnectionCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProxyRefusals,
    ::testing::Values(
        RefusalCase{"Http403", RecordingProxy::Behaviour::refuse403, false, "403"},
        RefusalCase{"Http407", RecordingProxy::Behaviour::refuse407, false, "407"},
        RefusalCase{"Http502", RecordingProxy::Behaviour::refuse502, false, "502"},
        RefusalCase{"HttpCut", RecordingProxy::Behaviour::cut, false, "connection"},
        RefusalCase{"Https403", RecordingProxy::Behaviour::refuse403, true, "403 Forbidden"},
        RefusalCase{"Https407", RecordingProxy::Behaviour::refuse407, true,
                    "407 Proxy Authentication Required"},
        RefusalCase{"Https502", RecordingProxy::Behaviour::refuse502, true, "502 Bad Gateway"},
        RefusalCase{"HttpsCut", RecordingProxy::Behaviour::cut, true, "before answering"}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy that takes the request and never answers: the wait ends under the
// idle limit, or at once when the caller stops it; nothing reaches the portal.
TEST_F(Proxy, ASilentProxyEndsUnderTheIdleLimitOrByAStop) {
  TlsTestServer portal("server.pem", "key.pem", kOk);
  RecordingProxy proxy;
  proxy.SetBehaviour(RecordingProxy::Behaviour::hold);
  const std::string address = "https://localhost:" + std::to_string(portal.Port()) + kTarget;

  TIdHTTP limited;
  limited.SetProxy(Through(proxy));
  ConnectionLimits limits;
  limits.idleLimit = std::chrono::milliseconds(300);
  limited.SetLimits(limits);
  const PostOutcome expired = PostBytes(limited, address, kBody);
  EXPECT_FALSE(expired.succeeded);
  EXPECT_FALSE(expired.stopped);
  EXPECT_THAT(expired.error, HasSubstr("within 300 ms"));

  TIdHTTP stoppable;
  stoppable.SetProxy(Through(proxy));
  const StopToken stop = std::make_shared<std::atomic<bool>>(false);
  stoppable.SetStopToken(stop);
  std::future<PostOutcome> post = PostBytesInBackground(stoppable, address, kBody);
  ASSERT_TRUE(proxy.WaitForHeads(2));
  ASSERT_EQ(post.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  *stop = true;
  ASSERT_EQ(post.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(post.get().stopped);

  ASSERT_TRUE(proxy.WaitForFinished(2));
  for (const RecordingProxy::Request& request : proxy.Requests()) {
    EXPECT_EQ(request.bytesAfterHead, 0u) << Visible(request.head);
  }
  EXPECT_EQ(portal.Received(), "");
}

// A proxy this client cannot speak fails the request before any connection:
// going straight to the portal instead could leak past a network's rules.
TEST_F(Proxy, ARefusedChoiceFailsBeforeConnecting) {
  ScriptedServer portal({{ReadRequest(), Send(kOk)}});
  const ProxyChoice socks =
      FromEnvironment({{"http_proxy", "socks5://127.0.0.1:1080"}}, false, "portal.example");
  ASSERT_EQ(socks.route, ProxyChoice::Route::refused);

  const PostOutcome outcome =
      Post("http://portal.example:" + std::to_string(portal.Port()) + kTarget, socks);

  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr("socks5"));
  EXPECT_EQ(portal.ConnectionCount(), 0u);
}

// A proxy that is not there fails the request, naming where it tried.
TEST_F(Proxy, AProxyThatIsNotThereFails) {
  ScriptedServer portal({{ReadRequest(), Send(kOk)}});
  ProxyChoice choice;
  choice.route = ProxyChoice::Route::proxy;
  choice.server.host = "127.0.0.1";
  choice.server.port = ClosedLoopbackPort();

  const PostOutcome outcome =
      Post("http://portal.example:" + std::to_string(portal.Port()) + kTarget, choice);

  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr(std::to_string(choice.server.port)));
  EXPECT_EQ(portal.ConnectionCount(), 0u);
}

}  // namespace
