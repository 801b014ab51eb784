// The upload POST when the other side stalls or the caller stops it: every
// stall ends under the limits, every wait can be stopped, and the next call
// on the same client works.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace zivazedo;
using namespace zivazedo::test;
using ::testing::HasSubstr;

namespace {

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

PostOutcome Post(TIdHTTP& http, const std::string& address, const std::string& bytes = "body") {
  TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  return PostCatching(http, address, body);
}

StopToken Token(bool raised) { return std::make_shared<std::atomic<bool>>(raised); }

TEST(Stop, ARaisedTokenStopsBeforeConnectingAndAFreshOneWorks) {
  ScriptedServer server({{ReadRequest(), Send(kOk), CloseInOrder()}});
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

}  // namespace
