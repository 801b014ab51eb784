// Connecting the upload client: the order addresses are tried in, IPv6
// literals and IPv6-only names end to end, a silent first address passed
// over, every address silent ending under the limit, and the options an
// upload socket carries. Names are resolved by an injected lookup.
#include "Connect.h"
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"
#include "SilentListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace zivazedo;
using namespace zivazedo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for every wait in this file. An attempt that takes longer counts as hung.
constexpr auto kBounded = 5s;
// A complete HTTP/1.0 answer with a two-byte body, so the client reads "ok" before the script
// closes.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// One connection's script: read the request, send kOk, then close.
const ServerScript kRespond = {ReadRequest(), Send(kOk), CloseInOrder()};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

asio::ip::address A(const std::string& text) { return asio::ip::make_address(text); }

std::vector<asio::ip::address> Addresses(const std::vector<std::string>& texts) {
  std::vector<asio::ip::address> addresses;
  for (const auto& text : texts) addresses.push_back(A(text));
  return addresses;
}

// A lookup that knows one name and notes every name it is asked for. The
// resolver shares its notes, so a lookup left behind by a stop may outlive
// the test's own object.
class FakeNames {
 public:
  // The default arguments make a lookup that knows no name, so every call throws.
  FakeNames(std::string name = "", std::vector<std::string> addresses = {})
      : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->addresses = Addresses(addresses);
  }

  NameResolver Resolver() const {
    // The lambda captures the shared state by value, not this. A lookup still running after a stop
    // therefore keeps the state alive after FakeNames is gone.
    return [state = state_](const std::string& host) {
      // Lookups may run on another thread than the test reading Asked(), hence the lock on each
      // access.
      std::lock_guard<std::mutex> lock(state->mutex);
      // Every name is noted, including ones that then fail. Tests can thus check that a literal
      // never reached the lookup, or that a name was asked once.
      state->asked.push_back(host);
      if (host != state->name) throw EIdException("cannot resolve host \"" + host + "\"");
      return state->addresses;
    };
  }

  std::vector<std::string> Asked() const {
    // Returns a copy taken under the lock, so the caller never reads the list while a lookup
    // appends to it.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->asked;
  }

 private:
  struct State {
    std::string name;
    std::vector<asio::ip::address> addresses;
    std::mutex mutex;
    std::vector<std::string> asked;
  };
  std::shared_ptr<State> state_;
};

PostOutcome Post(TIdHTTP& http, const std::string& address) {
  return PostBytes(http, address, "body");
}

std::future<PostOutcome> PostInBackground(TIdHTTP& http, const std::string& address) {
  return PostBytesInBackground(http, address, "body");
}

std::string PortalAddress(const std::string& host, std::uint16_t port) {
  // The host is left as given, so a name goes through the injected lookup and an address literal
  // does not.
  return "http://" + host + ":" + std::to_string(port) + "/upload/u";
}

// --- the order of attempts -------------------------------------------------------

struct OrderCase {
  const char* name;
  std::vector<std::string> resolved;
  std::vector<std::string> tried;
};

class OrderTable : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderTable, AlternatesFamiliesFromTheFirstAddress) {
  EXPECT_THAT(InterleaveFamilies(Addresses(GetParam().resolved)),
              ElementsAreArray(Addresses(GetParam().tried)));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OrderTable,
    ::testing::Values(OrderCase{"Empty", {}, {}},
                      OrderCase{"SixFirst",
                                {"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
                                {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
                      OrderCase{"FourFirst",
                                {"192.0.2.1", "2001:db8::1", "2001:db8::2", "192.0.2.2"},
                                {"192.0.2.1", "2001:db8::1", "192.0.2.2", "2001:db8::2"}},
                      OrderCase{"OneFamilyKeepsItsOrder",
                                {"192.0.2.3", "192.0.2.1", "192.0.2.2"},
                                {"192.0.2.3", "192.0.2.1", "192.0.2.2"}},
                      OrderCase{"RestOfTheLargerFamilyLast",
                                {"2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3"},
                                {"2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3"}}),
    CaseName<OrderCase>);

// --- IPv6 end to end ------------------------------------------------------------

TEST(IPv6, LiteralInBracketsReachesTheServerWithABracketedHostLine) {
  // The server listens on the IPv6 loopback only, so success shows the client connected over IPv6.
  ScriptedServer server({kRespond}, "::1");
  TIdHTTP http;
  FakeNames names;  // knows nothing: a literal never reaches the lookup
  http.SetResolver(names.Resolver());
  const PostOutcome outcome = Post(http, server.Address("/upload/u"));
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  EXPECT_EQ(outcome.text, "ok");
  ASSERT_TRUE(server.WaitForFinished(1));
  // The IPv6 literal is bracketed in the Host line, so the colon before the port is not read as
  // part of the address.
  EXPECT_THAT(server.Received(0),
              HasSubstr("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"));
  EXPECT_TRUE(names.Asked().empty());
}

TEST(IPv6, NameWithOnlyAnIPv6AddressIsReached) {
  ScriptedServer server({kRespond}, "::1");
  FakeNames names{"portal.example", {"::1"}};
  TIdHTTP http;
  http.SetResolver(names.Resolver());
  const PostOutcome outcome = Post(http, PortalAddress("portal.example", server.Port()));
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_THAT(server.Received(0),
              HasSubstr("\r\nHost: portal.example:" + std::to_string(server.Port()) + "\r\n"));
  // The Host line carries the name, not the address it resolved to, and the name was looked up
  // exactly once.
  EXPECT_EQ(names.Asked(), std::vector<std::string>{"portal.example"});
}

// --- a first address that does not connect ----------------------------------------

struct FirstAddressCase {
  const char* name;
  std::string first;  // silent, or (refused) nobody listening
  // True puts a SilentListener on the first address; false leaves nothing listening there, so that
  // connect is refused.
  bool silent;
  std::string live;
};

class FirstAddressTable : public ::testing::TestWithParam<FirstAddressCase> {};

TEST_P(FirstAddressTable, TheNextOneIsConnectedSoon) {
  const FirstAddressCase& c = GetParam();
  ScriptedServer server({kRespond}, c.live);
  std::optional<SilentListener> silent;
  // The listener takes the server's port, so the two resolved addresses differ only in their IP.
  if (c.silent) silent.emplace(c.first, server.Port());
  FakeNames names{"portal.example", {c.first, c.live}};
  TIdHTTP http;
  http.SetResolver(names.Resolver());

  const Clock::time_point start = Clock::now();
  auto post = PostInBackground(http, PortalAddress("portal.example", server.Port()));
  // The post must finish within kBounded. The message names what a stalled first attempt would
  // mean.
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready) << "the second address waited";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const PostOutcome outcome = post.get();
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_THAT(server.Received(0), HasSubstr("POST /upload/u HTTP/1.0\r\n"));
  // The elapsed time is recorded as a test property for reports; only the kBounded bound is
  // asserted.
  RecordProperty("milliseconds", static_cast<int>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FirstAddressTable,
    ::testing::Values(FirstAddressCase{"SilentIPv4ThenIPv4", "127.0.0.2", true, "127.0.0.1"},
                      FirstAddressCase{"SilentIPv6ThenIPv4", "::1", true, "127.0.0.1"},
                      FirstAddressCase{"RefusedIPv4ThenIPv6", "127.0.0.3", false, "::1"}),
    CaseName<FirstAddressCase>);

// Every address silent: the post fails under the connect limit, or ends at
// once when stopped, without waiting for the kernel's own timeout.
class EveryAddressSilent : public ::testing::Test {
 protected:
  // first_ is declared before second_, so it is constructed first and its port can be handed to
  // the IPv6 listener. Both families are then silent on one port.
  EveryAddressSilent() : second_("::1", first_.Port()) { http_.SetResolver(names_.Resolver()); }

  std::future<PostOutcome> PostInBackground() {
    return ::PostInBackground(http_, PortalAddress("portal.example", first_.Port()));
  }

  SilentListener first_{"127.0.0.2"};
  SilentListener second_;
  FakeNames names_{"portal.example", {"127.0.0.2", "::1"}};
  TIdHTTP http_;
};

TEST_F(EveryAddressSilent, FailsWithinTheConnectLimit) {
  ConnectionLimits limits;
  limits.connectLimit = 600ms;
  http_.SetLimits(limits);
  auto post = PostInBackground();
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready);
  const PostOutcome outcome = post.get();
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_THAT(outcome.error, HasSubstr("cannot connect to portal.example:"));
  // The error names the host and the configured limit in milliseconds.
  EXPECT_THAT(outcome.error, HasSubstr("within 600 ms"));
}

TEST_F(EveryAddressSilent, StopsWhileConnecting) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  http_.SetStopToken(stop);
  auto post = PostInBackground();
  // Still pending after 400 ms shows the post is waiting on the silent addresses when stop is set.
  ASSERT_EQ(post.wait_for(400ms), std::future_status::timeout) << "both attempts are under way";
  *stop = true;
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready);
  const PostOutcome outcome = post.get();
  EXPECT_TRUE(outcome.stopped) << outcome.error;
}

// A lookup that does not answer until the test ends: the post neither waits
// for it past the connect limit nor past a stop.
class SlowLookup : public ::testing::Test {
 protected:
  SlowLookup() {
    // The lambda copies the shared_future, so it can keep waiting after the fixture is gone. It
    // blocks until released or for kBounded, then answers 127.0.0.1.
    http_.SetResolver([answer = answer_](const std::string&) {
      answer.wait_for(kBounded);
      return Addresses({"127.0.0.1"});
    });
  }
  // Releasing in the destructor ends any lookup still waiting, so it returns at once rather than
  // after kBounded.
  ~SlowLookup() override { release_.set_value(); }

  std::promise<void> release_;
  // release_ is declared before answer_, so the promise exists when answer_ takes its future.
  std::shared_future<void> answer_ = release_.get_future().share();
  TIdHTTP http_;
};

TEST_F(SlowLookup, FailsWithinTheConnectLimit) {
  ConnectionLimits limits;
  limits.connectLimit = 300ms;
  http_.SetLimits(limits);
  auto post = PostInBackground(http_, "http://portal.example/u");
  // kBounded / 2 is below the lookup's own wait, so a ready post shows it gave up on the lookup
  // rather than got its answer.
  ASSERT_EQ(post.wait_for(kBounded / 2), std::future_status::ready);
  EXPECT_THAT(post.get().error, HasSubstr("cannot resolve host \"portal.example\" within 300 ms"));
}

TEST_F(SlowLookup, IsLeftBehindByAStop) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  http_.SetStopToken(stop);
  auto post = PostInBackground(http_, "http://portal.example/u");
  ASSERT_EQ(post.wait_for(200ms), std::future_status::timeout);
  *stop = true;
  ASSERT_EQ(post.wait_for(kBounded / 2), std::future_status::ready);
  const PostOutcome outcome = post.get();
  EXPECT_TRUE(outcome.stopped) << outcome.error;
}

TEST(Names, ALookupFailureFailsThePost) {
  FakeNames names{"portal.example", {"127.0.0.1"}};
  TIdHTTP http;
  http.SetResolver(names.Resolver());
  const PostOutcome outcome = Post(http, "http://other.example/u");
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr("cannot resolve host \"other.example\""));
}

TEST(Names, LocalhostNeedsNoLookup) {
  ScriptedServer server({kRespond});
  TIdHTTP http;
  // No resolver is set, and the name's case differs from "localhost", yet the post must reach the
  // server.
  const PostOutcome outcome = Post(http, PortalAddress("LocalHost", server.Port()));
  EXPECT_TRUE(outcome.succeeded) << outcome.error;
}

// --- the upload socket ------------------------------------------------------------

int IntOption(int fd, int level, int name) {
  // -1 stays when getsockopt fails, and that failure is recorded by the EXPECT as well.
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
  return value;
}

TEST(UploadSocket, CarriesKeepAliveAndAUserTimeoutFromTheLimits) {
  // HoldOpen keeps the accepted connection open, so the client socket's options can be read while
  // it is connected; Release ends it.
  ScriptedServer server({{HoldOpen()}});
  ConnectSettings settings;
  settings.limits.keepAliveIdle = 7s;
  settings.limits.keepAliveInterval = 3s;
  settings.limits.keepAliveProbes = 5;
  settings.limits.userTimeout = 21s;
  asio::io_context io;
  asio::ip::tcp::socket socket = ConnectTcp(io, "127.0.0.1", server.Port(), settings);
  const int fd = socket.native_handle();
  EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
  // TCP_USER_TIMEOUT is read back in milliseconds, so 21 s gives 21000. The keep-alive options are
  // in seconds.
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 21000);
  // The kernel doubles what is asked for, for its own book-keeping.
  EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * kSendBufferBytes);
  server.Release();
}

TEST(UploadSocket, DefaultLimitsFindADeadPeerWithinTwoMinutes) {
  const ConnectionLimits limits;
  // A dead peer is declared after the idle time plus one interval per probe. Both that sum and the
  // user timeout must stay within 120 s.
  const auto probing = limits.keepAliveIdle + limits.keepAliveProbes * limits.keepAliveInterval;
  EXPECT_LE(probing, 120s);
  EXPECT_LE(limits.userTimeout, 120s);
}

}  // namespace
