// The upload POST on the wire, against a scripted server: the exact request
// bytes, how every kind of response ends, and what the connection does after.
#include "HttpClient.h"

#include "PostOutcome.h"
#include "ScriptedServer.h"
#include "SocketChannel.h"
#include "VisibleBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

using namespace zivazedo;
using namespace zivazedo::test;
using namespace std::chrono_literals;
using ::testing::_;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::Return;

namespace {

constexpr auto kBounded = 10s;
const std::string kUploadTarget = "/upload/upload_send.lasso?-session=zivazedo:";
const std::string kAgent = "Mozilla/3.0 (compatible; Indy Library)";

// Google Test appends the returned text to each instantiated test's name, so every case's name
// must be unique within its table and use only letters, digits and underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A body as the caller hands it over.
struct Body {
  // Writing leaves the stream's position at its end, so every body reaches the client already
  // fully read; the PostBody tests rely on this to show that the position does not limit what is
  // sent.
  explicit Body(const std::string& bytes) { stream.Write(bytes.data(), bytes.size()); }
  TMemoryStream stream;
};

// The request head the client must send, with the lines it sends on its own
// (Authorization, Cookie) given as extra.
std::string ExpectedHead(const std::string& target, const std::string& host,
                         const std::string& contentType, std::size_t length,
                         const std::string& extra = "") {
  // The client sends its header lines in exactly this order. The extra lines go after User-Agent
  // and before the blank line that ends the head. For example, a length of 1 with extra "Cookie:
  // s=1\r\n" gives "...User-Agent: <agent>\r\nCookie: s=1\r\n\r\n".
  return "POST " + target + " HTTP/1.0\r\n" +
         "Connection: keep-alive\r\n"
         "Content-Type: " +
         contentType + "\r\n" + "Content-Length: " + std::to_string(length) + "\r\n" +
         "Host: " + host + "\r\n" + "Accept: text/html, */*\r\n" + "User-Agent: " + kAgent +
         "\r\n" + extra + "\r\n";
}

// The Host value expected for requests sent to server.Address, which names the numeric loopback
// address and the server's port.
std::string HostOf(const ScriptedServer& server) {
  return "127.0.0.1:" + std::to_string(server.Port());
}

// The Body lives on this frame, so its stream outlives the whole call that reads it.
PostOutcome Post(TIdHTTP& http, const std::string& address, const std::string& bytes) {
  Body body(bytes);
  return PostCatching(http, address, body.stream);
}

// The lambda captures http by reference and the address by value, so http must outlive the future.
// A future from std::async with launch::async blocks in its destructor until the task ends, so an
// early return from a test still waits for the post.
std::future<PostOutcome> PostInBackground(TIdHTTP& http, const std::string& address) {
  return std::async(std::launch::async, [&http, address] { return Post(http, address, "body"); });
}

// A one-connection script that reads a full request, sends the given bytes and then closes in
// order.
ServerScript Respond(const std::string& bytes) {
  return {ReadRequest(), Send(bytes), CloseInOrder()};
}

// --- the request bytes -----------------------------------------------------------

// Passes every call through to a socket channel, noting the port it was
// opened for and every close.
class WatchedChannel : public ByteChannel {
 public:
  // One Notes object is shared by every channel that Watch's opener makes. port holds the port of
  // the channel opened last, and closes counts closes over all of them.
  struct Notes {
    std::uint16_t port = 0;
    int closes = 0;
  };
  // port is the port the client asked for and is only recorded. realPort is where the socket
  // really connects, so an address that names port 80 or no port still reaches the scripted
  // server.
  WatchedChannel(const std::string& host, std::uint16_t port, std::uint16_t realPort,
                 std::shared_ptr<Notes> notes)
      : inner_(host, realPort), notes_(std::move(notes)) {
    notes_->port = port;
  }
  void Send(const char* data, std::size_t size) override { inner_.Send(data, size); }
  std::size_t Receive(char* data, std::size_t size, int waitMs) override {
    return inner_.Receive(data, size, waitMs);
  }
  int NativeHandle() const override { return inner_.NativeHandle(); }
  // The close is counted before it is passed on, so even a close that fails is counted.
  void Close() override {
    ++notes_->closes;
    inner_.Close();
  }

 private:
  SocketChannel inner_;
  std::shared_ptr<Notes> notes_;
};

// Opens every connection to the server, whatever port the address names.
std::shared_ptr<WatchedChannel::Notes> Watch(TIdHTTP& http, const ScriptedServer& server) {
  auto notes = std::make_shared<WatchedChannel::Notes>();
  const std::uint16_t realPort = server.Port();
  // The opener must be set before the post, or the client opens its channels without these notes.
  http.SetChannelOpener([notes, realPort](const std::string& host, std::uint16_t port) {
    return std::make_unique<WatchedChannel>(host, port, realPort, notes);
  });
  return notes;
}

// "{port}" in text stands for the server's port.
std::string WithPort(std::string text, std::uint16_t port) {
  const std::size_t at = text.find("{port}");
  if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
  return text;
}

struct RequestCase {
  const char* name;
  std::string sessionId;
  // The request-target expected on the wire once the client has handled the session id that was
  // appended to kUploadTarget.
  std::string sentTarget;
  std::string authority = "127.0.0.1:{port}";
  // The expected value of the Host line, after WithPort has been applied.
  std::string hostLine = "127.0.0.1:{port}";
  std::uint16_t connectPort = 0;  // 0: the server's port
};

class RequestBytesTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytesTable, HeadAndBodyGoOutExactly) {
  const RequestCase& c = GetParam();
  ScriptedServer server({Respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
  const std::string authority = WithPort(c.authority, server.Port());
  // The body is just a multipart fragment. The client sends it as bytes and checks nothing about
  // its form.
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"_session\"\r\n\r\nfnnkr";

  TIdHTTP http;
  const auto notes = Watch(http, server);
  http.Request.ContentType = "multipart/form-data; boundary=b";
  const PostOutcome outcome = Post(http, "http://" + authority + kUploadTarget + c.sessionId, body);

  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  // With no port in the address, the client must still ask for 80, even though the watched channel
  // really goes to the server.
  EXPECT_EQ(notes->port, c.connectPort ? c.connectPort : server.Port());
  // The request bytes are compared only after the server has finished the connection, so they are
  // complete.
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_WIRE_EQ(server.Received(0), ExpectedHead(c.sentTarget, WithPort(c.hostLine, server.Port()),
                                                  "multipart/form-data; boundary=b", body.size()) +
                                         body);
  // After the post, the request object keeps the length it sent.
  EXPECT_EQ(http.Request.ContentLength, static_cast<std::int64_t>(body.size()));
}

// Each case traces one URL rule. A host name keeps its letter case in Host. No port, or an
// explicit :80, means port 80 and a Host line with no port. '#' ends the target, so "AB#12" sends
// only "AB". A space becomes %20. CR and LF are percent-encoded, so the session cannot start a
// header line. Other non-ASCII bytes are encoded one by one in upper-case hex.
INSTANTIATE_TEST_SUITE_P(
    Targets, RequestBytesTable,
    ::testing::Values(RequestCase{"UploadAddress", "AB12", kUploadTarget + "AB12"},
                      RequestCase{"LocalhostByName", "AB12", kUploadTarget + "AB12",
                                  "LOCALHOST:{port}", "LOCALHOST:{port}"},
                      // A portal address names no port: 80, and the Host line names none.
                      RequestCase{"DefaultPort", "AB12", kUploadTarget + "AB12", "localhost",
                                  "localhost", 80},
                      RequestCase{"Port80Written", "AB12", kUploadTarget + "AB12", "localhost:80",
                                  "localhost", 80},
                      RequestCase{"EmptySession", "", kUploadTarget},
                      RequestCase{"HashEndsTarget", "AB#12", kUploadTarget + "AB"},
                      RequestCase{"BlankEncoded", "A B", kUploadTarget + "A%20B"},
                      RequestCase{"CrLfCannotInjectALine", "A\r\nX-Injected: 1",
                                  kUploadTarget + "A%0D%0AX-Injected:%201"},
                      RequestCase{"NonAsciiEncoded", "\xC3\xA4\xE4", kUploadTarget + "%C3%A4%E4"}),
    CaseName<RequestCase>);

TEST(PostBody, SendsTheWholeStreamWhateverItsPosition) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  // The pattern i * 7, cut down to a char, repeats over every byte value, zero included, across
  // 100000 bytes.
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  Body body(bytes);
  // The stream starts at its end, so a client that sent from the current position would send no
  // body.
  ASSERT_EQ(body.stream.Position(), body.stream.Size());

  TIdHTTP http;
  // PostBody returns the response body itself. With no content type set by the caller, the head
  // carries text/html.
  EXPECT_EQ(http.PostBody(server.Address("/u/x"), body.stream), "ok");

  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_EQ(server.Received(0),
            ExpectedHead("/u/x", HostOf(server), "text/html", bytes.size()) + bytes);
  // The client also leaves the stream's position at its end.
  EXPECT_EQ(body.stream.Position(), body.stream.Size());
}

// The first post gets text/html, and the type set before the second post stays in force for the
// third.
TEST(PostBody, KeepsTheLastContentTypeTheCallerSet) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  TIdHTTP http;
  ASSERT_TRUE(Post(http, server.Address("/a"), "1").succeeded);
  http.Request.ContentType = "multipart/form-data; boundary=first";
  ASSERT_TRUE(Post(http, server.Address("/b"), "22").succeeded);
  ASSERT_TRUE(Post(http, server.Address("/c"), "333").succeeded);

  ASSERT_TRUE(server.WaitForFinished(3));
  EXPECT_WIRE_EQ(server.Received(0), ExpectedHead("/a", HostOf(server), "text/html", 1) + "1");
  EXPECT_WIRE_EQ(
      server.Received(1),
      ExpectedHead("/b", HostOf(server), "multipart/form-data; boundary=first", 2) + "22");
  EXPECT_WIRE_EQ(
      server.Received(2),
      ExpectedHead("/c", HostOf(server), "multipart/form-data; boundary=first", 3) + "333");
}

// --- responses and their outcome ---------------------------------------------

enum class Expect { success, protocolError, otherError };

struct ResponseCase {
  const char* name;
  std::string response;
  Expect expect;
  // For a success, the body is read in full; for a protocol error, it is the body drained before
  // the error is reported.
  std::string text;  // body on success, drained body on a protocol error
  // The number from the status line, or -1 when the status is not a number (see NonNumericStatus).
  int errorCode = 0;
  // The status line as received, without its line ending.
  std::string statusLine = {};
};

class ResponseTable : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseTable, EndsAsTheRulesSay) {
  const ResponseCase& c = GetParam();
  ScriptedServer server({Respond(c.response)});
  TIdHTTP http;
  const PostOutcome outcome = Post(http, server.Address("/upload/x"), "body");

  switch (c.expect) {
    case Expect::success:
      ASSERT_TRUE(outcome.succeeded) << outcome.error;
      EXPECT_WIRE_EQ(outcome.text, c.text);
      break;
    case Expect::protocolError:
      ASSERT_TRUE(outcome.protocolError)
          << "succeeded: " << outcome.succeeded << ", " << outcome.error;
      EXPECT_EQ(outcome.errorCode, c.errorCode);
      EXPECT_EQ(outcome.statusLine, c.statusLine);
      EXPECT_WIRE_EQ(outcome.text, c.text);
      break;
    case Expect::otherError:
      EXPECT_FALSE(outcome.succeeded) << "text: " << outcome.text;
      EXPECT_FALSE(outcome.protocolError) << outcome.error;
      EXPECT_FALSE(outcome.error.empty());
      break;
  }
  // Every response, failures included, is handled on the one connection: nothing is retried and no
  // Location is followed.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// The prefix "X-Long: " is 8 bytes, so the line is 16385 bytes long without its CRLF.
const std::string kLongLine = "X-Long: " + std::string(16385 - 8, 'a');
// More digits than any 64-bit number has, all of them zeros.
const std::string kZeros(21, '0');

// 2xx codes up to 299 succeed. 204 reads no body. 100 Continue heads are skipped. LF-only lines
// and a missing reason phrase are accepted. Without a usable Content-Length, the body is read
// until close, and a short body closed in order still succeeds. The chunked coding is matched only
// as written in lower case. Location on a 200 is a protocol error, and a non-numeric status gives
// -1. Expires 0 or -1 is accepted, but 86400 is another kind of error, as are an unparsable
// Content-Range and any cut-off head or chunked body.
INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseTable,
    ::testing::Values(
        ResponseCase{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", Expect::success,
                     "hello"},
        ResponseCase{"Last2xx", "HTTP/1.1 299 Fine\r\nContent-Length: 1\r\n\r\nx", Expect::success,
                     "x"},
        ResponseCase{"NoContentReadsNoBody", "HTTP/1.1 204 No Content\r\n\r\nnot a body",
                     Expect::success, ""},
        ResponseCase{"ContinueThenOk",
                     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: 1\r\n\r\n"
                     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                     Expect::success, "ok"},
        ResponseCase{"LfOnlyLines", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", Expect::success,
                     "ok"},
        ResponseCase{"NoReasonPhrase", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok",
                     Expect::success, "ok"},
        ResponseCase{"BinaryBodyUnchanged",
                     std::string("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\0\xFF\r\n", 42),
                     Expect::success, std::string("\0\xFF\r\n", 4)},
        ResponseCase{"UntilClose", "HTTP/1.0 200 OK\r\n\r\nall of it", Expect::success,
                     "all of it"},
        ResponseCase{"LengthNotANumberUntilClose",
                     "HTTP/1.0 200 OK\r\nContent-Length: -3\r\n\r\nall of it", Expect::success,
                     "all of it"},
        ResponseCase{"ZeroLength", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nnot a body",
                     Expect::success, ""},
        // Numbers are read by their value: leading zeros change nothing.
        ResponseCase{"LengthWithLeadingZeros",
                     "HTTP/1.0 200 OK\r\nContent-Length: " + kZeros + "5\r\n\r\nhello, not this",
                     Expect::success, "hello"},
        ResponseCase{"StatusWithLeadingZeros", "HTTP/1.0 " + kZeros + "200 OK\r\n\r\nok",
                     Expect::success, "ok"},
        ResponseCase{"ShortLengthClosedInOrder",
                     "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'b'),
                     Expect::success, std::string(40, 'b')},
        ResponseCase{
            "Chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n, you!"
            "\r\n0\r\n\r\n",
            Expect::success, "hello, you!"},
        ResponseCase{"ChunkSizeWithLeadingZeros",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + kZeros +
                         "5\r\nhello\r\n0\r\n\r\n",
                     Expect::success, "hello"},
        ResponseCase{"CapitalChunkedReadUntilClose",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                     Expect::success, "5\r\nhello\r\n0\r\n\r\n"},
        ResponseCase{"ExpiresZero", "HTTP/1.0 200 OK\r\nExpires: 0\r\nContent-Length: 1\r\n\r\nx",
                     Expect::success, "x"},
        ResponseCase{"ExpiresMinusOne",
                     "HTTP/1.0 200 OK\r\nExpires: -1\r\nContent-Length: 1\r\n\r\nx",
                     Expect::success, "x"},
        ResponseCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot there",
                     Expect::protocolError, "not there", 404, "HTTP/1.1 404 Not Found"},
        ResponseCase{"FoundIsNotFollowed",
                     "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n\r\nmoved",
                     Expect::protocolError, "moved", 302, "HTTP/1.1 302 Found"},
        ResponseCase{"OkWithLocation",
                     "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nok",
                     Expect::protocolError, "ok", 200, "HTTP/1.1 200 OK"},
        ResponseCase{"NotModified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n",
                     Expect::protocolError, "", 304, "HTTP/1.1 304 Not Modified"},
        ResponseCase{"NonNumericStatus", "HTTP/1.1 abc OK\r\n\r\nwhy", Expect::protocolError, "why",
                     -1, "HTTP/1.1 abc OK"},
        ResponseCase{"ServerErrorChunked",
                     "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n",
                     Expect::protocolError, "bad", 500, "HTTP/1.1 500 Oops"},
        ResponseCase{"Expires86400",
                     "HTTP/1.0 200 OK\r\nExpires: 86400\r\nContent-Length: 1\r\n\r\nx",
                     Expect::otherError, ""},
        ResponseCase{
            "ContentRangeNotWhole",
            "HTTP/1.0 206 Partial\r\nContent-Range: bytes a-b/c\r\nContent-Length: 1\r\n\r\nx",
            Expect::otherError, ""},
        ResponseCase{"NothingBeforeClose", "", Expect::otherError, ""},
        ResponseCase{"StatusLineCutOff", "HTTP/1.1 200 OK", Expect::otherError, ""},
        ResponseCase{"HeadCutOff", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", Expect::otherError,
                     ""},
        ResponseCase{"HeaderLineOf16385", "HTTP/1.1 200 OK\r\n" + kLongLine + "\r\n\r\n",
                     Expect::otherError, ""},
        ResponseCase{"ChunkedCutOff",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
                     Expect::otherError, ""}),
    CaseName<ResponseCase>);

// An orderly close ends a body; a reset fails it.
struct ResetCase {
  const char* name;
  std::string response;
};

class ResetInBodyTable : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetInBodyTable, Fails) {
  // The pause lets the sent bytes reach the client before the reset, so the reset breaks off a
  // body that has already started.
  ScriptedServer server({{ReadRequest(), Send(GetParam().response), Wait(50ms), Reset()}});
  TIdHTTP http;
  const PostOutcome outcome = Post(http, server.Address("/u"), "body");
  // Unlike an orderly close (ShortLengthClosedInOrder), a reset fails the post whatever framing
  // the body uses.
  EXPECT_FALSE(outcome.succeeded) << outcome.text;
  EXPECT_FALSE(outcome.protocolError);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ResetInBodyTable,
    ::testing::Values(
        ResetCase{"UntilClose", "HTTP/1.0 200 OK\r\n\r\npart"},
        ResetCase{"ShortLength", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"},
        ResetCase{"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npart\r\n"}),
    CaseName<ResetCase>);

// With no Content-Length, the body ends only when the connection closes, so HoldOpen keeps the
// post waiting until Release resumes the script.
TEST(PostBody, WaitsForAServerThatKeepsTheConnectionOpen) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nfirst "), HoldOpen(),
                          Send("and last"), CloseInOrder()}});
  TIdHTTP http;
  auto post = PostInBackground(http, server.Address("/u"));
  // 300ms with no result shows that the client is still reading. It has not stopped at "first ".
  EXPECT_EQ(post.wait_for(300ms), std::future_status::timeout);

  server.Release();
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready);
  const PostOutcome outcome = post.get();
  ASSERT_TRUE(outcome.succeeded) << outcome.error;
  EXPECT_EQ(outcome.text, "first and last");
}

TEST(PostBody, DrainBeforeAFailureGivesUpAfterTwoSeconds) {
  // The 500 head has no length, so the client drains until close. The server never closes, so only
  // the client's own limit ends the call.
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 500 Oops\r\n\r\nsome"), HoldOpen()}});
  TIdHTTP http;
  auto post = PostInBackground(http, server.Address("/u"));
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready);
  const PostOutcome outcome = post.get();
  EXPECT_FALSE(outcome.succeeded);
  // Running out of time in the drain replaces the protocol error with an error of another kind,
  // whose text names the 2000 ms limit.
  EXPECT_FALSE(outcome.protocolError) << "the wait ran out, so that error is raised";
  EXPECT_THAT(outcome.error, HasSubstr("2000 ms"));
}

// --- connections -----------------------------------------------------------

struct KeepAliveCase {
  const char* name;
  std::string header;
  bool staysOpen;
};

class KeepAliveTable : public ::testing::TestWithParam<KeepAliveCase> {};

// Whatever the header says, the second post never reuses the first connection. A keep-alive answer
// only leaves that connection open until the next post closes it.
TEST_P(KeepAliveTable, EveryPostOpensANewConnection) {
  const KeepAliveCase& c = GetParam();
  const std::string response = "HTTP/1.1 200 OK\r\n" + c.header + "\r\nContent-Length: 2\r\n\r\nok";
  ScriptedServer server({{ReadRequest(), Send(response), HoldOpen()}});
  TIdHTTP http;

  ASSERT_TRUE(Post(http, server.Address("/1"), "a").succeeded);
  // The client closing the connection ends the server's hold on it.
  EXPECT_EQ(server.WaitForFinished(1, c.staysOpen ? 300ms : kBounded), !c.staysOpen);

  ASSERT_TRUE(Post(http, server.Address("/2"), "b").succeeded);
  // Only the connections the client closed can have finished.
  ASSERT_TRUE(server.WaitForFinished(c.staysOpen ? 1 : 2));
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_TRUE(server.ClientClosed(0));
  // No other connection was open when the second was accepted, so the client closed the first one
  // before it connected again.
  EXPECT_EQ(server.OpenWhenAccepted(1), 0u)
      << "the first connection must be closed before the second";
  EXPECT_THAT(server.Received(1), HasSubstr("POST /2 HTTP/1.0\r\n"));

  // Disconnect closes the connection that was kept after the last post.
  http.Disconnect();
  EXPECT_TRUE(server.WaitForFinished(2));
  EXPECT_TRUE(server.ClientClosed(1));
}

// The keep-alive value is matched in any letter case, and Proxy-Connection counts too. Connection:
// close, or no such header, makes the client close at once.
INSTANTIATE_TEST_SUITE_P(
    Headers, KeepAliveTable,
    ::testing::Values(KeepAliveCase{"KeepAlive", "Connection: keep-alive", true},
                      KeepAliveCase{"AnyLetterCase", "Connection: KEEP-Alive", true},
                      KeepAliveCase{"ProxyConnection", "Proxy-Connection: keep-alive", true},
                      KeepAliveCase{"Close", "Connection: close", false},
                      KeepAliveCase{"NoHeader", "X-None: 1", false}),
    CaseName<KeepAliveCase>);

// A keep-alive response asks to keep a connection that the server has
// closed or that failed: the client closes it at once all the same.
struct UnusableCase {
  const char* name;
  ServerScript script;
  // Whether the post is expected to succeed.
  bool succeeds;
  // Whether the client has closed its channel by the time the post returns.
  bool closed;
};

class KeepAliveOnAnUnusableConnection : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(KeepAliveOnAnUnusableConnection, IsClosedAtOnce) {
  const UnusableCase& c = GetParam();
  ScriptedServer server({c.script});
  TIdHTTP http;
  const auto notes = Watch(http, server);
  const PostOutcome outcome = Post(http, server.Address("/1"), "a");
  EXPECT_EQ(outcome.succeeded, c.succeeds) << outcome.error;
  EXPECT_EQ(notes->closes, c.closed ? 1 : 0) << "closes when the call returned";
  // Lets held scripts go on, so the server can finish.
  server.Release();
}

// The status line and keep-alive header with no ending blank line: each case adds its own framing
// and the blank line.
const std::string kKeepAlive = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n";

// Only the Sound case keeps the connection. A body that ends by an orderly close, even short of
// its Content-Length, still succeeds but leaves nothing to keep. A chunked body cut off by a
// close, a reset, or a drain that runs out fails and closes.
INSTANTIATE_TEST_SUITE_P(
    Connections, KeepAliveOnAnUnusableConnection,
    ::testing::Values(
        UnusableCase{"Sound",
                     {ReadRequest(), Send(kKeepAlive + "Content-Length: 2\r\n\r\nok"), HoldOpen()},
                     true,
                     false},
        UnusableCase{
            "ClosedInsideTheBody",
            {ReadRequest(), Send(kKeepAlive + "Content-Length: 9\r\n\r\npart"), CloseInOrder()},
            true,
            true},
        UnusableCase{"ClosedToEndTheBody",
                     {ReadRequest(), Send(kKeepAlive + "\r\nall"), CloseInOrder()},
                     true,
                     true},
        UnusableCase{"ClosedInsideAChunkedBody",
                     {ReadRequest(), Send(kKeepAlive + "Transfer-Encoding: chunked\r\n\r\n4\r\n"),
                      CloseInOrder()},
                     false,
                     true},
        UnusableCase{"ResetInsideTheBody",
                     {ReadRequest(), Send(kKeepAlive + "Content-Length: 9\r\n\r\npart"), Wait(50ms),
                      Reset()},
                     false,
                     true},
        // The drain before a failure gives up after its wait: the connection failed.
        UnusableCase{"DrainRanOut",
                     {ReadRequest(),
                      Send("HTTP/1.1 500 Oops\r\nConnection: keep-alive\r\n\r\nsome"), HoldOpen()},
                     false,
                     true}),
    CaseName<UnusableCase>);

// A 404 is a protocol error, yet its keep-alive head with a complete empty body leaves the
// connection open. The server only finishes once Disconnect closes it.
TEST(PostBody, KeepAliveResponseThatFailsStillLeavesTheConnectionIdle) {
  ScriptedServer server(
      {{ReadRequest(),
        Send("HTTP/1.1 404 No\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n"),
        HoldOpen()}});
  TIdHTTP http;
  EXPECT_TRUE(Post(http, server.Address("/1"), "a").protocolError);
  EXPECT_FALSE(server.WaitForFinished(1, 300ms));
  http.Disconnect();
  EXPECT_TRUE(server.WaitForFinished(1));
}

// An ftp URL is refused by its scheme, and the server never sees a connection.
TEST(PostBody, RefusesOtherSchemesBeforeConnecting) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\n\r\n")});
  TIdHTTP http;
  const PostOutcome outcome =
      Post(http, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/u", "body");
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr("scheme"));
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(PostBody, FailsForAnUnknownHostAndARefusedConnection) {
  // A loopback port on which the test expects nothing to listen, so connecting to it is refused.
  const std::uint16_t closedPort = ClosedLoopbackPort();
  TIdHTTP http;
  // ".invalid" is a reserved name that never resolves, so the error comes from name resolution
  // before any connect.
  EXPECT_THAT(Post(http, "http://no-such-host.invalid/u", "body").error, HasSubstr("resolve"));
  EXPECT_THAT(Post(http, "http://127.0.0.1:" + std::to_string(closedPort) + "/u", "body").error,
              HasSubstr("connect"));
}

TEST(PostBody, ResetWhileSendingFailsAndTheNextPostWorks) {
  // The first script reads only 100 bytes and then resets. The second answers the next connection,
  // so a retry on the same client can be told apart from the failed one.
  ScriptedServer server({{ReadBytes(100), Reset()}, Respond("HTTP/1.0 200 OK\r\n\r\nfine")});
  TIdHTTP http;
  // 16 << 20 is 16777216 bytes, far more than the socket buffers hold, so the reset comes while
  // the client is still sending.
  const PostOutcome failed = Post(http, server.Address("/u"), std::string(16 << 20, 'x'));
  EXPECT_FALSE(failed.succeeded);
  EXPECT_THAT(failed.error, HasSubstr("sending"));

  const PostOutcome next = Post(http, server.Address("/u"), "small");
  EXPECT_TRUE(next.succeeded) << next.error;
  EXPECT_EQ(next.text, "fine");
}

TEST(PostBody, AbortEndsAWaitForAResponse) {
  ScriptedServer server({{ReadRequest(), HoldOpen()}});
  TIdHTTP http;
  auto post = PostInBackground(http, server.Address("/u"));
  // The server reads the request but never answers, so after 200ms the post must still be waiting.
  ASSERT_EQ(post.wait_for(200ms), std::future_status::timeout);
  http.Abort();
  ASSERT_EQ(post.wait_for(kBounded), std::future_status::ready);
  EXPECT_THAT(post.get().error, HasSubstr("aborted"));

  // After Abort, a later post also fails as aborted without connecting, which is why the server
  // counts only one connection.
  EXPECT_THAT(Post(http, server.Address("/u"), "body").error, HasSubstr("aborted"));
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// --- Basic credentials after a challenge -------------------------------------

struct ChallengeCase {
  const char* name;
  std::string response;
  std::string nextLines;  // what the following request carries
};

class ChallengeTable : public ::testing::TestWithParam<ChallengeCase> {};

// The first request never carries credentials. After a Basic challenge with status 401 or 407, the
// next request carries the matching Authorization or Proxy-Authorization line. A Digest-only
// challenge, or a Basic challenge on another status, adds nothing.
TEST_P(ChallengeTable, LaterRequestsCarryEmptyBasicCredentials) {
  const ChallengeCase& c = GetParam();
  ScriptedServer server({Respond(c.response), Respond("HTTP/1.0 200 OK\r\n\r\n")});
  TIdHTTP http;
  EXPECT_FALSE(Post(http, server.Address("/1"), "a").succeeded);
  ASSERT_TRUE(Post(http, server.Address("/2"), "b").succeeded);

  ASSERT_TRUE(server.WaitForFinished(2));
  EXPECT_WIRE_EQ(server.Received(0), ExpectedHead("/1", HostOf(server), "text/html", 1) + "a");
  EXPECT_WIRE_EQ(server.Received(1),
                 ExpectedHead("/2", HostOf(server), "text/html", 1, c.nextLines) + "b");
}

INSTANTIATE_TEST_SUITE_P(
    Responses, ChallengeTable,
    ::testing::Values(
        ChallengeCase{"Basic401",
                      "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"portal\"\r\n\r\n",
                      "Authorization: Basic Og==\r\n"},
        ChallengeCase{"Basic407", "HTTP/1.0 407 No\r\nProxy-Authenticate: Basic\r\n\r\n",
                      "Proxy-Authorization: Basic Og==\r\n"},
        ChallengeCase{"DigestOnly", "HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=x\r\n\r\n",
                      ""},
        ChallengeCase{"BasicWithoutStatus",
                      "HTTP/1.0 403 No\r\nWWW-Authenticate: Basic realm=x\r\n\r\n", ""}),
    CaseName<ChallengeCase>);

// --- the cookie hook ---------------------------------------------------------

class MockCookieHook : public CookieHook {
 public:
  // Receives the cookie header fields of one response head, the host and the time from the clock.
  MOCK_METHOD(void, TakeResponseHead,
              (const std::vector<HeaderField>&, const std::string&, std::time_t), (override));
  // Asked for the Cookie value of a request to this host and path at this time. nullopt means no
  // Cookie line is sent.
  MOCK_METHOD(std::optional<std::string>, CookieLine,
              (const std::string&, const std::string&, std::time_t), (override));
};

// Matches a header field by both its name and its value, each compared exactly.
auto IsField(const std::string& name, const std::string& value) {
  return AllOf(Field(&HeaderField::name, name), Field(&HeaderField::value, value));
}

class CookieHookTest : public ::testing::Test {
 protected:
  CookieHookTest() {
    http.SetCookieHook(hook);
    // A fixed clock makes the time argument in the mock expectations exact.
    http.SetClock([] { return std::time_t{1700000000}; });
  }
  // http holds the hook, so the test keeps its own reference in order to set expectations on it.
  std::shared_ptr<MockCookieHook> hook = std::make_shared<MockCookieHook>();
  TIdHTTP http;
};

// Expected results: CookieLine is asked once, with only the directory part of the path ("/upload/"
// for "/upload/x.lasso?s=1"). Each head, including the 100 Continue one, is handed over in order.
// Only Set-Cookie and Set-Cookie2 fields are passed, with their names' letter case kept, and a
// folded line is joined with one space: "b=2;" and " Version=1" give "b=2; Version=1".
TEST_F(CookieHookTest, GetsTheCookieHeadersOfEveryHeadAndGivesTheLastLine) {
  ScriptedServer server(
      {Respond("HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
               "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nX-Other: y\r\n"
               "Set-Cookie2: b=2;\r\n Version=1\r\nSet-Cookie: c=3\r\nContent-Length: 0\r\n\r\n")});
  {
    // InSequence requires the cookie line to be asked for before any response head is handed over.
    InSequence inOrder;
    EXPECT_CALL(*hook, CookieLine("127.0.0.1", "/upload/", 1700000000))
        .WillOnce(Return("s=1; t=2"));
    EXPECT_CALL(*hook, TakeResponseHead(ElementsAre(IsField("Set-Cookie", "early=1")), "127.0.0.1",
                                        1700000000));
    EXPECT_CALL(*hook, TakeResponseHead(ElementsAre(IsField("set-cookie", "a=1; path=/"),
                                                    IsField("Set-Cookie2", "b=2; Version=1"),
                                                    IsField("Set-Cookie", "c=3")),
                                        "127.0.0.1", 1700000000));
  }
  ASSERT_TRUE(Post(http, server.Address("/upload/x.lasso?s=1"), "b").succeeded);
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_WIRE_EQ(server.Received(0), ExpectedHead("/upload/x.lasso?s=1", HostOf(server),
                                                  "text/html", 1, "Cookie: s=1; t=2\r\n") +
                                         "b");
}

struct UnsafeCookieCase {
  const char* name;
  std::optional<std::string> line;
  std::string sentLines;
};

class UnsafeCookieTable : public CookieHookTest,
                          public ::testing::WithParamInterface<UnsafeCookieCase> {};

// The cookie line is split into items at "; ", and any item with a control byte is dropped. With
// nothing left, no Cookie line is sent. A head with no cookie fields is still handed over, as an
// empty list.
TEST_P(UnsafeCookieTable, NoControlByteReachesTheHead) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\n\r\n")});
  EXPECT_CALL(*hook, CookieLine(_, _, _)).WillOnce(Return(GetParam().line));
  EXPECT_CALL(*hook, TakeResponseHead(IsEmpty(), _, _));
  ASSERT_TRUE(Post(http, server.Address("/u"), "b").succeeded);
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_WIRE_EQ(server.Received(0),
                 ExpectedHead("/u", HostOf(server), "text/html", 1, GetParam().sentLines) + "b");
}

// In the CrLf case, "b=x\r\nX-Injected: 1" holds a CRLF and is dropped, which leaves "a=1; c=3".
INSTANTIATE_TEST_SUITE_P(Lines, UnsafeCookieTable,
                         ::testing::Values(UnsafeCookieCase{"Nothing", std::nullopt, ""},
                                           UnsafeCookieCase{"CrLfItemDropped",
                                                            "a=1; b=x\r\nX-Injected: 1; c=3",
                                                            "Cookie: a=1; c=3\r\n"},
                                           UnsafeCookieCase{"OnlyUnsafeItems", "a=\n; b=\x01", ""}),
                         CaseName<UnsafeCookieCase>);

// A refused Expires value fails the post before the head's cookies reach the hook.
TEST_F(CookieHookTest, RefusedExpiresHandsNoCookiesOver) {
  ScriptedServer server({Respond(
      "HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\nExpires: 86400\r\nContent-Length: 0\r\n\r\n")});
  EXPECT_CALL(*hook, CookieLine(_, _, _)).WillOnce(Return(std::nullopt));
  EXPECT_CALL(*hook, TakeResponseHead(_, _, _)).Times(0);
  EXPECT_THAT(Post(http, server.Address("/u"), "b").error, HasSubstr("Expires"));
}

// An exception thrown by the hook fails the post, and the error text carries its message.
TEST_F(CookieHookTest, AnErrorOfTheHookFailsTheRequest) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\nSet-Cookie2: a=1; Port=\"8o\"\r\n\r\nx")});
  EXPECT_CALL(*hook, CookieLine(_, _, _)).WillOnce(Return(std::nullopt));
  EXPECT_CALL(*hook, TakeResponseHead(_, _, _))
      .WillOnce(::testing::Throw(std::runtime_error("Port list entry 8o")));
  const PostOutcome outcome = Post(http, server.Address("/u"), "b");
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_THAT(outcome.error, HasSubstr("8o"));
}

// A head cut off before its blank line still hands over the cookie fields read so far, even though
// the post fails.
TEST_F(CookieHookTest, AHeadCutOffStillHandsOverItsCookies) {
  ScriptedServer server({Respond("HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\n")});
  EXPECT_CALL(*hook, CookieLine(_, _, _)).WillOnce(Return(std::nullopt));
  EXPECT_CALL(*hook, TakeResponseHead(ElementsAre(IsField("Set-Cookie", "a=1")), _, _));
  EXPECT_FALSE(Post(http, server.Address("/u"), "b").succeeded);
}

}  // namespace
