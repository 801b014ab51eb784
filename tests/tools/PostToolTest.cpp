// zivazedo-post against a scripted server: one POST per pair, in order, with
// one client, stopping at the first failure.
#include "PostTool.h"

#include "DemoPortal.h"
#include "RecordingProxy.h"
#include "ScriptedServer.h"
#include "SilentListener.h"
#include "TempDir.h"
#include "TlsTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zivazedo;
using namespace zivazedo::test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class PostToolTest : public ::testing::Test {
 protected:
  // Returns RunPost's exit status: the tests expect 0 when every pair was posted and 1 for a usage
  // error or any refused or failed post. Output goes to out and err, which start empty in each
  // test.
  int Run(const std::vector<std::string>& args) { return RunPost(args, out, err); }

  TempDir dir_;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(PostToolTest, PostsEachPairInOrderWithOneClient) {
  // Two scripted connections. Each one reads one request, answers and closes. Only the first
  // answer sets a cookie, so the second request shows whether the same client carried it over.
  ScriptedServer server(
      {{ReadRequest(), Send("HTTP/1.0 200 OK\r\nSet-Cookie: seen=1; path=/\r\n\r\nfirst;"),
        CloseInOrder()},
       {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nsecond"), CloseInOrder()}});
  const std::string pdf = dir_.Write("a.pdf", "%PDF-1.4 document");
  // The explicit length of 9 keeps the embedded NUL. The char* constructor alone would stop at
  // "\0" and give a 3-byte file.
  const std::string photo = dir_.Write("b.jpg", std::string("\xFF\xD8\xFF\0photo", 9));

  // The arguments are the address followed by pairs of form field name and file path, here two
  // pairs.
  EXPECT_EQ(Run({server.Address("/upload/upload_send.lasso?-session=zivazedo:S1"), "u1", pdf, "u2",
                 photo}),
            0)
      << err.str();
  // The tool writes the two answer bodies to out one after the other, with nothing between them.
  EXPECT_EQ(out.str(), "first;second");
  EXPECT_THAT(err.str(), IsEmpty());

  ASSERT_TRUE(server.WaitForFinished(2));
  // Two connections for two pairs: each post has its own connection.
  ASSERT_EQ(server.ConnectionCount(), 2u);
  const std::string first = server.Received(0);
  const std::string second = server.Received(1);
  EXPECT_THAT(first, HasSubstr("POST /upload/upload_send.lasso?-session=zivazedo:S1 HTTP/1.0\r\n"));
  EXPECT_THAT(first, HasSubstr("Content-Type: multipart/form-data; boundary="));
  EXPECT_THAT(first, HasSubstr("name=\"_session\"\r\n\r\nfnnkr\r\n"));
  EXPECT_THAT(first, HasSubstr("name=\"u1\"; filename=\"" + pdf + "\""));
  EXPECT_THAT(first, HasSubstr("%PDF-1.4 document"));
  // The first request cannot carry a cookie yet; the second returns the one set by the first
  // answer.
  EXPECT_THAT(first, Not(HasSubstr("Cookie:")));
  EXPECT_THAT(second, HasSubstr("name=\"u2\"; filename=\"" + photo + "\""));
  EXPECT_THAT(second, HasSubstr(std::string("\xFF\xD8\xFF\0photo", 9)));
  EXPECT_THAT(second, HasSubstr("\r\nCookie: seen=1\r\n"));
}

TEST_F(PostToolTest, PostsToAnIPv6LiteralInBrackets) {
  // The server listens on the IPv6 loopback only.
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nstored"), CloseInOrder()}},
                        "::1");
  const std::string pdf = dir_.Write("a.pdf", "%PDF-1.4 document");
  const std::string address = server.Address("/upload/upload_send.lasso?-session=zivazedo:S1");
  ASSERT_THAT(address, HasSubstr("http://[::1]:"));

  EXPECT_EQ(Run({address, "u1", pdf}), 0) << err.str();
  EXPECT_EQ(out.str(), "stored");
  ASSERT_TRUE(server.WaitForFinished(1));
  // The Host header keeps the brackets around the literal, followed by the port.
  EXPECT_THAT(server.Received(0),
              HasSubstr("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"));
  EXPECT_THAT(server.Received(0), HasSubstr("%PDF-1.4 document"));
}

// A fixed name with a silent first address, as in the connect benchmark.
TEST_F(PostToolTest, ResolveEntriesAnswerTheLookupInTheirOrder) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nstored"), CloseInOrder()}});
  SilentListener silent("::1", server.Port());
  const std::string port = std::to_string(server.Port());
  const std::string pdf = dir_.Write("a.pdf", "%PDF-1.4 document");

  // The second entry is for port 1, not the port in the address, so the lookup for this address
  // does not use it.
  EXPECT_EQ(Run({"--resolve", "portal.example:" + port + ":[::1],127.0.0.1", "--resolve",
                 "portal.example:1:192.0.2.1", "http://portal.example:" + port + "/u", "u1", pdf}),
            0)
      << err.str();
  EXPECT_EQ(out.str(), "stored");
  ASSERT_TRUE(server.WaitForFinished(1));
  // The Host header names the host from the address, not the address it was resolved to.
  EXPECT_THAT(server.Received(0), HasSubstr("\r\nHost: portal.example:" + port + "\r\n"));
}

TEST_F(PostToolTest, RefusesAMalformedResolveEntry) {
  const std::string pdf = dir_.Write("a.pdf", "x");
  // One entry lacks a port and an address; the other has a port but no parseable address. err is
  // cleared each round, so each message checked comes from its own run.
  for (const std::string entry : {"portal.example", "portal.example:80:not-an-address"}) {
    err.str("");
    EXPECT_EQ(Run({"--resolve", entry, "http://portal.example/u", "u1", pdf}), 1) << entry;
    EXPECT_THAT(err.str(), HasSubstr("--resolve")) << entry;
  }
}

TEST_F(PostToolTest, StopsAtTheFirstRefusedPost) {
  // Only one connection is scripted, and it answers 500.
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 500 Broken\r\n\r\n"), CloseInOrder()}});
  const std::string file = dir_.Write("a.pdf", "x");

  EXPECT_EQ(Run({server.Address("/u"), "u1", file, "u2", file}), 1);
  EXPECT_THAT(err.str(), HasSubstr("HTTP/1.0 500 Broken"));
  ASSERT_TRUE(server.WaitForFinished(1));
  // There were two pairs but only one connection: the second file was never posted.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST_F(PostToolTest, AnUnreadableFileFailsBeforeItsPost) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n"), CloseInOrder()}});
  // The path lies in the temporary folder but was never written.
  const std::string missing = dir_.Path("missing.pdf");

  EXPECT_EQ(Run({server.Address("/u"), "u1", missing}), 1);
  EXPECT_THAT(err.str(), HasSubstr(missing));
  // No connection at all: the file is read before its post starts.
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

// The whole job of the tool over TLS against the demo portal serving https:
// the portal stores the files byte for byte.
TEST_F(PostToolTest, PostsOverTlsToTheDemoPortal) {
  const std::string certs = TestCertDir();
  // The tool gets no CA on its command line; the test CA reaches it through this variable. Because
  // overwrite is 1, the setting stays for the rest of the process.
  setenv("SSL_CERT_FILE", (certs + "/ca.pem").c_str(), 1);
  demo::PortalOptions options;
  options.store = dir_.Folder() / "store";
  options.tlsCertificate = certs + "/server.pem";
  options.tlsKey = certs + "/key.pem";
  demo::DemoPortal portal(options);
  const int port = portal.start();
  const std::string base = "https://localhost:" + std::to_string(port);

  // The login page over TLS, for a session id.
  httplib::SSLClient client("localhost", port);
  client.set_ca_cert_path((certs + "/ca.pem").c_str());
  const auto login = client.Get("/upload/login_send.lasso?nickname=demo&pw=demo&a=1");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  // The 18 skipped characters are the length of the searched text name="sid" value=", so the next
  // 32 characters are taken as the session id.
  const std::size_t at = login->body.find("name=\"sid\" value=\"");
  ASSERT_NE(at, std::string::npos) << login->body;
  const std::string sid = login->body.substr(at + 18, 32);

  // A body of 9 + 100000 = 100009 bytes.
  const std::string pdf = dir_.Write("a.pdf", "%PDF-1.4 " + std::string(100000, 'p'));
  const std::string photo = dir_.Write("b.jpg", std::string("\xFF\xD8\xFF\0photo", 9));
  EXPECT_EQ(
      Run({base + "/upload/upload_send.lasso?-session=zivazedo:" + sid, "u1", pdf, "u2", photo}), 0)
      << err.str();
  const auto stored = [&](const std::string& name) {
    // The portal stores each file under its store folder, in the session's folder, as
    // "field-filename".
    std::ifstream file(options.store / sid / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  // This is a plain comparison rather than EXPECT_EQ, so a failure does not print both 100 KB
  // strings.
  EXPECT_TRUE(stored("u1-a.pdf") == "%PDF-1.4 " + std::string(100000, 'p'));
  EXPECT_EQ(stored("u2-b.jpg"), std::string("\xFF\xD8\xFF\0photo", 9));
  portal.stop();
}

// The proxy of the environment, as the program takes it: the request reaches
// the portal through it, in absolute form; a proxy the client cannot speak
// fails the post instead of going past it.
TEST_F(PostToolTest, FollowsTheProxyOfTheEnvironment) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nstored"), CloseInOrder()}});
  RecordingProxy proxy;
  const std::string file = dir_.Write("a.pdf", "%PDF-1.4 document");
  const std::string address = "http://portal.example:" + std::to_string(server.Port()) + "/u?s=1";
  // The environment as the tool sees it: only http_proxy is set, and every other name reads as
  // unset.
  const auto environment = [&proxy](const std::string& name) -> std::optional<std::string> {
    if (name == "http_proxy") return proxy.Address();
    return std::nullopt;
  };

  EXPECT_EQ(RunPost({address, "u1", file}, out, err, environment), 0) << err.str();
  EXPECT_EQ(out.str(), "stored");
  ASSERT_TRUE(proxy.WaitForFinished(1));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through a proxy the request line carries the whole address (absolute form), not just the path.
  EXPECT_THAT(proxy.Requests()[0].head, HasSubstr("POST " + address + " HTTP/1.0\r\n"));
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_THAT(server.Received(0), HasSubstr("%PDF-1.4 document"));

  const auto socks = [](const std::string& name) -> std::optional<std::string> {
    if (name == "all_proxy") return std::string("socks5://127.0.0.1:1080");
    return std::nullopt;
  };
  // A SOCKS proxy in all_proxy makes the post fail with a message that names socks5.
  EXPECT_EQ(RunPost({address, "u1", file}, out, err, socks), 1);
  EXPECT_THAT(err.str(), HasSubstr("socks5"));
  // The count is still 1 from the proxied post above: the refused run made no direct connection.
  EXPECT_EQ(server.ConnectionCount(), 1u) << "nothing went past the refused proxy";
}

TEST_F(PostToolTest, WrongArgumentsShowTheUsage) {
  // Zero arguments, an address alone, a field name without a file, and one full pair followed by a
  // dangling name.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"http://127.0.0.1:1/u"},
                                               {"http://127.0.0.1:1/u", "u1"},
                                               {"http://127.0.0.1:1/u", "u1", "a", "u2"}}) {
    err.str("");
    EXPECT_EQ(Run(args), 1) << args.size() << " arguments";
    EXPECT_THAT(err.str(), HasSubstr("usage:")) << args.size() << " arguments";
  }
}

}  // namespace
