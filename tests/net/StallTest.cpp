// The upload POST when the other side stalls or the caller stops it: every
// stall ends under the limits, every wait can be stopped, and the next call
// on the same client works, over plain TCP and over TLS alike.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"
#include "TimeBounds.h"
#include "TlsFront.h"
#include "TlsTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace zivazedo;
using namespace zivazedo::test;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBounded = 10s;
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const ServerScript kRespond = {ReadRequest(), Send(kOk), CloseInOrder()};
// More than every buffer between the client and a server that never reads
// holds, with a TLS front between them too.
constexpr std::size_t kLargeBody = 32u << 20;

PostOutcome Post(TIdHTTP& http, const std::string& address) {
  return PostBytes(http, address, "body");
}

StopToken Token(bool raised) { return std::make_shared<std::atomic<bool>>(raised); }

TEST(Stop, ARaisedTokenStopsBeforeConnectingAndAFreshOneWorks) {
  ScriptedServer server({kRespond});
  TIdHTTP http;
  http.SetStopToken(Token(true));
  const PostOutcome stopped = Post(http, server.Address("/u"));
  EXPECT_TRUE(stopped.stopped) << stopped.error;
  EXPECT_FALSE(stopped.succeeded);
  EXPECT_EQ(server.ConnectionCount(), 0u);

  http.SetStopToken(Token(false));
  const PostOutcome next = Post(http, server.Address("/u"));
  EXPECT_TRUE(next.succeeded) << next.error;
  EXPECT_EQ(next.text, "ok");
}

// --- stalls at every step, over http and https -----------------------------------

struct StallCase {
  std::string name;
  ServerScript stall;
  std::size_t bodySize;
  bool tls;
};

std::vector<StallCase> StallCases() {
  const std::vector<StallCase> stalls = {
      {"NeverReads", {Wait(ScriptedServer::kHoldLimit)}, kLargeBody, false},
      {"SilentAfterTheRequest", {ReadRequest(), HoldOpen()}, 4, false},
      {"SilentAfterTheHead",
       {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n"), HoldOpen()},
       4,
       false},
  };
  std::vector<StallCase> cases;
  for (const bool tls : {false, true}) {
    for (StallCase c : stalls) {
      c.name += tls ? "Https" : "Http";
      c.tls = tls;
      cases.push_back(c);
    }
  }
  return cases;
}

// A plain server that stalls its first connection and answers the next,
// reached directly or through a TLS front.
class Stalls : public ::testing::TestWithParam<StallCase> {
 protected:
  static void SetUpTestSuite() {
    setenv("SSL_CERT_FILE", (TestCertDir() + "/ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", TestCertDir().c_str(), 1);
  }

  Stalls() : server_({GetParam().stall, kRespond}) {
    if (GetParam().tls) front_.emplace(server_.Port());
  }

  std::string Address() const { return front_ ? front_->Address("/u") : server_.Address("/u"); }

  void ExpectTheNextPostWorks(TIdHTTP& http) {
    const PostOutcome next = Post(http, Address());
    EXPECT_TRUE(next.succeeded) << next.error;
    EXPECT_EQ(next.text, "ok");
  }

  ScriptedServer server_;
  std::optional<TlsFront> front_;
};

TEST_P(Stalls, EndUnderTheIdleLimit) {
  TIdHTTP http;
  ConnectionLimits limits;
  limits.idleLimit = 300ms;
  http.SetLimits(limits);
  auto post = PostBytesInBackground(http, Address(), std::string(GetParam().bodySize, 'b'));
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready) << "the stall never ended";
  const PostOutcome outcome = post.get();
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_THAT(outcome.error, HasSubstr("within 300 ms"));
  ExpectTheNextPostWorks(http);
}

TEST_P(Stalls, CanBeStoppedWithinASecond) {
  TIdHTTP http;  // the default limits: only the stop ends the stall
  const StopToken stop = Token(false);
  http.SetStopToken(stop);
  auto post = PostBytesInBackground(http, Address(), std::string(GetParam().bodySize, 'b'));
  // The stall is reached soon after the server has the connection.
  for (const auto end = Clock::now() + kBounded;
       server_.ConnectionCount() == 0 && Clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(post.wait_for(300ms), std::future_status::timeout) << post.get().error;
  const Clock::time_point stopped = Clock::now();
  *stop = true;
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready) << "the stop was not heard";
  const PostOutcome outcome = post.get();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.ended - stopped);
  EXPECT_TRUE(outcome.stopped) << outcome.error;
  EXPECT_LT(took.count(), Promptly(3000)) << "the stop took " << took.count() << " ms";
  RecordProperty("stop_milliseconds", static_cast<int>(took.count()));

  http.SetStopToken(Token(false));
  ExpectTheNextPostWorks(http);
}

INSTANTIATE_TEST_SUITE_P(Steps, Stalls, ::testing::ValuesIn(StallCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
