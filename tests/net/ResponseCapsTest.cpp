// The limits on what a response can make the client hold: the heads in total
// and the body kept in memory. A sane response ends as before; a huge one
// either fails (heads) or is cut to the cap (bodies) while the framing still
// decides where it ends.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <future>

using namespace zivazedo;
using namespace zivazedo::test;
using namespace std::chrono_literals;

namespace {

// The caps as the portal's responses need them, written out so that a cap
// changed by mistake fails here.
constexpr std::size_t kHeadCap = 256 * 1024;
constexpr std::size_t kBodyCap = 16 * 1024 * 1024;

using Outcome = PostOutcome;

PostOutcome Post(const std::string& address) {
  TMemoryStream body;
  body.Write("body", 4);
  TIdHTTP http;
  return PostCatching(http, address, body);
}

// Posts in the background so that a client that never gives up fails the
// test instead of hanging it; the server's destructor then ends the wait.
Outcome PostBounded(const ScriptedServer& server) {
  auto post = std::async(std::launch::async, [&] { return Post(server.Address("/u")); });
  if (post.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the post did not end";
    return {};
  }
  return post.get();
}

// Header lines of 1000 bytes each until the head holds at least size bytes.
std::string HeaderLines(std::size_t size) {
  std::string lines;
  for (int i = 0; lines.size() < size; ++i) {
    lines += "X-Filler-" + std::to_string(i) + ": " + std::string(980, 'f') + "\r\n";
  }
  return lines;
}

// Distinct bytes, so a body cut at the wrong place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// The body handed over is the one the client grew while reading: its room
// shows the most it held, which may pass the cap by one piece read, not
// double it.
void ExpectHeldNearTheCap(const std::string& body) {
  EXPECT_LE(body.capacity(), kBodyCap + 64 * 1024);
}

std::string Hex(std::size_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// --- heads -------------------------------------------------------------------

struct HeadCase {
  const char* name;
  std::string head;  // everything up to the body
  bool succeeds;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class HeadCapTable : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadCapTable, AHeadPastTheCapFailsTheRequest) {
  const HeadCase& c = GetParam();
  // Held open after the head: only the cap can end a head that goes on.
  ScriptedServer server({{ReadRequest(), Send(c.head + "ok"), HoldOpen()}});
  std::future<Outcome> post =
      std::async(std::launch::async, [&] { return Post(server.Address("/u")); });
  if (c.succeeds) server.Release();
  ASSERT_EQ(post.wait_for(20s), std::future_status::ready) << "the post did not end";
  const Outcome outcome = post.get();
  server.Release();
  if (c.succeeds) {
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(outcome.text, "ok");
  } else {
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.protocolError);
    EXPECT_EQ(outcome.error, "response head too large");
  }
}

const std::string kStatus = "HTTP/1.0 200 OK\r\n";

std::string Continues(std::size_t size) {
  std::string heads;
  while (heads.size() < size) heads += "HTTP/1.0 100 Continue\r\n\r\n";
  return heads;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadCapTable,
    ::testing::Values(
        HeadCase{"LargeHeadUnderTheCap", kStatus + HeaderLines(kHeadCap - 2000) + "\r\n", true},
        HeadCase{"HeaderBlockOf300KiB", kStatus + HeaderLines(300 * 1024) + "\r\n", false},
        HeadCase{"HeadThatNeverEnds", kStatus + HeaderLines(kHeadCap + 1000), false},
        HeadCase{"SomeContinuesThenOk", Continues(10 * 1024) + kStatus + "\r\n", true},
        HeadCase{"EndlessContinues", Continues(kHeadCap + 1000), false}),
    CaseName<HeadCase>);

// --- bodies ------------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string head;
  bool chunked;
  bool protocolError;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyCapTable : public ::testing::TestWithParam<BodyCase> {};

// Each framing ends the body where it ends; the memory holds its first
// kBodyCap bytes.
TEST_P(BodyCapTable, KeepsTheFirstBytesUpToTheCap) {
  const BodyCase& c = GetParam();
  const std::string data = Pattern(kBodyCap + 1024 * 1024 + 17);
  std::string wire = c.head;
  if (c.chunked) {
    // One chunk past the cap, then a small one: both are read to the end.
    wire += Hex(kBodyCap + 5) + "\r\n" + data.substr(0, kBodyCap + 5) + "\r\n";
    wire += Hex(data.size() - kBodyCap - 5) + "\r\n" + data.substr(kBodyCap + 5) + "\r\n0\r\n\r\n";
  } else {
    wire += data;
  }
  // Kept open after a framed body: the call must end by the framing.
  ScriptedServer server({{ReadRequest(), Send(wire), HoldOpen()}});
  const Outcome outcome = PostBounded(server);
  server.Release();
  EXPECT_EQ(outcome.succeeded, !c.protocolError) << outcome.error;
  EXPECT_EQ(outcome.protocolError, c.protocolError) << outcome.error;
  ASSERT_EQ(outcome.text.size(), kBodyCap);
  EXPECT_TRUE(outcome.text == data.substr(0, kBodyCap)) << "the kept bytes differ";
  if (outcome.succeeded) ExpectHeldNearTheCap(outcome.text);
}

const std::string kLength = "Content-Length: " + std::to_string(kBodyCap + 1024 * 1024 + 17);

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyCapTable,
    ::testing::Values(
        BodyCase{"ContentLength", "HTTP/1.0 200 OK\r\n" + kLength + "\r\n\r\n", false, false},
        BodyCase{"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, false},
        BodyCase{"DrainedBeforeAFailure", "HTTP/1.0 500 Oops\r\n" + kLength + "\r\n\r\n", false,
                 true}),
    CaseName<BodyCase>);

TEST(BodyCap, ABodyUntilCloseIsCutAndTheCallSucceeds) {
  const std::string data = Pattern(kBodyCap + 300 * 1024);
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + data), CloseInOrder()}});
  const Outcome outcome = PostBounded(server);
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  ASSERT_EQ(outcome.text.size(), kBodyCap);
  EXPECT_TRUE(outcome.text == data.substr(0, kBodyCap)) << "the kept bytes differ";
  ExpectHeldNearTheCap(outcome.text);
}

// A chunk size far beyond the memory is read as it arrives, never allocated
// up front: a cut-off body then fails like any other.
TEST(BodyCap, AnEnormousChunkSizeAllocatesNothing) {
  ScriptedServer server({{ReadRequest(),
                          Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "fffffffffffffff\r\nsome bytes"),
                          CloseInOrder()}});
  const Outcome outcome = PostBounded(server);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.error, "connection closed inside a chunked body");
}

// Expires with any number of digits is read in one pass and is out of range.
TEST(ExpiresCap, AnyNumberOfDigitsIsOutOfRange) {
  ScriptedServer server({{ReadRequest(),
                          Send("HTTP/1.0 200 OK\r\nExpires: " + std::string(16000, '9') +
                               "\r\nContent-Length: 2\r\n\r\nok"),
                          CloseInOrder()}});
  const Outcome outcome = PostBounded(server);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.error.rfind("Expires out of range", 0), 0u) << outcome.error;
}

}  // namespace
