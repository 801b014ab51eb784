// The demo portal, driven over loopback as the program and its browser view
// drive it: login, account page, uploads byte for byte, and its refusals.
#include "DemoPortal.h"
#include "TempDir.h"
#include "Version.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

using namespace zivazedo::demo;
using zivazedo::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kBoundary = "---------------------------120626162051042";

// Every table row below names itself: the name is its test name suffix and
// how gtest prints it.
template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// Delegates to httplib's query-parameter encoder, so a name or password holding blanks, '&', '=',
// '#', '+', '%' or umlauts reaches the portal as the data of one parameter.
std::string percentEncode(const std::string& bytes) {
  return httplib::detail::encode_query_param(bytes);
}

std::string htmlUnescape(std::string text) {
  // The order matters: "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". An
  // escaped entity is undone exactly once.
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // The next search starts at at + 1, just past the character just written, so text that a
    // replacement produces is not read again by the same entity's pass.
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), plain);
    }
  }
  return text;
}

// The value of the input named `name` inside the first form of the page, as
// the program reads it; nothing when the first form has no such input.
std::optional<std::string> firstFormValue(const std::string& html, const std::string& name) {
  const auto formStart = html.find("<form");
  if (formStart == std::string::npos) return std::nullopt;
  // Without a "</form>" the find gives npos, and substr takes the rest of the page, so an unclosed
  // form is still searched.
  const auto formEnd = html.find("</form>", formStart);
  const std::string form = html.substr(formStart, formEnd - formStart);
  const auto input = form.find("name=\"" + name + "\"");
  if (input == std::string::npos) return std::nullopt;
  // The value must sit inside the tag that carries the name. A value attribute found only after
  // that tag's '>' belongs to a later input and yields nothing.
  const auto tagEnd = form.find('>', input);
  const auto value = form.find("value=\"", input);
  if (value == std::string::npos || value > tagEnd) return std::nullopt;
  // 7 is the length of `value="`. The value runs to the next double quote, so the page must escape
  // quotes inside it for the whole value to come back.
  const auto valueEnd = form.find('"', value + 7);
  // Unescaping here lets tests compare against the plain text. For example, a value written as
  // `&quot;&lt;b&gt;&amp;` yields `"<b>&`.
  return htmlUnescape(form.substr(value + 7, valueEnd - value - 7));
}

// The upload body exactly as the program lays it out: the "_session" field,
// then one file part with an empty content type, then the closing delimiter.
std::string programBody(const std::string& field, const std::string& path,
                        const std::string& data) {
  // Each part is opened by "--" and the boundary, with CRLF between the parts. The final delimiter
  // ends with "--". With empty data, the length is the fixed framing that the size-limit test
  // subtracts.
  return "--" + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\"_session\"\r\n\r\n" +
         "fnnkr" + "\r\n--" + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\"" +
         field + "\"; filename=\"" + path + "\"\r\n" + "Content-Type: \r\n\r\n" + data + "\r\n--" +
         kBoundary + "--\r\n";
}

const std::string kProgramContentType = "multipart/form-data; boundary=" + kBoundary;

// The request head the program's upload client writes.
std::string programRequest(int port, const std::string& sessionId, const std::string& body) {
  // The request is HTTP/1.0 with a keep-alive header and the exact body length. The Host line
  // names the loopback address and the port the fixture listens on.
  return "POST /upload/upload_send.lasso?-session=zivazedo:" + sessionId +
         " HTTP/1.0\r\n"
         "Connection: keep-alive\r\n"
         "Content-Type: " +
         kProgramContentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n" +
         body;
}

struct RawAnswer {
  std::string bytes;
  // This is set only when recv returned 0, an orderly close by the peer. A timeout or an error
  // ends the read and leaves it false.
  bool closedByServer = false;
};

// Sends `request` on a fresh connection and reads until the server closes
// it, giving up after ten seconds without data.
RawAnswer rawExchange(int port, const std::string& request) {
  RawAnswer answer;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A socket that cannot be created gives an empty answer, and every status-line expectation then
  // fails on it.
  if (fd < 0) return answer;
  // Both timeouts bound each single send and recv to ten seconds. A server that neither answers
  // nor closes therefore cannot hang the test.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. The
      // loop then stops sending but still reads, so an early answer such as 413 is still captured.
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    // Reading goes on until the peer closes, because the portal is expected to close after one
    // answer. A connection kept open ends only by the receive timeout.
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) answer.closedByServer = true;
      if (n <= 0) break;
      answer.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return answer;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps every byte, including CR, LF and NUL, so stored uploads compare exactly with
  // what was sent.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `root`, relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  // Subdirectories are walked too, so a file written outside its session folder, or one left
  // beside the document, shows up in the set.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Paths come back relative to root, e.g. "store/<sid>/u1-passwd", in the same form the tests
    // build with fs::path.
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

class PortalFixture {
 public:
  // Each fixture has its own temporary store and log. start() returns the port the portal listens
  // on, and every request below uses it.
  explicit PortalFixture(const std::string& version = kProgramVersion) {
    PortalOptions options;
    options.store = root.Folder() / "store";
    options.version = version;
    // The portal writes to this stream. log is declared before portal, so it exists while the
    // portal is built and until after it is stopped.
    options.log = &log;
    portal = std::make_unique<DemoPortal>(options);
    port = portal->start();
  }
  // stop() runs in the destructor body, before any member is destroyed. The portal is therefore
  // stopped while its log and temporary store still exist.
  ~PortalFixture() { portal->stop(); }

  fs::path store() const { return root.Folder() / "store"; }

  // A new client is made for each request. Its connect, read and write timeouts make a stuck
  // portal fail a test instead of blocking it.
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    return client;
  }

  httplib::Result get(const std::string& target) const { return client().Get(target.c_str()); }

  // This sends the same query the program sends. The session id is read from the "sid" input of
  // the answer's first form.
  std::string login(const std::string& user, const std::string& password) const {
    const auto res = get("/upload/login_send.lasso?nickname=" + percentEncode(user) +
                         "&pw=" + percentEncode(password) + "&a=1");
    // An empty string means no session. A transport failure, a status other than 200 and a page
    // without the sid input all end here.
    if (!res || res->status != 200) return {};
    return firstFormValue(res->body, "sid").value_or("");
  }

  // Posts to the upload address with the session id in the query. The content type defaults to the
  // program's multipart type with kBoundary.
  httplib::Result upload(const std::string& sessionId, const std::string& body,
                         const std::string& contentType = kProgramContentType) const {
    return client().Post(("/upload/upload_send.lasso?-session=zivazedo:" + sessionId).c_str(), body,
                         contentType.c_str());
  }

  TempDir root;
  std::ostringstream log;
  std::unique_ptr<DemoPortal> portal;
  int port = 0;
};

TEST(DemoPortalStart, RefusesAPortThatIsInUse) {
  PortalFixture first;
  TempDir store;
  PortalOptions options;
  // The second portal asks for the port the first already holds. Its start() must throw, and the
  // first portal must keep answering afterwards.
  options.port = first.port;
  options.store = store.Folder();
  DemoPortal second(options);
  EXPECT_THROW(second.start(), std::runtime_error);
  const auto res = first.get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

// --- login ------------------------------------------------------------------

struct LoginCase {
  const char* name;
  std::string user;
  std::string password;
  // True means the answer's first form carries a sid of 32 lowercase hex digits. False means the
  // page has no form at all.
  bool succeeds;
};
void PrintTo(const LoginCase& row, std::ostream* os) { *os << row.name; }

class Login : public ::testing::TestWithParam<LoginCase> {};

TEST_P(Login, HandsOutASessionOnlyForAKnownAccount) {
  PortalFixture portal;
  const auto res =
      portal.get("/upload/login_send.lasso?nickname=" + percentEncode(GetParam().user) +
                 "&pw=" + percentEncode(GetParam().password) + "&a=1");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=UTF-8");
  const auto sid = firstFormValue(res->body, "sid");
  if (GetParam().succeeds) {
    ASSERT_TRUE(sid) << res->body;
    EXPECT_THAT(*sid, ::testing::MatchesRegex("[0-9a-f]{32}"));
  } else {
    // A refused login must show no form, so no session id can be read from its page and login()
    // returns an empty string.
    EXPECT_EQ(res->body.find("<form"), std::string::npos) << res->body;
  }
}

// The rows check that name and password match exactly, with case. Percent-encoded separators must
// stay data: a user name holding "&pw=" must not split into two parameters. The bare "ä", the part
// of the third row's password before its '&', is a prefix of the right password and must fail.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, Login,
    ::testing::Values(LoginCase{"Demo", "demo", "demo", true},
                      LoginCase{"SecondAccount", "demo2", "demo2", true},
                      LoginCase{"BlankAmpersandAndUmlauts", "Jörg Müller", "ä&ö=ü #+%", true},
                      LoginCase{"WrongPassword", "demo", "demo2", false},
                      LoginCase{"UnknownUser", "anna", "demo", false},
                      LoginCase{"UserNameCaseMatters", "Demo", "demo", false},
                      LoginCase{"Empty", "", "", false},
                      // Decoded before splitting, this would read as demo/demo.
                      LoginCase{"AmpersandInUserName", "demo&pw=demo", "x", false},
                      LoginCase{"PasswordCutAtAmpersand", "Jörg Müller", "ä", false}),
    rowName<LoginCase>);

TEST(DemoPortalSessions, EveryLoginGetsAFreshSessionOfItsOwn) {
  PortalFixture portal;
  const std::string first = portal.login("demo", "demo");
  const std::string second = portal.login("demo", "demo");
  const std::string other = portal.login("demo2", "demo2");
  ASSERT_FALSE(first.empty());
  // Two logins of the same account must give two distinct sessions, not reuse one.
  EXPECT_NE(first, second);
  EXPECT_NE(first, other);
  EXPECT_NE(second, other);

  // The document uploaded under the first session must appear only on that session's page. The
  // other account's session still lists nothing.
  ASSERT_EQ(portal.upload(first, programBody("u1", "/home/anna/Lebenslauf.pdf", "1234"))->status,
            200);
  const auto own = portal.get("/bewerber/upload_konto.lasso?-session=zivazedo:" + first);
  const auto foreign = portal.get("/bewerber/upload_konto.lasso?-session=zivazedo:" + other);
  ASSERT_TRUE(own && foreign);
  EXPECT_THAT(own->body, ::testing::HasSubstr("Angemeldet als demo."));
  // The stored name is the field name, a hyphen, then the last component of the client path. The
  // size column is the byte count, here 4.
  EXPECT_THAT(own->body, ::testing::HasSubstr("<td>u1-Lebenslauf.pdf</td><td>4</td>"));
  EXPECT_THAT(foreign->body, ::testing::HasSubstr("Angemeldet als demo2."));
  EXPECT_THAT(foreign->body, ::testing::HasSubstr("noch keine Dokumente"));
}

// --- account page -----------------------------------------------------------

TEST(DemoPortalAccount, ListsTheStoredDocumentsWithTheirSizes) {
  PortalFixture portal;
  // This account's name and password hold blanks, an ampersand and umlauts, so the greeting must
  // print the name unchanged.
  const std::string sid = portal.login("Jörg Müller", "ä&ö=ü #+%");
  // The client file name "Zeugnis <1>.pdf" is listed as "Zeugnis _1_.pdf". Angle brackets become
  // underscores, so the name carries no markup into the table.
  ASSERT_EQ(
      portal.upload(sid, programBody("u1", "/h/Zeugnis <1>.pdf", std::string(1234, 'x')))->status,
      200);
  ASSERT_EQ(portal.upload(sid, programBody("u2", "/h/Foto.jpg", std::string(99, 'y')))->status,
            200);
  const auto res = portal.get("/bewerber/upload_konto.lasso?-session=zivazedo:" + sid);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_THAT(res->body, ::testing::HasSubstr("Angemeldet als Jörg Müller."));
  EXPECT_THAT(res->body, ::testing::HasSubstr("<td>u1-Zeugnis _1_.pdf</td><td>1234</td>"));
  EXPECT_THAT(res->body, ::testing::HasSubstr("<td>u2-Foto.jpg</td><td>99</td>"));
}

struct AccountCase {
  const char* name;
  std::string query;  // "{sid}" stands for a valid session id
};
void PrintTo(const AccountCase& row, std::ostream* os) { *os << row.name; }

class UnknownSessionAccount : public ::testing::TestWithParam<AccountCase> {};

TEST_P(UnknownSessionAccount, GetsAPlainMessage) {
  PortalFixture portal;
  const std::string sid = portal.login("demo", "demo");
  std::string query = GetParam().query;
  // 5 is the length of "{sid}". Only its first occurrence is replaced, with the id of a live
  // session, so rows can show that a valid id still fails under another prefix or with text
  // appended.
  if (const auto at = query.find("{sid}"); at != std::string::npos) query.replace(at, 5, sid);
  const auto res = portal.get("/bewerber/upload_konto.lasso" + query);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // An invalid session is answered with status 200 and a message, not an error status. No greeting
  // from any account may appear.
  EXPECT_THAT(res->body, ::testing::HasSubstr("Ihre Sitzung ist ungültig oder abgelaufen."));
  EXPECT_THAT(res->body, ::testing::Not(::testing::HasSubstr("Angemeldet als")));
}

// Rows: an unknown id, an empty id, no query at all, a valid id under another prefix, and a valid
// id with one extra character. Each must be treated as having no session.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, UnknownSessionAccount,
    ::testing::Values(AccountCase{"UnknownId", "?-session=zivazedo:0123456789abcdef"},
                      AccountCase{"EmptyId", "?-session=zivazedo:"}, AccountCase{"NoQuery", ""},
                      AccountCase{"OtherSessionName", "?-session=andere:{sid}"},
                      AccountCase{"IdWithTrailingText", "?-session=zivazedo:{sid}x"}),
    rowName<AccountCase>);

// --- upload storage ---------------------------------------------------------

std::string binaryPdf() {
  std::string data = "%PDF-1.4\n";
  // The bytes 0 through 255 in order follow the header, so any byte the parser alters, drops or
  // treats as text shows in the comparison.
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  // Looks like a delimiter but lacks the boundary's last character.
  data += "\r\n--" + kBoundary.substr(0, kBoundary.size() - 1) + "\r\n--\r\n";
  // The NUL bytes before the trailer check that the stored file is not cut short at a NUL.
  data += std::string(3, '\0') + "%%EOF";
  return data;
}

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  // Each byte depends on its offset. i=1 gives 31; i=251 gives (7781 + 1) & 0xff = 102. The i/251
  // term shifts the 256-byte cycle, so a block stored at the wrong offset differs from the bytes
  // expected there.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
  return data;
}

struct StorageCase {
  const char* name;
  std::string field;
  std::string clientPath;
  std::string data;
  // The file name expected directly under store/<sid>/.
  std::string storedName;
};
void PrintTo(const StorageCase& row, std::ostream* os) { *os << row.name; }

class UploadStorage : public ::testing::TestWithParam<StorageCase> {};

// Sent with the program's own request head on a raw connection: HTTP/1.0
// with "Connection: keep-alive", answered once and closed.
TEST_P(UploadStorage, StoresTheBytesSentUnderTheSessionOnly) {
  PortalFixture portal;
  const std::string sid = portal.login("demo", "demo");
  ASSERT_FALSE(sid.empty());
  const auto& row = GetParam();
  // A raw socket lets the test check the exact status line, the Connection header, and that the
  // portal itself closes the connection.
  const RawAnswer answer = rawExchange(
      portal.port,
      programRequest(portal.port, sid, programBody(row.field, row.clientPath, row.data)));
  // The answer is HTTP/1.1 although the request was HTTP/1.0. It says "Connection: close" although
  // the request asked for keep-alive.
  EXPECT_THAT(answer.bytes, ::testing::StartsWith("HTTP/1.1 200 "));
  EXPECT_THAT(answer.bytes, ::testing::HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_TRUE(answer.closedByServer);

  // Nothing anywhere below the test's root but the one stored document.
  EXPECT_THAT(filesUnder(portal.root.Folder()),
              ::testing::ElementsAre((fs::path("store") / sid / row.storedName).string()));
  // The sizes are compared first so a mismatch reports both lengths. The bytes are compared with
  // == so a failure does not print megabytes of data.
  const std::string stored = readFile(portal.store() / sid / row.storedName);
  EXPECT_EQ(stored.size(), row.data.size());
  EXPECT_TRUE(stored == row.data) << "stored bytes differ from the bytes sent";
}

// Each name is cut to its last component, whether the separator is '/' or '\\', so ".." parts and
// drive letters stay out of the session folder. An empty or ".." name becomes "datei", and '%' and
// control bytes become '_'. The overlong row keeps 1 + 99×2 = 199 bytes, since a 100th two-byte
// letter would reach 201 and exceed 200.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, UploadStorage,
    ::testing::Values(
        StorageCase{"BinaryPdf", "u1", "/home/anna/Dokumente/Lebenslauf Müller.pdf", binaryPdf(),
                    "u1-Lebenslauf Müller.pdf"},
        StorageCase{"EmptyPhoto", "u2", "/home/anna/Bilder/leer.jpg", "", "u2-leer.jpg"},
        StorageCase{"LargestPdf", "u1", "/tmp/gross.pdf", patterned(5'000'000), "u1-gross.pdf"},
        StorageCase{"ParentDirectories", "u1", "../../../../tmp/passwd", "x", "u1-passwd"},
        StorageCase{"WindowsPath", "u2", "C:\\Users\\anna\\..\\..\\Foto.jpg", "y", "u2-Foto.jpg"},
        StorageCase{"OnlyDots", "u1", "/home/anna/..", "z", "u1-datei"},
        StorageCase{"TrailingSlash", "u2", "/home/anna/", "z", "u2-datei"},
        StorageCase{"EscapedQuoteAndControlBytes", "u1", "/h/a%22b\x01\x1b[2J.pdf", "q",
                    "u1-a_22b__[2J.pdf"},
        // 1 + 150 two-byte letters: cut at 200 bytes without splitting a letter.
        StorageCase{"OverlongName", "u1",
                    "/h/x" +
                        [] {
                          std::string s;
                          for (int i = 0; i < 150; ++i) s += "ä";
                          return s;
                        }(),
                    "q",
                    "u1-x" +
                        [] {
                          std::string s;
                          for (int i = 0; i < 99; ++i) s += "ä";
                          return s;
                        }()}),
    rowName<StorageCase>);

TEST(DemoPortalUpload, ASecondUploadOfTheSameNameReplacesTheFirst) {
  PortalFixture portal;
  const std::string sid = portal.login("demo", "demo");
  // The first upload is longer than the second. Reading back exactly "neu" shows the file was
  // replaced whole, not overwritten in place.
  ASSERT_EQ(portal.upload(sid, programBody("u2", "/a/foto.jpg", "alt, länger"))->status, 200);
  // The client directories differ, but only the last component counts, so both uploads map to
  // "u2-foto.jpg".
  ASSERT_EQ(portal.upload(sid, programBody("u2", "/b/foto.jpg", "neu"))->status, 200);
  EXPECT_THAT(filesUnder(portal.store()),
              ::testing::ElementsAre((fs::path(sid) / "u2-foto.jpg").string()));
  EXPECT_EQ(readFile(portal.store() / sid / "u2-foto.jpg"), "neu");
}

// --- refusals ---------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // When false, the upload uses an id that no login produced.
  bool knownSession;
  std::string contentType;
  std::string body;
  int status;
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class UploadRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UploadRefusal, AnswersWithAnErrorAndStoresNothing) {
  PortalFixture portal;
  const std::string sid =
      GetParam().knownSession ? portal.login("demo", "demo") : "0123456789abcdef";
  const auto res = portal.upload(sid, GetParam().body, GetParam().contentType);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, GetParam().status) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=UTF-8");
  // The store must stay empty, so a refused upload leaves neither a document nor a partial file.
  EXPECT_THAT(filesUnder(portal.store()), ::testing::IsEmpty());
}

// Requires count to be at most text.size(). resize then drops the last count bytes.
std::string withoutLast(std::string text, std::size_t count) {
  text.resize(text.size() - count);
  return text;
}

// Only the first part omits the leading CRLF. A later delimiter is preceded by the CRLF that ends
// the previous part's data.
std::string fieldPart(const std::string& name, const std::string& value, bool first) {
  return std::string(first ? "" : "\r\n") + "--" + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
}

// This part always starts with CRLF. In FileBeforeField it comes first, so that body opens with
// CRLF.
std::string filePart(const std::string& name, const std::string& path, const std::string& data) {
  return "\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + path + "\"\r\nContent-Type: \r\n\r\n" + data;
}

const std::string kClose = "\r\n--" + kBoundary + "--\r\n";

// UnknownSessionAndBadBody gets 403 rather than 400, so the session is checked before the body is
// parsed. The other rows have a live session and fail on the body. Causes include: a wrong content
// type or boundary, a missing closing delimiter, or one cut with the last 4 of the 8 data bytes.
// Others are a wrong "_session" value, that field after the file, an unknown field, a part without
// filename, no file part, or two.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, UploadRefusal,
    ::testing::Values(
        RefusalCase{"UnknownSession", false, kProgramContentType, programBody("u1", "/a.pdf", "x"),
                    403},
        RefusalCase{"UnknownSessionAndBadBody", false, "text/plain", "x", 403},
        RefusalCase{"NotMultipart", true, "text/plain", programBody("u1", "/a.pdf", "x"), 400},
        RefusalCase{"OtherBoundary", true, "multipart/form-data; boundary=anders",
                    programBody("u1", "/a.pdf", "x"), 400},
        RefusalCase{"NoClosingDelimiter", true, kProgramContentType,
                    withoutLast(programBody("u1", "/a.pdf", "x"), kClose.size()), 400},
        RefusalCase{"CutInsideTheFile", true, kProgramContentType,
                    withoutLast(programBody("u1", "/a.pdf", "xxxxxxxx"), kClose.size() + 4), 400},
        RefusalCase{"Garbage", true, kProgramContentType, "\x01\x02 kein Formular", 400},
        RefusalCase{"EmptyBody", true, kProgramContentType, "", 400},
        RefusalCase{"WrongSessionValue", true, kProgramContentType,
                    fieldPart("_session", "fnnkx", true) + filePart("u1", "/a.pdf", "x") + kClose,
                    400},
        RefusalCase{"FileBeforeField", true, kProgramContentType,
                    filePart("u1", "/a.pdf", "x") + fieldPart("_session", "fnnkr", false) + kClose,
                    400},
        RefusalCase{"UnknownFileField", true, kProgramContentType, programBody("u3", "/a.pdf", "x"),
                    400},
        RefusalCase{"FileWithoutFileName", true, kProgramContentType,
                    fieldPart("_session", "fnnkr", true) + fieldPart("u1", "x", false) + kClose,
                    400},
        RefusalCase{"NoFilePart", true, kProgramContentType,
                    fieldPart("_session", "fnnkr", true) + kClose, 400},
        RefusalCase{"TwoFileParts", true, kProgramContentType,
                    fieldPart("_session", "fnnkr", true) + filePart("u1", "/a.pdf", "x") +
                        filePart("u2", "/b.jpg", "y") + kClose,
                    400}),
    rowName<RefusalCase>);

TEST(DemoPortalUpload, BodiesOverSixMillionBytesAreRefused) {
  PortalFixture portal;
  const std::string sid = portal.login("demo", "demo");
  const std::string path = "/tmp/grenze.pdf";
  // The overhead is the body with empty data, i.e. all the framing. Data of kMaxBodyBytes -
  // overhead bytes makes a body of exactly kMaxBodyBytes, and one more byte makes it one over the
  // limit.
  const std::size_t overhead = programBody("u1", path, "").size();
  const std::string atLimit = programBody("u1", path, patterned(kMaxBodyBytes - overhead));
  ASSERT_EQ(atLimit.size(), kMaxBodyBytes);
  const std::string overLimit = programBody("u1", path, patterned(kMaxBodyBytes - overhead + 1));

  // Sent raw because the portal may refuse without reading the whole body. rawExchange stops
  // sending at the first failed send and still reads whatever answer arrived.
  const RawAnswer refused = rawExchange(portal.port, programRequest(portal.port, sid, overLimit));
  EXPECT_THAT(refused.bytes, ::testing::StartsWith("HTTP/1.1 413 "));
  EXPECT_THAT(filesUnder(portal.store()), ::testing::IsEmpty());

  // A body exactly at the limit must still be stored, and the stored file holds only the data
  // part.
  const auto accepted = portal.upload(sid, atLimit);
  ASSERT_TRUE(accepted) << httplib::to_string(accepted.error());
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(fs::file_size(portal.store() / sid / "u1-grenze.pdf"), kMaxBodyBytes - overhead);
}

// Malformed requests get an answer and the portal goes on serving. Requests
// refused by their head send no body: unread bytes would reset the connection.
struct BadRequestCase {
  const char* name;
  std::string request;
  std::string statusLine;
};
void PrintTo(const BadRequestCase& row, std::ostream* os) { *os << row.name; }

class BadRequest : public ::testing::TestWithParam<BadRequestCase> {};

TEST_P(BadRequest, IsAnsweredAndTheNextRequestStillWorks) {
  PortalFixture portal;
  // Each request is sent as is on its own connection. A normal GET on a new connection must then
  // still get 200.
  const RawAnswer answer = rawExchange(portal.port, GetParam().request);
  EXPECT_THAT(answer.bytes, ::testing::StartsWith(GetParam().statusLine));
  const auto next = portal.get("/");
  ASSERT_TRUE(next) << httplib::to_string(next.error());
  EXPECT_EQ(next->status, 200);
}

// The first row's literal contains a NUL, so its length is given explicitly; the const char*
// constructor would stop at the NUL. A Content-Length that is too long to read, negative or given
// twice gets 400. A chunked body gets 411, and a path with control bytes is a plain 404.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, BadRequest,
    ::testing::Values(
        BadRequestCase{"GarbageRequestLine", std::string("\x16\x03\x01\0\x05 hallo\r\n\r\n", 13),
                       "HTTP/1.1 400 "},
        BadRequestCase{"ContentLengthTooLongToRead",
                       "POST /upload/upload_send.lasso HTTP/1.0\r\n"
                       "Content-Length: 99999999999999999999999\r\n\r\n",
                       "HTTP/1.1 400 "},
        BadRequestCase{"NegativeContentLength",
                       "POST /upload/upload_send.lasso HTTP/1.0\r\n"
                       "Content-Length: -5\r\n\r\n",
                       "HTTP/1.1 400 "},
        BadRequestCase{"ConflictingContentLengths",
                       "POST /upload/upload_send.lasso HTTP/1.0\r\n"
                       "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
                       "HTTP/1.1 400 "},
        BadRequestCase{"ChunkedBody",
                       "POST /upload/upload_send.lasso?-session=zivazedo:0 HTTP/1.1\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n",
                       "HTTP/1.1 411 "},
        BadRequestCase{"ControlBytesInPath", "GET /\x01\x1b[2J HTTP/1.0\r\n\r\n", "HTTP/1.1 404 "}),
    rowName<BadRequestCase>);

// --- version page and the other addresses ------------------------------------

struct VersionCase {
  const char* name;
  std::optional<std::string> version;
  std::string expected;
};
void PrintTo(const VersionCase& row, std::ostream* os) { *os << row.name; }

class VersionPage : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionPage, NamesTheVersionInItsFirstForm) {
  // A row without a version builds the portal with PortalOptions' default, which the Default row
  // expects to equal kProgramVersion.
  PortalFixture portal(GetParam().version.value_or(PortalOptions{}.version));
  const auto res = portal.get("/toolbar/version.html");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=UTF-8");
  // firstFormValue unescapes the value, so MarkupIsEscaped passes only if the page escapes its
  // quote. A raw '"' would end the value early at "2.0 ".
  EXPECT_EQ(firstFormValue(res->body, "version"), GetParam().expected) << res->body;
}

INSTANTIATE_TEST_SUITE_P(DemoPortal, VersionPage,
                         ::testing::Values(VersionCase{"Default", std::nullopt, kProgramVersion},
                                           VersionCase{"Newer", "1.10", "1.10"},
                                           VersionCase{"MarkupIsEscaped", "2.0 \"<b>&",
                                                       "2.0 \"<b>&"}),
                         rowName<VersionCase>);

struct PageCase {
  const char* name;
  std::string path;
  int status;
  std::string contentType;
  // A substring the answer body must contain.
  std::string contains;
};
void PrintTo(const PageCase& row, std::ostream* os) { *os << row.name; }

class OtherAddresses : public ::testing::TestWithParam<PageCase> {};

TEST_P(OtherAddresses, Answer) {
  PortalFixture portal;
  const auto res = portal.get(GetParam().path);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, GetParam().status);
  EXPECT_EQ(res->get_header_value("Content-Type"), GetParam().contentType);
  EXPECT_THAT(res->body, ::testing::HasSubstr(GetParam().contains));
}

// The favicon is answered like any unknown path, with the HTML not-found page and 404.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, OtherAddresses,
    ::testing::Values(PageCase{"Home", "/", 200, "text/html; charset=UTF-8",
                               "Willkommen beim Demo-Portal"},
                      PageCase{"SignUp", "/bewerber/anmeldung", 200, "text/html; charset=UTF-8",
                               "Registrierung für Bewerber"},
                      PageCase{"Download", "/toolbar/zivazedo-filemanager.zip", 200,
                               "application/zip", std::string("PK\x05\x06", 4)},
                      PageCase{"Favicon", "/favicon.ico", 404, "text/html; charset=UTF-8",
                               "Seite nicht gefunden"},
                      PageCase{"Unknown", "/gibt/es/nicht", 404, "text/html; charset=UTF-8",
                               "Seite nicht gefunden"}),
    rowName<PageCase>);

// --- request log -------------------------------------------------------------

TEST(DemoPortalLog, WritesOneLineForEveryRequestWithoutTheQuery) {
  PortalFixture portal;
  ASSERT_TRUE(portal.get("/"));
  ASSERT_TRUE(portal.get("/favicon.ico"));
  // The wrong password fails the login, yet it is logged with 200, since a refused login is
  // answered with a page.
  EXPECT_TRUE(portal.login("demo", "geheim").empty());
  // The session id "0123" is unknown, so this upload is logged with 403.
  ASSERT_TRUE(portal.upload("0123", programBody("u1", "/a.pdf", "x")));
  // This second stop() comes before the fixture's destructor calls stop() again.
  portal.portal->stop();  // the log line follows the answer; wait for every handler

  std::vector<std::string> lines;
  std::istringstream in(portal.log.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Unordered because handlers may finish in any order. Each line holds only the method, the path
  // without its query, and the status, so no password or session id from a query appears.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("GET / 200", "GET /favicon.ico 404",
                                                     "GET /upload/login_send.lasso 200",
                                                     "POST /upload/upload_send.lasso 403"));
}

// --- command line --------------------------------------------------------------

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  bool valid;
  int port;
  std::string version;
  // Empty for rows without --tls.
  std::string tlsCertificate = "";
};
void PrintTo(const ArgumentsCase& row, std::ostream* os) { *os << row.name; }

class CommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, IsReadOrRefusedWithAReason) {
  std::string error;
  const auto options = parseArguments(GetParam().args, error);
  // On a refused row the parser's reason is printed; it must also be non-empty.
  ASSERT_EQ(options.has_value(), GetParam().valid) << error;
  if (options) {
    EXPECT_EQ(options->port, GetParam().port);
    // Every valid row passes "/tmp/ablage" as the store.
    EXPECT_EQ(options->store, "/tmp/ablage");
    EXPECT_EQ(options->version, GetParam().version);
    EXPECT_EQ(options->tlsCertificate, GetParam().tlsCertificate);
  } else {
    EXPECT_FALSE(error.empty());
  }
}

// Options may come in any order. --tls takes two values, and only the first, the certificate, is
// checked. Port 0 is accepted, while 65536, non-digits or a missing value are refused. A missing
// store, a missing port or an unknown option is refused too.
INSTANTIATE_TEST_SUITE_P(
    DemoPortal, CommandLine,
    ::testing::Values(
        ArgumentsCase{"PortAndStore",
                      {"--port", "18080", "--store", "/tmp/ablage"},
                      true,
                      18080,
                      kProgramVersion},
        ArgumentsCase{"AnyPortAndVersion",
                      {"--store", "/tmp/ablage", "--port", "0", "--version", "1.10"},
                      true,
                      0,
                      "1.10"},
        ArgumentsCase{"Tls",
                      {"--tls", "c.pem", "k.pem", "--port", "0", "--store", "/tmp/ablage"},
                      true,
                      0,
                      kProgramVersion,
                      "c.pem"},
        ArgumentsCase{"TlsWithoutKey",
                      {"--port", "0", "--store", "/tmp/ablage", "--tls", "c.pem"},
                      false,
                      0,
                      ""},
        ArgumentsCase{"NoStore", {"--port", "18080"}, false, 0, ""},
        ArgumentsCase{"NoPort", {"--store", "/tmp/ablage"}, false, 0, ""},
        ArgumentsCase{"PortNotANumber", {"--port", "80a", "--store", "/tmp/ablage"}, false, 0, ""},
        ArgumentsCase{"PortTooLarge", {"--port", "65536", "--store", "/tmp/ablage"}, false, 0, ""},
        ArgumentsCase{"MissingValue", {"--store", "/tmp/ablage", "--port"}, false, 0, ""},
        ArgumentsCase{
            "UnknownOption", {"--port", "1", "--store", "/tmp/ablage", "--x", "1"}, false, 0, ""}),
    rowName<ArgumentsCase>);

}  // namespace
