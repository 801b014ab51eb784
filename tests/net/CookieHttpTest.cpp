// The cookie store on the wire: what one response sets, the next POST carries.
#include "CookieStore.h"
#include "HttpClient.h"
#include "ScriptedServer.h"
#include "Stream.h"
#include "VisibleBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zivazedo;
using namespace zivazedo::test;

namespace {

constexpr std::time_t kNow = 1623233894;  // 2021-06-09 10:18:14 GMT
const std::string kTarget = "/upload/upload_send.lasso?-session=zivazedo:AB12";
const std::string kUserAgentLine = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

std::string HeadOf(const std::string& request) {
  const std::size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? request : request.substr(0, end + 4);
}

struct Exchange {
  std::string firstHead;
  std::string secondHead;
  bool firstSucceeded = false;
};

// Two POSTs through one client with a cookie store: the first is answered by
// firstResponse, the second by a plain 200. Returns both request heads.
Exchange PostTwice(const std::string& firstResponse) {
  ScriptedServer server(
      {{ReadRequest(), Send(firstResponse), CloseInOrder()},
       {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), CloseInOrder()}});
  TIdHTTP client;
  client.SetCookieHook(std::make_shared<TIdCookieManager>());
  client.SetClock([] { return kNow; });
  client.Request.ContentType = "multipart/form-data; boundary=b";

  Exchange exchange;
  TMemoryStream body;
  body.Write("x", 1);
  try {
    client.PostBody(server.Address(kTarget), body);
    exchange.firstSucceeded = true;
  } catch (const EIdException&) {
    exchange.firstSucceeded = false;
  }
  EXPECT_EQ(client.PostBody(server.Address(kTarget), body), "ok");
  EXPECT_TRUE(server.WaitForFinished(2));
  exchange.firstHead = HeadOf(server.Received(0));
  exchange.secondHead = HeadOf(server.Received(1));
  return exchange;
}

struct WireCase {
  const char* name;
  std::string firstResponse;
  bool firstSucceeds;
  std::string cookieLines;  // what follows the User-Agent line of the second head
};

void PrintTo(const WireCase& row, std::ostream* out) { *out << row.name; }

class CookiesOnTheWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(CookiesOnTheWire, SecondPostCarriesWhatTheFirstResponseSet) {
  const auto& row = GetParam();
  const Exchange exchange = PostTwice(row.firstResponse);
  EXPECT_EQ(exchange.firstSucceeded, row.firstSucceeds);
  // The first POST of a run never carries a Cookie line.
  EXPECT_EQ(exchange.firstHead.find("\r\nCookie:"), std::string::npos)
      << Visible(exchange.firstHead);
  const std::string tail = kUserAgentLine + row.cookieLines + "\r\n";
  ASSERT_GE(exchange.secondHead.size(), tail.size()) << Visible(exchange.secondHead);
  EXPECT_WIRE_EQ(exchange.secondHead.substr(exchange.secondHead.size() - tail.size()), tail);
}

// A Cookie line over 1024 characters: 40 cookies of 30 characters each,
// "c39=vvv...; c38=vvv...; ...". The last break mark (the blank after a ";")
// at or before column 1024 is the one after the 31st cookie, at column
// 8 + 31 * 32 = 1000, so the line is cut there and goes on after one blank.
std::string ManyCookiesResponse() {
  std::string response = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 40; ++i) {
    response += "Set-Cookie: c" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" +
                std::string(26, 'v') + "; path=/\r\n";
  }
  return response + "Content-Length: 0\r\n\r\n";
}

std::string FoldedManyCookiesLine() {
  std::vector<std::string> items;  // in the order of the line: stored last first
  for (int i = 39; i >= 0; --i) {
    items.push_back("c" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" +
                    std::string(26, 'v'));
  }
  std::string line = "Cookie: ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 31) {
      line += ";\r\n ";
    } else if (i > 0) {
      line += "; ";
    }
    line += items[i];
  }
  return line + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Wire, CookiesOnTheWire,
    ::testing::Values(
        WireCase{"PathSlashCookieSent",
                 "HTTP/1.0 200 OK\r\nSet-Cookie: sid=abc123; path=/\r\n"
                 "Set-Cookie: nopath=1\r\nContent-Length: 2\r\n\r\nok",
                 true, "Cookie: sid=abc123\r\n"},
        WireCase{"NoCookieNoLine", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, ""},
        WireCase{"KeptAfterFailedResponse",
                 "HTTP/1.0 500 Server Error\r\nSet-Cookie: sid=abc; path=/\r\n"
                 "Content-Length: 0\r\n\r\n",
                 false, "Cookie: sid=abc\r\n"},
        WireCase{"InterimHeadCookiesTaken",
                 "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1; path=/\r\n\r\n"
                 "HTTP/1.0 200 OK\r\nSet-Cookie: late=2; path=/\r\nContent-Length: 0\r\n\r\n",
                 true, "Cookie: late=2; early=1\r\n"},
        WireCase{"SetCookie2WinsLongerPathFirst",
                 "HTTP/1.0 200 OK\r\nSet-Cookie2: a=two; path=/; Version=1\r\n"
                 "Set-Cookie: a=one; path=/\r\nSet-Cookie: b=2; path=/upload/\r\n"
                 "Content-Length: 0\r\n\r\n",
                 true, "Cookie: b=2; a=two\r\n"},
        WireCase{"LongLineFolded", ManyCookiesResponse(), true, FoldedManyCookiesLine()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
